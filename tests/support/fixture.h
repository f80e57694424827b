#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <cstdint>
#include <optional>

class QProcess;
class QRandomGenerator;

namespace karvelo::testing {

// Waits up to timeoutMs for a started process to end. True when it exited of itself (whatever its
// code); false, with a warning saying which, when it crashed or was still running (then it is killed):
// neither may read as an exit with code 0.
[[nodiscard]] bool exitedWithin(QProcess& process, int timeoutMs);

// The text with one slip of the finger at a random place: a character left out, one too many, one wrong
// (those two from alphabet) or two neighbours swapped; a draw above those four, of `ways`, leaves it as
// it is. A text of fewer than two characters comes back untouched.
QString withOneSlip(QString text, QRandomGenerator& random, const QString& alphabet, int ways = 4);

// Small real pictures, made here. The colour fills the whole picture.
QByteArray jpegBytes(QSize size, QColor colour = Qt::red);
QByteArray gifBytes(QSize size, QColor colour = Qt::green);
QByteArray bmpBytes(QSize size, QColor colour = Qt::blue);
// A PNG of one colour in 8-bit RGBA, written row by row: a few kilobytes on disk even for thousands of
// pixels a side, the size of its picture only once decoded.
QByteArray largePngBytes(QSize size);

struct Place {
    std::int32_t konno;
    QString konad;
    std::int32_t konres;
};

struct Sheet {
    std::int32_t sno;
    QByteArray resim;
    QByteArray resim1;
};

// A temporary program folder holding an encrypted Krv.mdb built from the rows given.
class AtlasFixture {
public:
    AtlasFixture();
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    QString databasePath() const;

    // Writes Krv.mdb with the given rows (default password unless one is given).
    void create(const QList<Place>& places, const QList<Sheet>& sheets, const QString& password = QString());

    // A small atlas: sheets 905, 906, 1004, 1005, 1006, 1105 and 1500 (a mix of JPEG, GIF and BMP,
    // each picture in its own size: 100 + last two digits wide, 80 high) and a handful of places.
    void createSmallAtlas();

    // Rows read back with the default password.
    QList<Place> places() const;
    // The place numbers as stored, in the order the rows were written: whole numbers, texts, fractions.
    QVariantList placeNumbers() const;
    // Runs statements on the database as another program would: old data the atlas itself never writes.
    // False, with the database's reason as a warning, when one fails: a test goes on only with
    // QVERIFY(execute(...)), so that data it did not get never passes for data it got.
    [[nodiscard]] bool execute(const QString& sql) const;

private:
    QTemporaryDir m_dir;
};

// Turns an atlas file's place table into the one atlases made before places had points keep: the same
// rows without konx and kony (the file's engine cannot drop a column). Its search index is then built anew.
extern const char* const placesBeforePoints;

// The size the small atlas gives a sheet's full picture.
QSize smallAtlasSheetSize(std::int32_t sno);

// While it lives, this thread is held to the files' permissions even when the tests run as root
// (which otherwise writes read-only files regardless). Linux only; elsewhere it changes nothing.
class FilePermissionsApply {
public:
    FilePermissionsApply();
    ~FilePermissionsApply();
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

private:
    std::uint32_t m_saved = 0;
};

} // namespace karvelo::testing
