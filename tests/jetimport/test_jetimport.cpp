// Converting old Jet (.mdb) files: the reader on real Jet 3 and Jet 4 files, the password in the header,
// the conversion end to end and what it leaves on disk when it fails; the reader process under its
// limits, a reader that misbehaves, and what a killed conversion leaves behind.
#include "jetimport/confine.h"
#include "jetimport/jetheader.h"
#include "jetimport/jetimport.h"
#include "jetimport/jetreader.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace karvelo::jetimport;
using karvelo::mapdb::Database;
using karvelo::mapdb::PasswordSetting;
using karvelo::mapdb::Statement;

namespace {

// This atlas holds 10 places and 6 sheets and has no password. Tests that need a password put one
// in with withJet4Password, and those that count rows or progress steps repeat these numbers as
// literals, so a changed fixture means changing them and the .expected.tsv file too.
const QString atlasFixture = QStringLiteral("generated-jet4/jet4_konum_hrt.mdb");
// A Jet 3 file cut short, on which libmdb's catalogue reading loops for ever, allocating as it goes.
const QString loopingFixture = QStringLiteral("jackcess/testV1997-cut.mdb");

// JET_FIXTURES is joined to "/" by the preprocessor, so the build must define it as a string
// literal.
QString fixture(const QString& relative) {
    return QStringLiteral(JET_FIXTURES "/") + relative;
}

// A file that cannot be opened gives the same empty array as an empty one. A missing fixture
// therefore shows up only later, as a comparison that fails.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper: after a failed write the test is marked as
// failed, but its caller runs on. In the tests the plain name means this helper, and the POSIX
// call is written ::write.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden and system entries are listed so that a leftover cannot escape the checks by its name or
// kind. Folders are not listed, which lets tests keep a config folder beside the files they count.
// The order by name makes the result comparable with a fixed list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The plain Jet 3 password field at 0x42 of a file without a password, as the header mask leaves it.
const QByteArray jet3PasswordMask = QByteArray::fromHex("86C1DE795A685E132B59447B2AC9494CE12D036A");

// Overwrites the whole 20-byte field at 0x42, whatever it held. The password comes as code page
// bytes and is padded with zeros, and a zero leaves the mask byte as it is: with "abc", 0x42 to
// 0x44 carry the letters and 0x45 to 0x55 the bare mask. Bytes beyond the twentieth are dropped.
// The file is taken by value, so the caller's copy stays unchanged.
QByteArray withJet3Password(QByteArray file, const QByteArray& plain) {
    for (int i = 0; i < 20; ++i)
        file[0x42 + i] = static_cast<char>(jet3PasswordMask[i] ^ (i < plain.size() ? plain[i] : 0));
    return file;
}

// Jet 4 also masks the password with the creation date (at 0x72, under the header mask).
QByteArray withJet4Password(QByteArray file, const QString& password) {
    // RC4 over zeros yields the key stream itself. Its first byte belongs to file offset 0x18,
    // hence the "- 0x18" in every index below: the date at 0x72 uses bytes 90 to 97 and the
    // password at 0x42 bytes 42 to 81, all within the 128 made here.
    const QByteArray stream = rc4(QByteArray::fromHex("C7DA396B"), QByteArray(128, '\0'));
    QByteArray date = file.mid(0x72, 8);
    for (int i = 0; i < 8; ++i)
        date[i] = static_cast<char>(date[i] ^ stream[0x72 - 0x18 + i]);
    // The date is a little-endian double of which only the whole part counts; the time of day
    // falls away in the cast. A date of 36526.5 gives 36526, or the bytes AE 8E 00 00, and these
    // four repeat along the password.
    char dateMask[4];
    qToLittleEndian<qint32>(static_cast<qint32>(qFromLittleEndian<double>(date.constData())), dateMask);
    // The field is 40 bytes of UTF-16, so the password may have at most 20 code units. Unused
    // units stay zero and still go through both masks below.
    QByteArray plain(40, '\0');
    for (int i = 0; i < password.size(); ++i)
        qToLittleEndian<quint16>(password[i].unicode(), plain.data() + 2 * i);
    // The field ends at 0x69, before the date at 0x72. The date in the file is thus untouched, and
    // a reader derives the same dateMask from it.
    for (int i = 0; i < 40; ++i)
        file[0x42 + i] = static_cast<char>(plain[i] ^ dateMask[i % 4] ^ stream[0x42 - 0x18 + i]);
    return file;
}

// A picture as expected.tsv writes it: "length:sha256", or NULL for none.
QString describe(const QByteArray& bytes) {
    // A NULL picture and one of zero length both come out as NULL here, so the comparisons cannot
    // tell the two apart.
    if (bytes.isEmpty())
        return QStringLiteral("NULL");
    return QStringLiteral("%1:%2")
        .arg(bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// Both sides of a comparison, the expected file and the converted one, are brought to this
// all-text form, so that QCOMPARE can check whole lists of rows, including their number and order.
struct Expected {
    QList<QStringList> places; // konno, konad ("" for NULL), konres
    QList<QStringList> sheets; // sno, resim, resim1
};

// Reads the tab-separated file line by line: '#' starts a comment, and [konum] or [hrt] chooses
// the list that the following rows go to. A header has to come before the first row, since section
// is null until then.
Expected expectedAtlas() {
    Expected expected;
    QList<QStringList>* section = nullptr;
    const QStringList lines =
        QString::fromUtf8(bytesOf(fixture(QStringLiteral("generated-jet4/jet4_konum_hrt.expected.tsv"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QStringLiteral("[konum]")) || line.startsWith(QStringLiteral("[hrt]"))) {
            section = line.startsWith(QStringLiteral("[konum]")) ? &expected.places : &expected.sheets;
            continue;
        }
        // Only the name of a place has its NULL turned into an empty string, because that is what
        // toString() gives for a NULL read back from the database. In the sheets the word NULL
        // stays, as describe() writes the same word for an absent picture.
        QStringList fields = line.split(QLatin1Char('\t'));
        if (section == &expected.places && fields.value(1) == QStringLiteral("NULL"))
            fields[1].clear();
        section->append(fields);
    }
    return expected;
}

// What a converted file holds, in the same form as expectedAtlas().
Expected readConverted(const QString& path, const QString& password) {
    // Rows are sorted by konno and sno here, while expectedAtlas() keeps the order of its file.
    // The two match only as long as the expected file is sorted the same way.
    Expected got;
    auto db = Database::OpenDatabase(path, false, true, PasswordSetting::connectString(password));
    const QString places = QStringLiteral("SELECT konno, konad, konres FROM konum ORDER BY konno");
    auto rs = db->OpenRecordset(Statement{places, places, {}});
    for (int r = 0; r < rs->rowCount(); ++r)
        got.places << QStringList{rs->value(r, 0).toString(), rs->value(r, 1).toString(),
                                  rs->value(r, 2).toString()};
    const QString sheets = QStringLiteral("SELECT sno, resim, resim1 FROM hrt ORDER BY sno");
    rs = db->OpenRecordset(Statement{sheets, sheets, {}});
    for (int r = 0; r < rs->rowCount(); ++r)
        got.sheets << QStringList{rs->value(r, 0).toString(), describe(rs->value(r, 1).toByteArray()),
                                  describe(rs->value(r, 2).toByteArray())};
    return got;
}

// A stand-in for the reader program: a shell script.
QString writeScript(const QString& folder, const QByteArray& body) {
    // The result is the script's path, or a null string when it could not be written. The file is
    // closed before it is used because Linux refuses to execute a file that is still open for
    // writing, and it needs the owner's execute bit to be started as a program.
    const QString path = folder + QStringLiteral("/okuyucu.sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body + "\n") < 0)
        return QString();
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The failure of converting path in place, with the folder checked to hold only the unchanged file after.
ImportError failureOf(const QString& path, const ImportOptions& options) {
    // The folder must hold nothing but the file at path before the call, or the check after the
    // failure reports a leftover. Scripts and other helpers therefore belong in another folder.
    const QByteArray before = bytesOf(path);
    try {
        convertInPlace(path, PasswordSetting::defaultPassword(), options);
    } catch (const ImportError& e) {
        // A conversion that failed but left something behind, or changed the file, is turned into
        // WriteFailed, as is one that succeeded below. No caller expects WriteFailed, so either
        // case fails the caller's comparison of the failure kind.
        if (filesIn(QFileInfo(path).path()) != QStringList{QFileInfo(path).fileName()} ||
            bytesOf(path) != before)
            return ImportError(ImportFailure::WriteFailed, QStringLiteral("geride dosya kaldı"));
        return e;
    }
    return ImportError(ImportFailure::WriteFailed, QStringLiteral("dönüştürüldü"));
}

// Spells an expected integer as a 64-bit value, whatever the width of the column it stands for.
QVariant number(qlonglong value) {
    return QVariant(value);
}
// Midnight in UTC, so that the expected instant does not depend on the time zone of the machine
// running the tests.
QVariant day(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each one from the slot of the
// same name ending in _data, once per row. The class has no fields: every test works in temporary
// folders of its own, so tests can be added, dropped or run singly without regard to the others.
class TestJetImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsJetTables_data();
    void readsJetTables();
    void readsJet3Memo();
    void passwords_data();
    void passwords();
    void convertsEveryRowAndByte();
    void convertsInPlace_data();
    void convertsInPlace();
    void wrongPasswordChangesNothing();
    void brokenFilesChangeNothing_data();
    void brokenFilesChangeNothing();
    void commandLineTool_data();
    void commandLineTool();
    void loopingReaderEndsInAMessage_data();
    void loopingReaderEndsInAMessage();
    void stopWhileTheReaderLoops();
    void misbehavingReader_data();
    void misbehavingReader();
    void leftoversOfAKilledConversion_data();
    void leftoversOfAKilledConversion();
    void killedConversionTakesItsReaderAlong();
    void readerConfinedOnceItsFileIsOpen();
    void interruptedToolExitsAsCancelled();
    void absurdCountsGiveNoTotal();
};

// Each row is a file's bytes, the table to read, the code page to read its text in, and every row
// expected back. The bytes are handed over rather than a path, so that a case can alter them
// first.
void TestJetImport::readsJetTables_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QList<QVariantList>>("rows");

    // The two rows cover text, integers, a floating-point number, a date, an amount and a yes/no
    // value. The amount is expected as text with four decimals ("3.5000"), not as a floating-point
    // number.
    const QByteArray jet3 = bytesOf(fixture(QStringLiteral("jackcess/testV1997.mdb")));
    const QList<QVariantList> jet3Rows{{QStringLiteral("a"), QStringLiteral("b"), number(0), number(0),
                                        number(0), 0.0, day(1981, 12, 12), QStringLiteral("0.0000"), false},
                                       {QStringLiteral("abcdefg"), QStringLiteral("hijklmnop"), number(2),
                                        number(222), number(333333333), 444.555, day(1974, 9, 21),
                                        QStringLiteral("3.5000"), true}};
    QTest::newRow("Jet 3, many column types")
        << jet3 << QStringLiteral("Table1") << QByteArray(turkishCharset) << jet3Rows;

    // The same file with Turkish letters in code page 1254 where "hijklmnop" was.
    QByteArray turkish = jet3;
    // The replacement has nine bytes, just like "hijklmnop". A different length would shift
    // everything after it and break the offsets within the page.
    turkish.replace(QByteArray("hijklmnop"), QByteArray("\xDE\xDD\xD0\xDC\xD6\xC7\xFD\xFE\xF0"));
    QList<QVariantList> turkishRows = jet3Rows;
    turkishRows[1][1] = QStringLiteral("ŞİĞÜÖÇışğ");
    QTest::newRow("Jet 3, Turkish text by default")
        << turkish << QStringLiteral("Table1") << QByteArray(turkishCharset) << turkishRows;

    // readTable is given neither a key nor a password here, so what it needs to decrypt the pages
    // has to come from the file itself.
    QTest::newRow("Jet 3, RC4-encrypted pages")
        << bytesOf(fixture(QStringLiteral("jackcessencrypt/db97-enc.mdb"))) << QStringLiteral("table1")
        << QByteArray(turkishCharset)
        << QList<QVariantList>{{number(1), QStringLiteral("hello"), number(0)},
                               {number(2), QStringLiteral("world"), number(42)}};
    // One file is read twice to show that the charset argument decides how text is decoded. The
    // bytes B1 E0 C2 EB are the two characters 编码 in GBK, but the four letters ±àÂë in code page
    // 1252.
    const QByteArray gbk = bytesOf(fixture(QStringLiteral("ucanaccess/charsetGBK.mdb")));
    QTest::newRow("Jet 3, text in another code page than the header's")
        << gbk << QStringLiteral("table1") << QByteArray("GBK")
        << QList<QVariantList>{{number(2), QStringLiteral("GBK编码")}};
    QTest::newRow("Jet 3, read as the header claims")
        << gbk << QStringLiteral("table1") << QByteArray("CP1252")
        << QList<QVariantList>{{number(2), QStringLiteral("GBK±àÂë")}};
    // The file carries a password, yet readTable takes none and the rows come back. Reading does
    // not check it; that is left to checkJetPassword, tested in passwords().
    QTest::newRow("Jet 4, a password it does not ask for")
        << bytesOf(fixture(QStringLiteral("mdb-reader/V2000_with-password.mdb"))) << QStringLiteral("Table1")
        << QByteArray(turkishCharset)
        << QList<QVariantList>{{number(1), QStringLiteral("One")},
                               {number(2), QStringLiteral("Two")},
                               {number(3), QStringLiteral("Three")}};
}

void TestJetImport::readsJetTables() {
    QFETCH(QByteArray, file);
    QFETCH(QString, table);
    QFETCH(QByteArray, charset);
    QFETCH(QList<QVariantList>, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("eski.mdb"));
    write(path, file);
    // One comparison covers the number of rows, their order and every value.
    QCOMPARE(readTable(path, table, charset.constData()), rows);
}

// Reads a memo through JetDatabase and JetTable directly, row by row. At 348 characters it is
// longer than the 255 a Jet text column can hold; the length and both ends together show that
// nothing was cut off or added.
void TestJetImport::readsJet3Memo() {
    JetDatabase db(fixture(QStringLiteral("jackcess/test2V1997.mdb")));
    JetTable table(db, QStringLiteral("MSP_PROJECTS"));
    const int author = table.columnIndex(QStringLiteral("proj_prop_author"));
    // The index has to be checked before it is used: the calls below take it as it is.
    QVERIFY(author >= 0);
    QCOMPARE(table.kind(author), JetTable::Kind::Text);
    // next() comes before the first value(), as it moves to the first row; the second call
    // returning false shows that the table has just one.
    QVERIFY(table.next());
    const QString memo = table.value(author).toString();
    QCOMPARE(memo.size(), 348);
    QVERIFY(memo.startsWith(QStringLiteral("Jon Iles this is a a vawesrasoih")));
    QVERIFY(memo.endsWith(QStringLiteral("jflksjadf as")));
    QVERIFY(!table.next());
}

// "stored" is what jetPassword must recover from the header, "tried" is what the user gives, and
// "accepted" says whether the two may pass. Files without a password accept whatever is tried.
void TestJetImport::passwords_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("tried");
    QTest::addColumn<bool>("accepted");

    const QByteArray jet3 = bytesOf(fixture(QStringLiteral("jackcess/testV1997.mdb")));
    const QByteArray jet4 = bytesOf(fixture(QStringLiteral("mdb-reader/V2000_with-password.mdb")));
    const QByteArray none = bytesOf(fixture(atlasFixture));
    // Ş and İ are single bytes in code page 1254.
    const QByteArray turkish = QByteArray("G\xDDZL\xDD \xDE\xDD"
                                          "FRE");
    // The literal above is split before FRE because a hex escape takes in every hex digit after
    // it: written in one piece, \xDD would swallow the F as well.
    const QString turkishText = QStringLiteral("GİZLİ ŞİFRE");
    const QString program = PasswordSetting::defaultPassword();

    QTest::newRow("Jet 4, right") << jet4 << QStringLiteral("password") << QStringLiteral("password") << true;
    QTest::newRow("Jet 4, wrong case")
        << jet4 << QStringLiteral("password") << QStringLiteral("Password") << false;
    QTest::newRow("Jet 4, none set") << none << QString() << QStringLiteral("anything") << true;
    // withJet4Password replaces the empty password of the atlas fixture, so this checks the helper
    // and the header code against each other; the first two rows use a password already in the
    // file.
    QTest::newRow("Jet 4, program's own") << withJet4Password(none, program) << program << program << true;
    QTest::newRow("Jet 3, Turkish, right")
        << withJet3Password(jet3, turkish) << turkishText << turkishText << true;
    QTest::newRow("Jet 3, Turkish, wrong")
        << withJet3Password(jet3, turkish) << turkishText << QStringLiteral("GIZLI SIFRE") << false;
    // "ab" agrees with every character it has. It must still be refused, so the comparison has to
    // cover the whole stored password and not just the length of what was tried.
    QTest::newRow("Jet 3, a prefix is not enough")
        << withJet3Password(jet3, "abc") << QStringLiteral("abc") << QStringLiteral("ab") << false;
    // A password that fills the field leaves no zero byte to mark its end, so reading has to stop
    // at the width of the field.
    QTest::newRow("Jet 3, all 20 bytes used")
        << withJet3Password(jet3, program.toLatin1()) << program << program << true;
    QTest::newRow("Jet 3, none set") << jet3 << QString() << program << true;
}

void TestJetImport::passwords() {
    QFETCH(QByteArray, file);
    QFETCH(QString, stored);
    QFETCH(QString, tried);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    write(path, file);
    // The header is read back from disk and decoded, which undoes what the withJet helpers did.
    // The check of the mask at the end does not depend on the row: it skips the 42 stream bytes
    // from 0x18 to 0x41 and compares the next 20 with the constant used to build the Jet 3 files.
    const JetHeader header = readJetHeader(path);
    QCOMPARE(jetPassword(header), stored);
    QCOMPARE(checkJetPassword(path, tried), accepted);
    // The header mask is RC4 under a fixed key: the Jet 3 password mask is a piece of its stream.
    QCOMPARE(rc4(QByteArray::fromHex("C7DA396B"), QByteArray(0x42 - 0x18 + 20, '\0')).right(20),
             jet3PasswordMask);
}

void TestJetImport::convertsEveryRowAndByte() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("yeni.mdb"));
    // The source has no password, so the one given here passes the check and then protects the new
    // file: readConverted opens the target with it.
    const QString password = QStringLiteral("başka-parola");
    QList<std::pair<qint64, qint64>> steps;
    ImportOptions options;
    // The steps are only recorded during the conversion and judged afterwards.
    options.progress = [&](qint64 done, qint64 total) { steps.append({done, total}); };
    const ImportCounts counts = convertJetFile(fixture(atlasFixture), target, password, options);
    QCOMPARE(counts.places, 10);
    QCOMPARE(counts.sheets, 6);
    // Only the finished file may remain: no temporary file and no journal beside it.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("yeni.mdb")});

    const Expected expected = expectedAtlas();
    const Expected got = readConverted(target, password);
    QCOMPARE(got.places, expected.places);
    QCOMPARE(got.sheets, expected.sheets);

    // Progress runs from nothing to everything and never backwards.
    QVERIFY(!steps.isEmpty());
    // The total is 16, that is 10 places and 6 sheets, and it must be known at the very first
    // report, before any row is done. Equal steps in a row are allowed below; only going back is
    // not.
    QCOMPARE(steps.first(), std::make_pair(qint64(0), qint64(16)));
    QCOMPARE(steps.last(), std::make_pair(qint64(16), qint64(16)));
    for (int i = 1; i < steps.size(); ++i)
        QVERIFY(steps[i].first >= steps[i - 1].first);

    // Never over an existing file.
    const QByteArray before = bytesOf(target);
    // The second run has a good source and a good password, so the existing target is the only
    // reason to refuse. It must be left byte for byte as it was, with no temporary file beside it.
    try {
        convertJetFile(fixture(atlasFixture), target, password);
        QFAIL("converted over an existing file");
    } catch (const ImportError& e) {
        QCOMPARE(e.failure(), ImportFailure::TargetExists);
    }
    QCOMPARE(bytesOf(target), before);
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("yeni.mdb")});
}

