/*
 * Recognises a Jet or ACE file by its first 20 bytes, unmasks page 0 and gets the file's password
 * out of it. readJetHeader() undoes two layers: RC4 with a fixed key over part of the page, then,
 * from Jet 4 on, an XOR of the password field with a mask made from the creation date.
 * jetPassword() and checkJetPassword() work on the resulting header alone and do not open the file
 * again.
 */
#include "jetimport/jetheader.h"

#include "jetimport/importerror.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <limits>

namespace karvelo::jetimport {

namespace {

// Offsets from the start of page 0. The password (from byte 66) and the creation date (from byte
// 114) both lie inside the masked range that begins at byte 24, so they mean nothing until it is
// unmasked.
constexpr qsizetype maskedStart = 0x18;
constexpr qsizetype passwordOffset = 0x42;
constexpr qsizetype creationDateOffset = 0x72;

bool signatureMatches(const QByteArray& head) {
    static const QByteArray lead("\x00\x01\x00\x00", 4);
    // The lead holds zero bytes, so its length is given explicitly; as a plain C string it would
    // end at once.
    if (head.size() < 20 || !head.startsWith(lead))
        return false;
    const QByteArray name = head.mid(4, 16);
    return name == QByteArray("Standard Jet DB\0", 16) || name == QByteArray("Standard ACE DB\0", 16);
}

bool allZero(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

// Jet 4 stores the date mask as the creation date cut to a 32-bit integer, saturating as the
// original engine's conversion does for values out of range.
qint32 dateMask(double date) {
    // NaN and out-of-range values are dealt with first because casting them to an integer is
    // undefined. The cast itself cuts towards zero: 36526.75 becomes 36526, and -1.5 becomes -1.
    if (std::isnan(date))
        return 0;
    if (date >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (date <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(date);
}

} // namespace

QByteArray rc4(QByteArrayView key, QByteArrayView data) {
    std::array<quint8, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<quint8>(i);
    // An empty key would make the modulo below divide by zero, so the state then stays in its
    // initial order.
    if (!key.isEmpty()) {
        quint8 j = 0;
        for (int i = 0; i < 256; ++i) {
            j = static_cast<quint8>(j + s[i] + static_cast<quint8>(key[i % key.size()]));
            std::swap(s[i], s[j]);
        }
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    quint8 i = 0;
    quint8 j = 0;
    for (qsizetype n = 0; n < data.size(); ++n) {
        i = static_cast<quint8>(i + 1);
        j = static_cast<quint8>(j + s[i]);
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(static_cast<quint8>(data[n]) ^ s[static_cast<quint8>(s[i] + s[j])]);
    }
    return out;
}

// A file that cannot be opened also gives false; readJetHeader() tells the two cases apart.
bool hasJetSignature(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return signatureMatches(file.read(20));
}

JetHeader readJetHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(ImportFailure::Unreadable, path);
    QByteArray page = file.read(4096);
    if (!signatureMatches(page))
        throw ImportError(ImportFailure::NotJet, path);

    JetHeader header;
    header.version = static_cast<int>(qFromLittleEndian<quint32>(page.constData() + 0x14));
    header.pageSize = header.isJet3() ? 2048 : 4096;
    // How much of the page is needed depends on the version, so a short read is judged only here:
    // 2048 bytes are enough for Jet 3 but mean a truncated file for the later formats.
    if (page.size() < header.pageSize)
        throw ImportError(ImportFailure::Damaged, path);

    const qsizetype maskedLength = header.isJet3() ? 126 : 128;
    static const char key[] = {char(0xC7), char(0xDA), char(0x39), char(0x6B)};
    // The replacement is as long as what it replaces, so the offsets used below stay valid.
    page.replace(maskedStart, maskedLength,
                 rc4(QByteArrayView(key, 4), page.sliced(maskedStart, maskedLength)));

    header.codePage = qFromLittleEndian<quint16>(page.constData() + 0x3C);
    header.databaseKey = qFromLittleEndian<quint32>(page.constData() + 0x3E);
    header.passwordField = page.mid(passwordOffset, header.isJet3() ? 20 : 40);
    if (!header.isJet3()) {
        header.creationDate = qFromLittleEndian<double>(page.constData() + creationDateOffset);
        // A file that never had a password may hold plain zeros here, without the date mask.
        if (!allZero(header.passwordField)) {
            char mask[4];
            // The four mask bytes repeat over the field. A date of 36526 (0x8EAE) gives AE 8E 00
            // 00, which changes the first, third, fifth and so on of the UTF-16 units and leaves
            // those between as they are.
            qToLittleEndian<qint32>(dateMask(header.creationDate), mask);
            for (qsizetype i = 0; i < header.passwordField.size(); ++i)
                header.passwordField[i] = static_cast<char>(header.passwordField[i] ^ mask[i % 4]);
        }
    }
    return header;
}

// The text ends at the first zero byte or zero UTF-16 unit; a field without one is used whole, up
// to 20 characters.
QString jetPassword(const JetHeader& header, const char* jet3Charset) {
    const QByteArray& field = header.passwordField;
    if (header.isJet3()) {
        const qsizetype end = field.indexOf('\0');
        return decodeCodePage(end < 0 ? field : field.first(end), jet3Charset);
    }
    QString text;
    for (qsizetype i = 0; i + 1 < field.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(field.constData() + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool checkJetPassword(const JetHeader& header, const QString& password, const char* jet3Charset) {
    const QString stored = jetPassword(header, jet3Charset);
    return stored.isEmpty() || stored == password;
}

QString decodeCodePage(QByteArrayView bytes, const char* charset) {
    if (bytes.isEmpty())
        return QString();
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray in = bytes.toByteArray();
    // Four output bytes for each input byte leave room for the three-byte replacement mark as
    // well.
    QByteArray out(in.size() * 4 + 4, Qt::Uninitialized);
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // iconv stops at a byte it cannot convert, with the pointers just past what it has done.
        // For 41 81 42 in a code page without 81, the first pass writes A, the mark is added, and
        // the second pass writes B: 5 bytes in all. Each failed pass uses up one byte, so the loop
        // ends.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        // A byte the code page leaves undefined: keep going, marking it.
        ++inPtr;
        --inLeft;
        if (outLeft < 3)
            break;
        std::memcpy(outPtr, "\xEF\xBF\xBD", 3);
        outPtr += 3;
        outLeft -= 3;
    }
    iconv_close(cd);
    return QString::fromUtf8(out.constData(), out.size() - static_cast<qsizetype>(outLeft));
}

} // namespace karvelo::jetimport
