#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace karvelo::jetimport {

// The code page of the atlas's Jet 3 text, whatever the header claims.
inline constexpr const char* turkishCharset = "CP1254";

// What page 0 of a Jet file says about itself, with the masked part already unmasked.
struct JetHeader {
    int version = 0;          // 0 Jet 3, 1 Jet 4, 2 and up the later ACE formats
    int pageSize = 0;         // 2048 (Jet 3) or 4096
    quint16 codePage = 0;     // as the header claims it
    quint32 databaseKey = 0;  // not 0: every page from page 1 on is RC4-encrypted (libmdb decrypts them)
    double creationDate = 0;  // Jet 4 and up
    QByteArray passwordField; // plain: 20 bytes in the code page (Jet 3) or 40 bytes UTF-16LE; all zero: none

    bool isJet3() const { return version == 0; }
};

// RC4 of data under key (encrypting and decrypting are the same).
QByteArray rc4(QByteArrayView key, QByteArrayView data);

// True when the file starts as a Jet or ACE database does.
bool hasJetSignature(const QString& path);

// Reads and unmasks page 0. Throws ImportError (Unreadable, NotJet or Damaged).
JetHeader readJetHeader(const QString& path);

// The password the file was given; empty when it has none. Jet 3 text is decoded from jet3Charset.
QString jetPassword(const JetHeader& header, const char* jet3Charset = turkishCharset);

// Whether password opens the file: it equals the file's password, or the file has none.
bool checkJetPassword(const JetHeader& header, const QString& password,
                      const char* jet3Charset = turkishCharset);

// Text in a code page that iconv knows (Latin-1 when it does not know the name).
QString decodeCodePage(QByteArrayView bytes, const char* charset);

} // namespace karvelo::jetimport