// The backup takes the first free name: Krv.jet-yedek.mdb, then -2, then -3. With the first two
// taken, the third is expected.
void TestJetImport::convertsInPlace_data() {
    QTest::addColumn<QStringList>("earlierBackups");
    QTest::addColumn<QString>("backupName");
    QTest::newRow("first time") << QStringList{} << QStringLiteral("Krv.jet-yedek.mdb");
    QTest::newRow("backup names taken")
        << QStringList{QStringLiteral("Krv.jet-yedek.mdb"), QStringLiteral("Krv.jet-yedek-2.mdb")}
        << QStringLiteral("Krv.jet-yedek-3.mdb");
}

void TestJetImport::convertsInPlace() {
    QFETCH(QStringList, earlierBackups);
    QFETCH(QString, backupName);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    const QString password = QStringLiteral("eski-parola");
    // The same password opens the old file and later the converted one, so a user's password
    // survives the conversion in place.
    const QByteArray original = withJet4Password(bytesOf(fixture(atlasFixture)), password);
    write(path, original);
    // Each earlier backup holds its own name as content, so that a later check can tell whether it
    // was overwritten.
    for (const QString& name : earlierBackups)
        write(dir.filePath(name), name.toUtf8());
    // Asked before the conversion, while the name is still free; the path reported by
    // convertInPlace further down has to be the same.
    QCOMPARE(backupPathFor(path), dir.filePath(backupName));

    QString backup;
    const ImportCounts counts = convertInPlace(path, password, {}, &backup);
    QCOMPARE(counts.places, 10);
    QCOMPARE(counts.sheets, 6);
    QCOMPARE(backup, dir.filePath(backupName));
    QCOMPARE(bytesOf(backup), original);
    for (const QString& name : earlierBackups)
        QCOMPARE(bytesOf(dir.filePath(name)), name.toUtf8());
    // The two added files are the converted database and the backup. With two earlier backups that
    // makes four, and a forgotten temporary file would make five.
    QCOMPARE(filesIn(dir.path()).size(), earlierBackups.size() + 2);

    // The file under the old name is no longer a Jet file, while the old bytes live on, unchanged,
    // in the backup.
    QVERIFY(!isJetFile(path));
    const Expected got = readConverted(path, password);
    QCOMPARE(got.places, expectedAtlas().places);
    QCOMPARE(got.sheets, expectedAtlas().sheets);
}

