#include "mapdb/file/fileschema.h"

namespace karvelo::mapdb {

const char* schemaSql() {
    return "CREATE TABLE konum ("
           "  konno INTEGER,"
           "  konad TEXT COLLATE TURKISH CHECK (length(konad) <= 255),"
           "  konres INTEGER,"
           // Where the place lies on its sheet's picture, in its pixels; none when both are empty.
           "  konx INTEGER,"
           "  kony INTEGER);"
           // Covering indexes: the ordered lists and the sheet filter read no table rows at all.
           "CREATE INDEX konum_konad ON konum (konad, konres, konno);"
           "CREATE INDEX konum_konres ON konum (konres, konad, konno);"
           "CREATE INDEX konum_konno ON konum (konno);"
           // The small mosaic picture first: reading it never walks the large picture's pages.
           "CREATE TABLE hrt ("
           "  sno INTEGER,"
           "  resim1 BLOB,"
           "  resim BLOB);"
           "CREATE INDEX hrt_sno ON hrt (sno);"
           // The city the atlas shows: its name and its start picture, one row or none.
           "CREATE TABLE sehir ("
           "  ad TEXT,"
           "  resim BLOB);";
}

} // namespace karvelo::mapdb
