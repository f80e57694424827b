#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

namespace karvelo::testing {

// Small real pictures, made here. The colour fills the whole picture.
QByteArray jpegBytes(QSize size, QColor colour = Qt::red);
QByteArray gifBytes(QSize size, QColor colour = Qt::green);
QByteArray bmpBytes(QSize size, QColor colour = Qt::blue);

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

private:
    QTemporaryDir m_dir;
};

// The size the small atlas gives a sheet's full picture.
QSize smallAtlasSheetSize(std::int32_t sno);

} // namespace karvelo::testing