// A refusal must come before anything is written: no backup, no temporary file, the same bytes.
void TestJetImport::wrongPasswordChangesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    const QByteArray original =
        withJet4Password(bytesOf(fixture(atlasFixture)), QStringLiteral("eski-parola"));
    write(path, original);
    try {
        convertInPlace(path, QStringLiteral("yanlış"));
        QFAIL("a wrong password was accepted");
    } catch (const ImportError& e) {
        QCOMPARE(e.failure(), ImportFailure::WrongPassword);
        // The message has to name the password as the reason without giving away the stored one,
        // which the program can read from the header.
        QVERIFY(e.message().contains(QStringLiteral("parola")));
        QVERIFY(!e.message().contains(QStringLiteral("eski-parola")));
    }
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Krv.mdb")});
    QCOMPARE(bytesOf(path), original);
}

void TestJetImport::brokenFilesChangeNothing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportFailure>("failure");

    const QByteArray atlas = bytesOf(fixture(atlasFixture));
    // A page here is 4096 bytes, so 3000 end inside the header. The start is still recognisable as
    // Jet, which is why the file counts as damaged and not as something else.
    QTest::newRow("shorter than its header page") << atlas.left(3000) << ImportFailure::Damaged;
    QTest::newRow("header page only") << atlas.left(4096) << ImportFailure::Damaged;
    // 1000000 bytes are 244 whole pages and 576 bytes, so this cut leaves a page incomplete. The
    // next row drops exactly one page; there the size is still a multiple of 4096 and gives no
    // hint that something is gone.
    QTest::newRow("cut inside the pictures") << atlas.left(1000000) << ImportFailure::Damaged;
    QTest::newRow("cut at a page boundary") << atlas.left(atlas.size() - 4096) << ImportFailure::Damaged;
    // The text holds the words of the Jet signature, but at the very start, where a real file has
    // them four bytes in. Finding the words somewhere is not enough.
    QTest::newRow("not a Jet file") << QByteArray("Standard Jet DB, ya da değil\n") << ImportFailure::NotJet;
    QTest::newRow("empty") << QByteArray() << ImportFailure::NotJet;
    // This file is intact and readable as Jet, but lacks the atlas's tables, so it must not be
    // called damaged.
    QTest::newRow("Jet file of something else")
        << bytesOf(fixture(QStringLiteral("jackcess/testV1997.mdb"))) << ImportFailure::NotAnAtlas;
}

