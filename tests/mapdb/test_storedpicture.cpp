// The stored-picture hand-over through the scratch file "3".
#include "support/fixture.h"

#include "imaging/gifwriter.h"
#include "mapdb/storedpicture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

class TestStoredPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatsByContent_data();
    void formatsByContent();
    void staleLongerFileIsTruncated();
    void badBytes_data();
    void badBytes();
    void unwritableFolderLoadsFromMemory();
    void gifRoundTrip();
};

void TestStoredPicture::formatsByContent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("jpeg") << jpegBytes({31, 17}) << QSize(31, 17);
    QTest::newRow("gif") << gifBytes({12, 9}) << QSize(12, 9);
    QTest::newRow("bmp") << bmpBytes({5, 3}) << QSize(5, 3);
}

void TestStoredPicture::formatsByContent() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QByteArray seen;
    QImage got;
    handOverStoredPicture(bytes, dir.path(), [&](QImage&& image) {
        seen = fileBytes(scratchPicturePath(dir.path()));
        got = std::move(image);
    });
    QCOMPARE(seen, bytes); // exactly the stored bytes, nothing before or after
    QCOMPARE(got.size(), size);
    QVERIFY(!QFile::exists(scratchPicturePath(dir.path())));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestStoredPicture::staleLongerFileIsTruncated() {
    QTemporaryDir dir;
    QFile stale(scratchPicturePath(dir.path()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(100000, 'z'));
    stale.close();
    const QByteArray bytes = gifBytes({4, 4});
    QByteArray seen;
    handOverStoredPicture(bytes, dir.path(), [&](QImage&& image) {
        seen = fileBytes(scratchPicturePath(dir.path()));
        QVERIFY(!image.isNull());
    });
    QCOMPARE(seen, bytes);
    QVERIFY(!QFile::exists(scratchPicturePath(dir.path())));
}

void TestStoredPicture::badBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a picture") << QByteArray("hello, this is no picture");
    QTest::newRow("truncated jpeg") << jpegBytes({64, 64}).left(20);
    // A BMP header that claims 40000 x 40000 pixels: beyond the reader's allocation limit.
    QByteArray huge = bmpBytes({2, 2});
    const qint32 side = 40000;
    memcpy(huge.data() + 18, &side, 4);
    memcpy(huge.data() + 22, &side, 4);
    QTest::newRow("too large") << huge;
}

void TestStoredPicture::badBytes() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    bool called = false;
    handOverStoredPicture(bytes, dir.path(), [&](QImage&& image) {
        called = true;
        QVERIFY(image.isNull());
    });
    QVERIFY(called);
    QVERIFY(!QFile::exists(scratchPicturePath(dir.path())));
}

void TestStoredPicture::unwritableFolderLoadsFromMemory() {
    QTemporaryDir dir;
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-such-folder"));
    QImage got;
    handOverStoredPicture(jpegBytes({8, 6}), missing, [&](QImage&& image) { got = std::move(image); });
    QCOMPARE(got.size(), QSize(8, 6));
    QVERIFY(!QFile::exists(missing));
}

void TestStoredPicture::gifRoundTrip() {
    // A picture with many colours and long runs exercises the code-size steps and table resets.
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
    const QByteArray gif = karvelo::imaging::encodeGif(image);
    QVERIFY(gif.startsWith("GIF89a"));
    const QImage back = decodePicture(gif);
    QCOMPARE(back.size(), image.size());
    const QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), indexed);
}

QTEST_GUILESS_MAIN(TestStoredPicture)
#include "test_storedpicture.moc"
