#include "mapdb/schema.h"

namespace karvelo::mapdb {

const char* schemaSql() {
    return "CREATE TABLE konum ("
           "  konno INTEGER,"
           "  konad TEXT COLLATE TURKISH CHECK (length(konad) <= 255),"
           "  konres INTEGER);"
           // Covering indexes: the ordered lists and the sheet filter read no table rows at all.
           "CREATE INDEX konum_konad ON konum (konad, konres, konno);"
           "CREATE INDEX konum_konres ON konum (konres, konad, konno);"
           "CREATE INDEX konum_konno ON konum (konno);"
           // The small mosaic picture first: reading it never walks the large picture's pages.
           "CREATE TABLE hrt ("
           "  sno INTEGER,"
           "  resim1 BLOB,"
           "  resim BLOB);"
           "CREATE INDEX hrt_sno ON hrt (sno);";
}

} // namespace karvelo::mapdb