void TestJetImport::brokenFilesChangeNothing() {
    QFETCH(QByteArray, file);
    QFETCH(ImportFailure, failure);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    write(path, file);
    const QString password = PasswordSetting::defaultPassword();

    // Both ways of converting have to fail alike. They run in one folder, so the second round also
    // relies on the first having left the file as it was.
    for (const bool inPlace : {true, false}) {
        try {
            if (inPlace)
                convertInPlace(path, password);
            else
                convertJetFile(path, dir.filePath(QStringLiteral("yeni.mdb")), password);
            QFAIL("a broken file was converted");
        } catch (const ImportError& e) {
            QCOMPARE(e.failure(), failure);
            // The message names the file the user chose, not a temporary file or the target.
            QVERIFY(e.message().contains(QStringLiteral("Krv.mdb")));
        }
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Krv.mdb")});
        QCOMPARE(bytesOf(path), file);
    }
}

// The tool knows one password, the one in the user's settings. It has to match the old file's, and
// the new file is then opened with it; if it differs, the tool ends with 1.
void TestJetImport::commandLineTool_data() {
    QTest::addColumn<QString>("programPassword");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("password matches") << QStringLiteral("eski-parola") << 0;
    QTest::newRow("password differs") << QStringLiteral("yeni-parola") << 1;
}

