#include "mapdb/schema.h"

#include "mapdb/dberror.h"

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

void checkPlaceNameLength(const QString& name) {
    qsizetype characters = 0;
    for (const QChar c : name) {
        if (!c.isLowSurrogate())
            ++characters;
    }
    if (characters > maxPlaceNameLength)
        throw DbError(
            DbFailure::TooLong,
            QStringLiteral("Girilen ad çok uzun (%1 karakter); bir yer adı en çok %2 karakter olabilir. "
                           "Kaydedilmedi.")
                .arg(characters)
                .arg(maxPlaceNameLength));
}

void checkTextCharacters(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw DbError(
                DbFailure::Statement,
                QStringLiteral("Girilen metinde bir denetim karakteri (boş karakter, satır sonu ya da "
                               "sekme gibi) var; kaydedilmedi."));
    }
}

} // namespace karvelo::mapdb
