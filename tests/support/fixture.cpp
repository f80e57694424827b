#include "support/fixture.h"

#include "imaging/gifwriter.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QBuffer>
#include <QImage>

namespace karvelo::testing {

using namespace karvelo::mapdb;

namespace {

QByteArray encoded(QSize size, QColor colour, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

QByteArray jpegBytes(QSize size, QColor colour) {
    return encoded(size, colour, "JPEG");
}
QByteArray bmpBytes(QSize size, QColor colour) {
    return encoded(size, colour, "BMP");
}

QByteArray gifBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return imaging::encodeGif(image);
}

AtlasFixture::AtlasFixture() = default;

QString AtlasFixture::databasePath() const {
    return m_dir.filePath(QStringLiteral("Krv.mdb"));
}

void AtlasFixture::create(const QList<Place>& places, const QList<Sheet>& sheets, const QString& password) {
    auto db =
        Database::Create(databasePath(), password.isNull() ? PasswordSetting::defaultPassword() : password);
    db->BeginTrans();
    for (const Place& p : places) {
        const QString q = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
        db->Execute({q, q, {p.konno, p.konad, p.konres}});
    }
    for (const Sheet& s : sheets) {
        const QString q = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
        db->Execute({q, q, {s.sno, s.resim, s.resim1}});
    }
    db->CommitTrans();
}

QSize smallAtlasSheetSize(std::int32_t sno) {
    return {100 + sno % 100, 80};
}

void AtlasFixture::createSmallAtlas() {
    QList<Sheet> sheets;
    int i = 0;
    for (std::int32_t sno : {905, 906, 1004, 1005, 1006, 1105, 1500}) {
        const QSize size = smallAtlasSheetSize(sno);
        const QSize tile(30, 20);
        switch (i++ % 3) {
        case 0:
            sheets.append({sno, jpegBytes(size), jpegBytes(tile)});
            break;
        case 1:
            sheets.append({sno, gifBytes(size), gifBytes(tile)});
            break;
        default:
            sheets.append({sno, bmpBytes(size), bmpBytes(tile)});
            break;
        }
    }
    create({{1, QStringLiteral("ÇINAR SOKAK"), 1005},
            {2, QStringLiteral("ATATÜRK CADDESİ"), 1005},
            {3, QStringLiteral("İNÖNÜ PARKI"), 905},
            {4, QStringLiteral("IŞIK SOKAK"), 1006},
            {5, QStringLiteral("KÖPRÜ MEYDANI"), 1105},
            {6, QStringLiteral("KARAKOL SOKAK"), 1005},
            {7, QStringLiteral("O'NUN SOKAĞI"), 1004},
            {8, QStringLiteral("ŞEHİT ALİ CADDESİ"), 1500}},
           sheets);
}

QList<Place> AtlasFixture::places() const {
    auto db = Database::OpenDatabase(databasePath(), false, false,
                                     PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    auto rs = db->OpenRecordset(Statement{QStringLiteral("SELECT * FROM konum ORDER BY konno"),
                                          QStringLiteral("SELECT * FROM konum ORDER BY konno"),
                                          {}});
    QList<Place> out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out.append({static_cast<std::int32_t>(rs->value(r, 0).toLongLong()), rs->value(r, 1).toString(),
                    static_cast<std::int32_t>(rs->value(r, 2).toLongLong())});
    return out;
}

} // namespace karvelo::testing
