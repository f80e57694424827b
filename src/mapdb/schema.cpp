#include "mapdb/schema.h"

namespace karvelo::mapdb {

const char* schemaSql() {
    return "CREATE TABLE konum ("
           "  konno INTEGER,"
           "  konad TEXT COLLATE TURKISH CHECK (length(konad) <= 255),"
           "  konres INTEGER);"
           "CREATE INDEX konum_konad ON konum (konad);"
           "CREATE INDEX konum_konres ON konum (konres, konad);"
           "CREATE INDEX konum_konno ON konum (konno);"
           "CREATE TABLE hrt ("
           "  sno INTEGER,"
           "  resim BLOB,"
           "  resim1 BLOB);"
           "CREATE INDEX hrt_sno ON hrt (sno);";
}

} // namespace karvelo::mapdb
