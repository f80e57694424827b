// The stored-picture hand-over: decoding stored bytes in memory, at their own size or fitted to a tile,
// and telling why a picture cannot be shown.
#include "support/fixture.h"

#include "imaging/gifwriter.h"
#include "mapdb/storedpicture.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QTest>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

// Feeds stored picture bytes to decodeStoredPicture and compares the fault, the image and the
// reason text that follow. Three of the tests are table-driven: Qt Test fills a table from the
// slot ending in _data, then runs the slot of the same name once per row. The last test encodes a
// drawn picture with encodeGif and reads it back, so writer and decoder check each other.
class TestStoredPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatsByContent_data();
    void formatsByContent();
    void badBytes_data();
    void badBytes();
    void fittedToTile_data();
    void fittedToTile();
    void gifRoundTrip();
};

void TestStoredPicture::formatsByContent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    // Width and height differ in these rows, so a decoder that swapped them would fail.
    QTest::newRow("jpeg") << jpegBytes({31, 17}) << QSize(31, 17);
    QTest::newRow("gif") << gifBytes({12, 9}) << QSize(12, 9);
    QTest::newRow("bmp") << bmpBytes({5, 3}) << QSize(5, 3);
}

void TestStoredPicture::formatsByContent() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const DecodedPicture got = decodeStoredPicture(bytes);
    QCOMPARE(got.fault, PictureFault::None);
    QCOMPARE(got.image.size(), size);
    QCOMPARE(pictureFaultReason(got), QString());
    QCOMPARE(decodePicture(bytes).size(), size);
}

void TestStoredPicture::badBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("fitWithin");
    QTest::addColumn<PictureFault>("fault");
    QTest::addColumn<QString>("reason");
    const QString damaged = QStringLiteral("kayıtlı resim bozuk ya da tanınmayan bir biçimde");
    QTest::newRow("empty") << QByteArray() << QSize() << PictureFault::Empty << "resim kayıtlı değil";
    QTest::newRow("not a picture") << QByteArray("hello, this is no picture") << QSize()
                                   << PictureFault::Unreadable << damaged;
    // Twenty bytes keep the JPEG signature but hold no pixel data, so recognising the format is
    // not enough to pass.
    QTest::newRow("truncated jpeg") << jpegBytes({64, 64}).left(20) << QSize() << PictureFault::Unreadable
                                    << damaged;
    // A BMP header claiming 40000 x 40000 pixels in a file of a few bytes.
    QByteArray huge = bmpBytes({2, 2});
    const qint32 side = 40000;
    // In a BMP, bytes 18 to 21 hold the width and bytes 22 to 25 the height, hence the 4-byte
    // integer.
    memcpy(huge.data() + 18, &side, 4);
    memcpy(huge.data() + 22, &side, 4);
    QTest::newRow("impossible header") << huge << QSize() << PictureFault::Unreadable << damaged;
    // Headers that claim more pixels than a control may hold are refused before a pixel is decoded.
    QTest::newRow("too large at its own size")
        << largePngBytes({6000, 6000}) << QSize() << PictureFault::TooLarge
        << "resim çok büyük (6000 x 6000 piksel)";
    // The claimed size counts even when the result would be tiny: 25,000,000 pixels here, against
    // 3,998,000 in the PNG that fittedToTile_data expects to pass.
    QTest::newRow("too large for a tile") << largePngBytes({5000, 5000}) << QSize(193, 181)
                                          << PictureFault::TooLarge << "resim çok büyük (5000 x 5000 piksel)";
}

void TestStoredPicture::badBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, fitWithin);
    QFETCH(PictureFault, fault);
    QFETCH(QString, reason);
    const DecodedPicture got = decodeStoredPicture(bytes, fitWithin);
    QCOMPARE(got.fault, fault);
    QVERIFY(got.image.isNull());
    // The reason is built from the whole result because the too-large text quotes the claimed
    // sides, which a null image cannot supply.
    QCOMPARE(pictureFaultReason(got), reason);
}

void TestStoredPicture::fittedToTile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    // Each side is cut to the tile on its own, without keeping proportions: 1000 x 800 becomes 193
    // x 181, and 50 x 300 below becomes 50 x 181.
    QTest::newRow("jpeg, larger") << jpegBytes({1000, 800}) << QSize(193, 181);
    QTest::newRow("png, larger") << largePngBytes({1999, 2000}) << QSize(193, 181);
    QTest::newRow("gif, one side larger") << gifBytes({50, 300}) << QSize(50, 181);
    QTest::newRow("bmp, smaller: never enlarged") << bmpBytes({30, 20}) << QSize(30, 20);
}

void TestStoredPicture::fittedToTile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const DecodedPicture got = decodeStoredPicture(bytes, QSize(193, 181));
    QCOMPARE(got.fault, PictureFault::None);
    QCOMPARE(got.image.size(), size);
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
    // A GIF frame holds at most 256 colours, so the original cannot come back. The expected
    // picture is Qt's own reduction; encodeGif must arrive at the same colours or the pixels
    // differ.
    const QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), indexed);
}

QTEST_GUILESS_MAIN(TestStoredPicture)
#include "test_storedpicture.moc"