void TestJetImport::commandLineTool() {
    QFETCH(QString, programPassword);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("eski.mdb"));
    const QString target = dir.filePath(QStringLiteral("Krv.mdb"));
    write(source, withJet4Password(bytesOf(fixture(atlasFixture)), QStringLiteral("eski-parola")));

    // The tool reads the user's password setting; give it a home of its own.
    const QString config = dir.filePath(QStringLiteral("config"));
    QSettings settings(config + QStringLiteral("/Mirsolvan/Karvelo.conf"), QSettings::IniFormat);
    PasswordSetting::write(settings, programPassword);
    // Writes the settings to disk now. The tool is another process and would otherwise start
    // before they are there.
    settings.sync();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the temporary folder, so that neither the settings of whoever runs
    // the tests are read nor anything is written among them.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("HOME"), dir.path());

    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KARVELO_IMPORT_TOOL), {source, target});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    // The password must not show up in the tool's error output, whether the conversion succeeds or
    // fails.
    QVERIFY(!said.contains(programPassword));
    if (exitCode == 0) {
        QCOMPARE(readConverted(target, programPassword).sheets, expectedAtlas().sheets);
    } else {
        QVERIFY(said.contains(QStringLiteral("parola")));
        QVERIFY(!QFile::exists(target));
    }
    // Source and target after a success, the source alone after a refusal. The config folder is
    // not counted, since filesIn leaves folders out.
    QCOMPARE(filesIn(dir.path()).size(), exitCode == 0 ? 2 : 1);
}

