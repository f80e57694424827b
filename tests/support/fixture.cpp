/*
 * Makes what the tests run on: images encoded in memory, an atlas database on disk, strings with
 * one typing slip, and a thread that file permissions really bind. The atlas functions share one
 * file, Krv.mdb under m_dir. create writes it; places, placeNumbers and execute each open it anew
 * with the default password, so create comes first and with its password left null.
 */
#include "support/fixture.h"

#include "imaging/gifwriter.h"
#include "mapdb/database.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <sqlite3.h>
#include <zlib.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace karvelo::testing {

// Makes one random edit out of the first ways cases, so 3 leaves out the swap and 5 returns the
// string as it was about once in five. A replacement by the same letter, or a swap of two equal
// ones, also changes nothing. alphabet must not be empty and ways must be positive.
QString withOneSlip(QString t, QRandomGenerator& random, const QString& alphabet, int ways) {
    if (t.size() < 2)
        return t;
    // The last position is never drawn, so that where + 1 exists for the swap: "abc" gives 0 or 1.
    const int where = int(random.bounded(t.size() - 1));
    const QChar other = alphabet.at(int(random.bounded(alphabet.size())));
    switch (random.bounded(ways)) {
    case 0:
        t.remove(where, 1);
        break;
    case 1:
        t.insert(where, other);
        break;
    case 2:
        t[where] = other;
        break;
    case 3:
        std::swap(t[where], t[where + 1]);
        break;
    default:
        break;
    }
    return t;
}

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

// True means only that the process ended by itself; its exit code is left for the caller to check.
bool exitedWithin(QProcess& process, int timeoutMs) {
    if (!process.waitForFinished(timeoutMs)) {
        qWarning("%s still running after %d ms (%s); killed", qPrintable(process.program()), timeoutMs,
                 qPrintable(process.errorString()));
        process.kill();
        // kill does not wait. Without this the caller could destroy the QProcess while its process
        // still runs.
        process.waitForFinished(-1);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        qWarning("%s crashed (%s)", qPrintable(process.program()), qPrintable(process.errorString()));
        return false;
    }
    return true;
}

QByteArray jpegBytes(QSize size, QColor colour) {
    return encoded(size, colour, "JPEG");
}
QByteArray bmpBytes(QSize size, QColor colour) {
    return encoded(size, colour, "BMP");
}

// Qt reads GIF but does not write it, hence the program's own encoder.
QByteArray gifBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return imaging::encodeGif(image);
}

// Writes the PNG by hand, one row at a time, so that a huge picture costs little memory: 10000 x
// 10000 pixels would take 400 MB raw, while the row held here is 40,001 bytes.
QByteArray largePngBytes(QSize size) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone, but the checksum covers type and data. IEND thus has
    // length 0 and a checksum over its four letters.
    const auto chunk = [&png](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        char length[4];
        qToBigEndian<quint32>(quint32(data.size()), length);
        char crc[4];
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
        png += QByteArray(length, 4) + body + QByteArray(crc, 4);
    };
    // Bytes 10 to 12 stay zero: deflate compression, the standard filter method, no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    chunk("IHDR", header);

    // Each row: filter type 0, then the pixels; compressed as a stream, never held whole.
    QByteArray row(1 + 4 * size.width(), '\0');
    // Pixel x starts at byte 1 + 4 * x, so pixel 2 starts at byte 9. With filter type 0 a row does
    // not depend on the one above, and the same buffer serves for the whole picture.
    for (int x = 0; x < size.width(); ++x) {
        row[1 + 4 * x] = char(0x20);
        row[1 + 4 * x + 1] = char(0x60);
        row[1 + 4 * x + 2] = char(0xA0);
        row[1 + 4 * x + 3] = char(0xFF);
    }
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray compressed;
    char out[65536];
    // One pass more than there are rows: for height 80, passes 0 to 79 feed rows and pass 80 feeds
    // nothing but ends the stream.
    for (int y = 0; y <= size.height(); ++y) {
        const bool last = y == size.height();
        z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        // A full output buffer may mean that more is waiting, so deflate is called again until it
        // leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", QByteArray());
    return png;
}

AtlasFixture::AtlasFixture() = default;

QString AtlasFixture::databasePath() const {
    return m_dir.filePath(QStringLiteral("Krv.mdb"));
}

// Only a null password stands for the default one; an empty but non-null string is passed on as it
// is.
void AtlasFixture::create(const QList<Place>& places, const QList<Sheet>& sheets, const QString& password) {
    auto db =
        Database::Create(databasePath(), password.isNull() ? PasswordSetting::defaultPassword() : password);
    // One transaction for all rows, so that SQLite does not commit after each insert.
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

// Sizes repeat: 905, 1005 and 1105 all give 105 x 80, so a size alone does not tell these sheets
// apart.
QSize smallAtlasSheetSize(std::int32_t sno) {
    return {100 + sno % 100, 80};
}

void AtlasFixture::createSmallAtlas() {
    QList<Sheet> sheets;
    int i = 0;
    for (std::int32_t sno : {905, 906, 1004, 1005, 1006, 1105, 1500}) {
        const QSize size = smallAtlasSheetSize(sno);
        const QSize tile(30, 20);
        // Formats rotate by position in the list, not by number: 905, 1005 and 1500 are JPEG, 906
        // and 1006 GIF, 1004 and 1105 BMP.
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
    // Sheet 1005 has three places and 906 has none. The apostrophe in place 7 would end a string
    // literal in SQL text; create binds names as parameters.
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

// Columns are read by position, so the table must keep the order konno, konad, konres.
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

// Sorted by SQLite's row id instead of konno, which shows the order the table itself holds.
QVariantList AtlasFixture::placeNumbers() const {
    auto db = Database::OpenDatabase(databasePath(), false, false,
                                     PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    const QString q = QStringLiteral("SELECT konno FROM konum ORDER BY _rowid_");
    auto rs = db->OpenRecordset(Statement{q, q, {}});
    QVariantList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << rs->value(r, 0);
    return out;
}

// Rebuilds konum with three columns, keeping each row id so that placeNumbers gives the same
// order. The indexes come after the drop, since index names are unique in a database and a renamed
// table keeps its own. The connection must know the TURKISH collation.
const char* const placesBeforePoints =
    "ALTER TABLE konum RENAME TO konum_points;"
    "CREATE TABLE konum (konno INTEGER, konad TEXT COLLATE TURKISH CHECK (length(konad) <= 255), "
    "konres INTEGER);"
    "INSERT INTO konum (_rowid_, konno, konad, konres) SELECT _rowid_, konno, konad, konres FROM "
    "konum_points;"
    "DROP TABLE konum_points;"
    "CREATE INDEX konum_konad ON konum (konad, konres, konno);"
    "CREATE INDEX konum_konres ON konum (konres, konad, konno);"
    "CREATE INDEX konum_konno ON konum (konno);";

// sql may hold several statements. They run in order up to the first failure, and earlier ones
// keep their effect unless sql opens a transaction itself. Result rows are dropped.
bool AtlasFixture::execute(const QString& sql) const {
    auto db = Database::OpenDatabase(databasePath(), false, false,
                                     PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    char* error = nullptr;
    if (sqlite3_exec(SqliteEngine::handleOf(db->engine()), sql.toUtf8().constData(), nullptr, nullptr,
                     &error) != SQLITE_OK) {
        qWarning("fixture statement failed: %s", error);
        sqlite3_free(error);
        return false;
    }
    return true;
}

#ifdef __linux__
namespace {
// The capabilities that let root pass over file permissions.
constexpr std::uint32_t overrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Reads or sets the calling thread's capabilities. Version 3 of the interface splits them over two
// 32-bit words, hence the array of two.
bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
} // namespace

// Clears the overrides from the effective set only. They stay permitted, which lets the destructor
// raise them again, and it must run on the same thread. For an ordinary user m_saved becomes 0 and
// nothing changes.
FilePermissionsApply::FilePermissionsApply() {
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false))
        return;
    m_saved = data[0].effective & overrides;
    data[0].effective &= ~overrides;
    capabilities(data, true);
}

FilePermissionsApply::~FilePermissionsApply() {
    __user_cap_data_struct data[2]{};
    if (m_saved == 0 || !capabilities(data, false))
        return;
    // Added to a freshly read set, so that other changes made in the meantime survive.
    data[0].effective |= m_saved;
    capabilities(data, true);
}
#else
FilePermissionsApply::FilePermissionsApply() = default;
FilePermissionsApply::~FilePermissionsApply() = default;
#endif

} // namespace karvelo::testing