// The limits are, in order, memory in bytes, seconds for the whole read, and seconds without
// progress. Each row lets just one of them strike: the others are 0, which sets no limit, or far
// off. In the first row 2 silent seconds are over long before the 60 for the whole read; in the
// last, 192 << 20 is 192 MiB.
void TestJetImport::loopingReaderEndsInAMessage_data() {
    QTest::addColumn<ReaderLimits>("limits");
    QTest::addColumn<QString>("detail");
    QTest::newRow("nothing handed over for a while")
        << ReaderLimits{0, 60, 2} << QStringLiteral("ilerlemiyordu");
    QTest::newRow("the whole read's time") << ReaderLimits{0, 3, 0} << QStringLiteral("süre sınırı");
    QTest::newRow("memory") << ReaderLimits{192 << 20, 120, 120} << QStringLiteral("bellek");
}

void TestJetImport::loopingReaderEndsInAMessage() {
    QFETCH(ReaderLimits, limits);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    write(path, bytesOf(fixture(loopingFixture)));
    ImportOptions options;
    options.limits = limits;
    const ImportError e = failureOf(path, options);
    QCOMPARE(e.failure(), ImportFailure::Damaged);
    // The detail tells which limit ended the reader, while the failure kind and the opening of the
    // message are the same for all three.
    QVERIFY2(e.detail().contains(detail), qPrintable(e.message()));
    QVERIFY(e.message().startsWith(QStringLiteral("Eski biçimdeki veritabanı bozuk ya da eksik")));
}

void TestJetImport::stopWhileTheReaderLoops() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    write(path, bytesOf(fixture(loopingFixture)));
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    ImportOptions options;
    // The answer turns to true after half a second. Since the reader is stuck and delivers
    // nothing, the question must also be put while no data arrives, or the conversion would go on
    // until a limit ends it.
    options.stopRequested = [&] {
        ++asked;
        return clock.elapsed() > 500;
    };
    const ImportError e = failureOf(path, options);
    // A stop by the user is reported as Cancelled, not as a damaged file, although the reader had
    // to be ended in both cases.
    QCOMPARE(e.failure(), ImportFailure::Cancelled);
    // Asked again and again while the reader said nothing.
    QVERIFY(asked >= 3);
}

void TestJetImport::misbehavingReader_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<ImportFailure>("failure");
    QTest::addColumn<QString>("detail");

    // Frames as printf writes them: T with 1 place and 0 sheets; P for place 1 "A" on sheet 1.
    const QByteArray onePlace = R"(printf 'T\020\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0';)";
    // A count so high that it is never reached: the check against declared rows cannot strike, and
    // the stream has to be stopped by the amount of data instead. Each of these pieces ends in a
    // semicolon, so that they can be strung together or put in a loop.
    const QByteArray manyPlaces = R"(printf 'T\020\0\0\0\0\0\0\0\0\0\0\100\0\0\0\0\0\0\0\0';)";
    const QByteArray place = R"(printf 'P\030\0\0\0\1\1\0\0\0\0\0\0\0\3\1\0\0\0A\1\1\0\0\0\0\0\0\0';)";

    // One place is declared and places come without end, so the second one is already too many.
    QTest::newRow("more rows than declared") << onePlace + "while :; do " + place + " done"
                                             << ImportFailure::Damaged << QStringLiteral("çok kayıt");
    QTest::newRow("more than the file can hold") << manyPlaces + "while :; do " + place + " done"
                                                 << ImportFailure::Damaged << QStringLiteral("çok veri");
    // The length field says 0x7FFFFFFF and no content follows. The frame must be refused on its
    // length alone: waiting for the rest would run into the silence limit and give another detail.
    QTest::newRow("a frame too long") << QByteArray(R"(printf 'S\377\377\377\177'; exec sleep 30)")
                                      << ImportFailure::Damaged << QStringLiteral("anlaşılmayan");
    QTest::newRow("not frames at all")
        << QByteArray("echo merhaba") << ImportFailure::Damaged << QStringLiteral("anlaşılmayan");
    // The frame itself is well formed, but no T frame came before it, so there are no declared
    // counts to hold it against.
    QTest::newRow("rows before the tables")
        << place << ImportFailure::Damaged << QStringLiteral("anlaşılmayan");
    // Exit status 0 does not make the read complete: one place was declared and none delivered.
    QTest::newRow("stops halfway") << onePlace + "exit 0" << ImportFailure::Damaged
                                   << QStringLiteral("yarıda kaldı");
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. Only
    // SIGKILL ends it before its 30 seconds are over.
    QTest::newRow("deaf to SIGTERM, silent") << QByteArray("trap '' TERM; exec sleep 30")
                                             << ImportFailure::Damaged << QStringLiteral("ilerlemiyordu");
    // An F frame carries a failure code and a text: here four bytes, the code 4 and "xyz". The
    // kind and the text both have to reach the caller.
    QTest::newRow("reports no atlas") << QByteArray(R"(printf 'F\004\0\0\0\004xyz'; exit 1)")
                                      << ImportFailure::NotAnAtlas << QStringLiteral("xyz");
    // The reader's word is not taken for every code: this one has to come out as Damaged, never as
    // a wrong password. The empty detail matches any text, so only the kind is checked here.
    QTest::newRow("claims a password failure")
        << QByteArray(R"(printf 'F\001\0\0\0\003'; exit 1)") << ImportFailure::Damaged << QString();
    QTest::newRow("cannot be started") << QByteArray() << ImportFailure::NoReader << QString();
}

void TestJetImport::misbehavingReader() {
    QFETCH(QByteArray, script);
    QFETCH(ImportFailure, failure);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    // The database gets a folder of its own because failureOf allows no other file beside it; the
    // script goes one level up.
    const QString folder = dir.filePath(QStringLiteral("harita"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Krv.mdb");
    write(path, bytesOf(fixture(loopingFixture)));
    ImportOptions options;
    // An empty script means a program path that does not exist, for the row where the reader
    // cannot be started.
    options.readerProgram =
        script.isEmpty() ? dir.filePath(QStringLiteral("yok")) : writeScript(dir.path(), script);
    // One second keeps the silent row short. The scripts that flood or exit are caught by other
    // checks.
    options.limits.silentSeconds = 1;
    const ImportError e = failureOf(path, options);
    QCOMPARE(e.failure(), failure);
    QVERIFY2(e.detail().contains(detail), qPrintable(e.message()));
}

void TestJetImport::leftoversOfAKilledConversion_data() {
    QTest::addColumn<bool>("anotherConversionRuns");
    QTest::newRow("alone in the folder") << false;
    QTest::newRow("another conversion there") << true;
}

void TestJetImport::leftoversOfAKilledConversion() {
#ifndef Q_OS_UNIX
    QSKIP("needs links and file locks");
#else
    QFETCH(bool, anotherConversionRuns);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    const QString password = QStringLiteral("eski-parola");
    write(path, withJet4Password(bytesOf(fixture(atlasFixture)), password));
    // Names a conversion gives its own files: the database's name, ".donusum-", eight lower-case
    // hex digits and ".tmp", with "-journal" or "-wal" after it for the files SQLite adds.
    const QStringList ours{QStringLiteral("Krv.mdb.donusum-0123abcd.tmp"),
                           QStringLiteral("Krv.mdb.donusum-0123abcd.tmp-journal"),
                           QStringLiteral("Krv.mdb.donusum-89ef4567.tmp-wal")};
    // Each of these misses the pattern in one point: capital digits, seven digits instead of
    // eight, something after .tmp, a longer ending than -journal, another database's name, or a
    // letter before the name. A looser match would delete files that belong to somebody else.
    const QStringList others{QStringLiteral("Krv.mdb.donusum-0123ABCD.tmp"),
                             QStringLiteral("Krv.mdb.donusum-0123abc.tmp"),
                             QStringLiteral("Krv.mdb.donusum-0123abcd.tmp.bak"),
                             QStringLiteral("Krv.mdb.donusum-0123abcd.tmp-journal2"),
                             QStringLiteral("Diger.mdb.donusum-0123abcd.tmp"),
                             QStringLiteral("xKrv.mdb.donusum-0123abcd.tmp")};
    for (const QString& name : ours + others)
        write(dir.filePath(name), name.toUtf8());
    // A link named as ours and a folder named as ours stay, and so does what the link points to.
    const QString victim = elsewhere.filePath(QStringLiteral("kurban"));
    // Lives in another folder, so that a removal which followed the link would be noticed by its
    // content at the end.
    write(victim, "dokunma");
    QVERIFY(QFile::link(victim, dir.filePath(QStringLiteral("Krv.mdb.donusum-11111111.tmp"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Krv.mdb.donusum-22222222.tmp")));

    // A conversion that is running holds the folder.
    const int held = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0);
    // flock belongs to the open file description, so this lock counts against the conversion below
    // although both run in one process. While it is held the leftovers may belong to the running
    // conversion and must stay, but the new conversion still goes through.
    if (anotherConversionRuns)
        QCOMPARE(::flock(held, LOCK_SH), 0);
    convertInPlace(path, password);
    ::close(held);

    const QStringList left = filesIn(dir.path());
    // With the folder to itself the conversion clears all three away; beside another one it leaves
    // all three.
    for (const QString& name : ours)
        QCOMPARE(left.contains(name), anotherConversionRuns);
    for (const QString& name : others)
        QCOMPARE(bytesOf(dir.filePath(name)), name.toUtf8());
    // QFileInfo looks at the link itself here. A link or a folder with a matching name is not a
    // file the conversion made, and so is not removed.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Krv.mdb.donusum-11111111.tmp"))).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Krv.mdb.donusum-22222222.tmp"))).isDir());
    QCOMPARE(bytesOf(victim), QByteArray("dokunma"));
    QVERIFY(left.contains(QStringLiteral("Krv.jet-yedek.mdb")));
    QCOMPARE(readConverted(path, password).sheets, expectedAtlas().sheets);
#endif
}

void TestJetImport::killedConversionTakesItsReaderAlong() {
#ifndef Q_OS_LINUX
    QSKIP("looks for the reader in /proc");
#else
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("eski.mdb"));
    // On this file the reader never finishes by itself, so it is sure to be running still when the
    // tool is killed.
    write(source, bytesOf(fixture(loopingFixture)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KARVELO_IMPORT_TOOL), {source, dir.filePath(QStringLiteral("Krv.mdb"))});
    QVERIFY(tool.waitForStarted());

    // The reader: the tool's child, stuck in the looping file.
    const auto readerOf = [](qint64 parent) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...
            const QByteArray line = stat.readAll();
            // The name in brackets may itself contain spaces or brackets, so the split starts
            // after the last ')'. From "123 (karvelo-jetread) R 77 ..." it gives "R" and "77", and
            // index 1 is the parent's process id.
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // Linux keeps only 15 characters of a process name here, and karvelo-jetread has
            // exactly 15. A longer program name would appear shortened and would never match.
            if (line.contains("(karvelo-jetread)") && rest.value(1).toLongLong() == parent)
                return entry.toLongLong();
        }
        // 0 means not found, and the wait below asks again until the reader has started.
        return qint64(0);
    };
    qint64 reader = 0;
    QVERIFY(QTest::qWaitFor([&] { return (reader = readerOf(tool.processId())) != 0; }, 20000));
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    // SIGKILL leaves the tool no chance to end its child, so the reader has to come to its end
    // without the tool's help.
    QVERIFY(tool.waitForFinished());
    const auto running = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // A process that has ended but has not been collected by its new parent still has an
        // entry, with state Z. It counts as ended, or the wait could fail over a reader that is
        // already dead.
        return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
    };
    QVERIFY(QTest::qWaitFor([&] { return !running(reader); }, 10000));
#endif
}

// The reader, once its file is open, may open no other: a stand-in that holds one file open, is
// confined as karvelo-jetread confines itself, and then tries for another (the settings, which hold
// the atlas password). It still reads what it holds and writes to its pipe.
void TestJetImport::readerConfinedOnceItsFileIsOpen() {
#ifndef Q_OS_LINUX
    QSKIP("Landlock is Linux's");
#else
    QTemporaryDir dir;
    // Both names are turned into bytes before the fork, because the child must not allocate
    // memory: another thread may have held the allocator's lock at the time of the copy.
    const QByteArray held = QFile::encodeName(dir.filePath(QStringLiteral("eski.mdb")));
    const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("Karvelo.conf")));
    write(QFile::decodeName(held), "old file");
    write(QFile::decodeName(other), "password=secret");
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only system calls from here: this is a copy of a threaded process.
        ::close(pipeEnds[0]);
        // Opened before the confinement. Landlock checks the opening of files, so a descriptor
        // that is already open goes on working while each later open is refused.
        const int file = ::open(held.constData(), O_RDONLY | O_CLOEXEC);
        const Confinement confined = confineToOpenFiles();
        // 77 is kept apart from the failures, so that the parent can skip the test on a kernel
        // without Landlock. Every failure has a number of its own, which tells from the exit
        // status what went wrong. _exit is used so that the copy does not run the test program's
        // own exit handlers.
        if (confined == Confinement::Unsupported)
            ::_exit(77);
        if (file < 0 || confined != Confinement::Confined)
            ::_exit(10);
        char buffer[8];
        if (::pread(file, buffer, sizeof buffer, 0) != 8)
            ::_exit(11);
        if (::open(other.constData(), O_RDONLY | O_CLOEXEC) >= 0)
            ::_exit(12); // read the settings
        if (::open(held.constData(), O_RDONLY | O_CLOEXEC) >= 0)
            ::_exit(13); // even its own file, by name, again
        // A file that every user may read: the refusal has to come from the confinement, not from
        // file permissions.
        if (::open("/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0)
            ::_exit(14);
        ::_exit(::write(pipeEnds[1], buffer, sizeof buffer) == 8 ? 0 : 15);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    // Waiting before reading cannot block, since the eight bytes fit in the pipe's buffer. The
    // parent has closed its own writing end, so a child that wrote nothing gives an end of file
    // instead of an endless read.
    QCOMPARE(::waitpid(child, &status, 0), child);
    char got[8] = {};
    const ssize_t read = ::read(pipeEnds[0], got, sizeof got);
    ::close(pipeEnds[0]);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("this kernel offers no Landlock; the reader runs under its limits only");
    QCOMPARE(WEXITSTATUS(status), 0);
    // These bytes went from the held file through the confined child into the pipe, which shows
    // that it can still do its work.
    QCOMPARE(QByteArray(got, int(read)), QByteArray("old file"));
#endif
}

// Ctrl+C while the reader is busy: exit status 130, as for every other command, and nothing left.
void TestJetImport::interruptedToolExitsAsCancelled() {
#ifndef Q_OS_LINUX
    QSKIP("looks for the reader in /proc");
#else
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("eski.mdb"));
    write(source, bytesOf(fixture(loopingFixture)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KARVELO_IMPORT_TOOL), {source, dir.filePath(QStringLiteral("Krv.mdb"))});
    QVERIFY(tool.waitForStarted());
    // Finds the reader by name and parent, in the same way as the test before.
    const auto readerStarted = [&] {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (line.contains("(karvelo-jetread)") && rest.value(1).toLongLong() == tool.processId())
                return true;
        }
        return false;
    };
    // The signal is sent only once the reader exists, so that it meets the tool in the middle of
    // its work and not while it is starting.
    QVERIFY(QTest::qWaitFor(readerStarted, 60000));
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    QVERIFY(tool.waitForFinished(60000));
    // NormalExit shows that the tool caught the signal and ended by itself; dying of SIGINT would
    // count as a crash. 130 is 128 plus 2, the number of SIGINT, as shells report it.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 130);
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("eski.mdb")});
#endif
}

// A reader that declares absurd row counts gets no total in the progress (it once overflowed into
// "0/-9223372036854775808 kayıt").
void TestJetImport::absurdCountsGiveNoTotal() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("harita"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Krv.mdb");
    write(path, bytesOf(fixture(loopingFixture)));
    ImportOptions options;
    // T with 2^63 - 1 places and one sheet, then nothing.
    options.readerProgram = writeScript(
        dir.path(), R"(printf 'T\020\0\0\0\377\377\377\377\377\377\377\177\1\0\0\0\0\0\0\0'; exit 0)");
    // Only the totals are kept. 2^63 - 1 places and one sheet add up to one more than a qint64 can
    // hold, so the sum must not be formed without a check.
    QList<qint64> totals;
    options.progress = [&](qint64, qint64 total) { totals << total; };
    const ImportError e = failureOf(path, options);
    QCOMPARE(e.failure(), ImportFailure::Damaged);
    // Without at least one report the loop below would have nothing to check and would pass.
    QVERIFY(!totals.isEmpty());
    for (qint64 total : std::as_const(totals))
        QVERIFY2(total >= 0, qPrintable(QString::number(total)));
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJetImport)
#include "test_jetimport.moc"
