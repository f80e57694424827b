/*
 * Checks how the system information tool is found through the registry and started, using registry
 * export text in place of a real registry. Most tests load such text into an ExportRegistry, hand
 * it with recording fakes to a SysInfoLauncher, and compare the programs started, the boxes shown
 * and the keys tried. Other tests look at the export reader alone, at a real process started from
 * a folder, and at the way two registry files are combined. Each _data function supplies the rows
 * for the test of the same name.
 */
#include "platform/errorreport.h"
#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "sysinfo/registry_export.h"
#include "sysinfo/sysinfolauncher.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo;
using namespace karvelo::sysinfo;
using Boxes = platform::MessageBoxes;

namespace {

// The launcher is expected to try this key first, for PATH (the tool itself), and kLocationKey
// only after it, for MSINFO (the tool's folder).
const QString kMsinfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
// The letters outside ASCII show whether the UTF-16 and the Windows-1254 file are both decoded
// properly.
const QString kToolsPath =
    QStringLiteral("C:\\Program Files\\Ortak Dosyalar\\Paylaşılan Araçlar\\İşletim\\msinfo32.exe");

// The text goes in as UTF-8, so the tests that use this also rely on the reader taking that
// encoding under a Version 5.00 header.
QByteArray v5(const QString& body) {
    return (QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + body).toUtf8();
}

// A box as one line: caption|buttons|icon|text.
QString box(const QString& text, Boxes::Icon icon) {
    // The leading bar stands after an empty caption. The form must match what
    // RecordingBoxes::show() builds, since whole lines are compared.
    return QStringLiteral("|Ok|%1|%2").arg(icon == Boxes::Icon::Critical ? "Critical" : "None", text);
}
QString unavailable() {
    return box(QStringLiteral("Sistem Bilgisine Şu Anda Ulaşılamıyor"), Boxes::Icon::None);
}
// The box expected when a value is there but has no data at all.
QString keyValueReport() {
    return box(
        QStringLiteral("Hata Kod: 9 (Alt simge aralık dışında) \r\nKonum: (GetKeyValue) / (frmAbout)."),
        Boxes::Icon::Critical);
}

class RecordingBoxes : public Boxes {
public:
    Answer show(const QString& text, const QString& caption, Buttons buttons, Icon icon) override {
        // The box is noted before the throw below, so a box that fails still appears in shown.
        shown.append(QStringLiteral("%1|%2|%3|%4")
                         .arg(caption, buttons == Buttons::Ok ? "Ok" : "YesNo",
                              icon == Icon::Critical ? "Critical"
                              : icon == Icon::None   ? "None"
                                                     : "Other",
                              text));
        if (text == failOn)
            throw platform::Failure(5, QStringLiteral("Geçersiz yordam çağrısı"));
        return Answer::Ok;
    }
    QStringList shown;
    QString failOn;
};

class RecordingStarter : public platform::ProcessStarter {
public:
    bool startDetached(const QString& programPath) override {
        started.append(programPath);
        // An empty path is noted but counts as a failed start; the row with a PATH of another type
        // depends on that.
        return succeeds && !programPath.isEmpty();
    }
    QStringList started;
    bool succeeds = true;
};

// Passes the calls on, noting the keys tried, the rights asked for and the keys left open.
class RecordingRegistry : public RegistryReader {
public:
    long openKey(quint32 root, const QString& keyPath, quint32 options, quint32 accessMask,
                 RegistryHandle& handle) override {
        tried.append(keyPath);
        masks.insert(accessMask);
        // A key is noted as tried even when it cannot be opened, but only a handle really obtained
        // goes into open.
        const long result = inner.openKey(root, keyPath, options, accessMask, handle);
        if (result == ERROR_SUCCESS_)
            open.insert(handle);
        return result;
    }
    long queryValue(RegistryHandle handle, const QString& valueName, quint32& type, quint8* data,
                    quint32& dataSize) override {
        return inner.queryValue(handle, valueName, type, data, dataSize);
    }
    long closeKey(RegistryHandle handle) override {
        // Whatever is left in open after a run is a handle the launcher forgot to close.
        open.remove(handle);
        return inner.closeKey(handle);
    }
    ExportRegistry inner;
    QStringList tried;
    QSet<RegistryHandle> open;
    // A set, so comparing it with a single value shows that every opening asked for the same
    // rights.
    QSet<quint32> masks;
};

} // namespace

class TestSysInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startSysInfo_data();
    void startSysInfo();
    void folderRouteStartsTheTool();
    void getKeyValue_data();
    void getKeyValue();
    void readRightsSuffice();
    void clickReportsAFailingMessage();
    void exportFormat_data();
    void exportFormat();
    void userFileOverridesMachineFile();
};

void TestSysInfo::startSysInfo_data() {
    QTest::addColumn<QString>("fixture"); // a file under data/, or the body of a Version 5.00 file
    // What the folder holds under the tool's name: "", "file" or "folder"; "beside": no tool in the
    // folder, but a file named "msinfo\MSINFO32.EXE" next to it.
    QTest::addColumn<QString>("entry");
    // What the starter answers, not whether a program is expected to start.
    QTest::addColumn<bool>("starts");
    // The paths handed to the starter, including those it then fails to start.
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("keys");
    // Whether the launcher is expected to ask if the tool is an ordinary file; it does so only for
    // a path built from the folder.
    QTest::addColumn<bool>("fileTested");

    // Only the key's header; the rows add the value lines they need.
    const QString pathKey =
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n");
    const QString folder = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\n"
                                          "\"MSINFO\"=\"%DIR%\"\n");
    // The folder and the tool's name joined by this system's separator ("\" on Windows).
    const QString program = QStringLiteral("%DIR%") + QDir::separator() + QStringLiteral("MSINFO32.EXE");
    // The keys in the order they are tried: both when PATH gives nothing usable, the first alone
    // when PATH settles the matter.
    const QStringList both{kMsinfoKey, kLocationKey};
    const QStringList first{kMsinfoKey};

    // A path from PATH goes to the starter as it is, with no test for the file.
    QTest::newRow("PATH, UTF-16LE Version 5.00")
        << "data/path_utf16.reg"
        << "" << true << QStringList{kToolsPath} << QStringList{} << first << false;
    QTest::newRow("PATH, REGEDIT4 in Windows-1254")
        << "data/path_regedit4.reg"
        << "" << true << QStringList{kToolsPath} << QStringList{} << first << false;
    QTest::newRow("folder holding the tool")
        << folder << "file" << true << QStringList{program} << QStringList{} << both << true;
    // The file test fails, so nothing is handed to the starter and the user gets the box.
    QTest::newRow("folder without the tool")
        << folder << "" << true << QStringList{} << QStringList{unavailable()} << both << true;
    if (QDir::separator() != u'\\') {
        // Where "\" is an ordinary character in names, a path joined with it would find the file
        // beside the folder. The row expects that file to be ignored. On Windows the same name is
        // the tool inside the folder, so the row would make no sense there.
        QTest::newRow("the tool's name with a backslash beside the folder")
            << folder << "beside" << true << QStringList{} << QStringList{unavailable()} << both << true;
    }
    // No hidden-file row: on Linux only a name beginning with '.' is hidden, and the tool's name is fixed.
    QTest::newRow("folder holding a folder of the tool's name")
        << folder << "folder" << true << QStringList{} << QStringList{unavailable()} << both << true;
    QTest::newRow("neither value") << pathKey << "" << true << QStringList{} << QStringList{unavailable()}
                                   << both << false;
    // The empty PATH is reported in a box, yet the search goes on to the folder and the tool is
    // started.
    QTest::newRow("zero-length PATH, then the folder")
        << pathKey + "\"PATH\"=hex(1):\n" + folder << "file" << true << QStringList{program}
        << QStringList{keyValueReport()} << both << true;
    // A value of this type counts as found but leaves the text as it was, here empty. The empty
    // path goes to the starter, which fails, and the second key is never tried.
    QTest::newRow("PATH of another type starts nothing")
        << pathKey + "\"PATH\"=hex(2):43,3a,00\n" + folder << "file" << true << QStringList{""}
        << QStringList{unavailable()} << first << false;
    // The export format doubles backslashes and so does C++: four here are two in the file and one
    // in the value.
    QTest::newRow("start fails") << pathKey + "\"PATH\"=\"C:\\\\msinfo32.exe\"\n"
                                 << "" << false << QStringList{"C:\\msinfo32.exe"}
                                 << QStringList{unavailable()} << first << false;
}

void TestSysInfo::startSysInfo() {
    QFETCH(QString, fixture);
    QFETCH(QString, entry);
    QFETCH(bool, starts);
    QFETCH(QStringList, started);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, keys);
    QFETCH(bool, fileTested);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString dir = temp.path() + "/msinfo";
    QVERIFY(QDir().mkpath(dir));
    const QString program = dir + QDir::separator() + "MSINFO32.EXE";
    if (entry == "file" || entry == "beside") {
        // Without a separator of its own in the name, the second form creates a file in the
        // temporary folder itself, next to msinfo.
        QFile file(entry == "file" ? QDir::fromNativeSeparators(program) : dir + "\\MSINFO32.EXE");
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (entry == "folder") {
        QVERIFY(QDir().mkpath(QDir::fromNativeSeparators(program)));
    }
    // The temporary folder is not known when the rows are made, so its place is filled in here and
    // in the registry text below.
    started.replaceInStrings("%DIR%", dir);

    RecordingRegistry registry;
    if (fixture.startsWith("data/")) {
        QVERIFY(registry.inner.loadFile(QFINDTESTDATA(fixture)));
    } else {
        QVERIFY(registry.inner.loadBytes(v5(QString(fixture).replace("%DIR%", dir)), "test"));
    }
    // A mistake in the fixture should show here and not as a puzzling result further down.
    QCOMPARE(registry.inner.problems(), QStringList{});
    RecordingBoxes messages;
    RecordingStarter starter;
    starter.succeeds = starts;
    QStringList fileTests;
    // The real test for an ordinary file does the work, so the row with a folder of the tool's
    // name is decided by the file system; the wrapper only notes the path.
    SysInfoLauncher launcher(registry, messages, starter, [&](const QString& path) {
        fileTests.append(path);
        return isOrdinaryFile(path);
    });

    launcher.cmdSysInfo_Click();

    QCOMPARE(starter.started, started);
    QCOMPARE(messages.shown, boxes);
    QCOMPARE(registry.tried, keys);
    QCOMPARE(fileTests, fileTested ? QStringList{program} : QStringList{});
    QVERIFY(registry.open.isEmpty());
    // Every opening asked for reading and nothing more.
    QCOMPARE(registry.masks, QSet<quint32>{KEY_READ_});
}

// The whole way on this system: the folder from the registry, the tool in it, a real process.
void TestSysInfo::folderRouteStartsTheTool() {
    if (QDir::separator() == u'\\')
        QSKIP("a shell script stands in for the tool");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The letters outside ASCII have to survive the way from the registry text to the started
    // process.
    const QString dir = temp.filePath("Paylaşılan Araçlar");
    QVERIFY(QDir().mkpath(dir));
    QFile tool(dir + "/MSINFO32.EXE");
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // The script leaves a file named after its own path, MSINFO32.EXE.started, as proof that it
    // ran.
    tool.write("#!/bin/sh\nexec touch \"$0.started\"\n");
    // Linux refuses to run a file that is still open for writing, so it is closed before the
    // click.
    tool.close();
    QVERIFY(tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner));

    ExportRegistry registry;
    QVERIFY(registry.loadBytes(v5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\n"
                                  "\"MSINFO\"=\"" +
                                  dir + "\"\n"),
                               "test"));
    RecordingBoxes messages;
    platform::SystemProcessStarter starter;
    SysInfoLauncher(registry, messages, starter).cmdSysInfo_Click();
    QCOMPARE(messages.shown, QStringList{});
    // The process is detached and runs in its own time, so the file is waited for.
    QTRY_VERIFY(QFile::exists(dir + "/MSINFO32.EXE.started"));
}

void TestSysInfo::getKeyValue_data() {
    QTest::addColumn<QString>("line"); // under the MSINFO key, the value asked for is "V"
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("boxes");

    // The same text that getKeyValue() puts into the variable before the call, so a row can tell
    // "left alone" from "emptied".
    const QString before = QStringLiteral("önceki");
    QTest::newRow("string") << R"("V"="C:\\Şİğ\\a.exe")" << true << "C:\\Şİğ\\a.exe" << QStringList{};
    QTest::newRow("string without its zero") << R"("V"=hex(1):41,42)" << true << "AB" << QStringList{};
    QTest::newRow("string with its zero") << R"("V"=hex(1):41,42,00)" << true << "AB" << QStringList{};
    // One terminating zero is dropped, not all of them: 41,00,00 gives "A" followed by a zero
    // character.
    QTest::newRow("only the last zero goes")
        << R"("V"=hex(1):41,00,00)" << true << QString("A") + QChar(0) << QStringList{};
    // One byte for each letter: d0 is Ğ, dd is İ and 80 is the euro sign.
    QTest::newRow("Windows-1254 bytes")
        << R"("V"=hex(1):d0,dd,de,f0,fd,fe,80)" << true << "ĞİŞğış€" << QStringList{};
    // 261 is 0x105. Its bytes from the top are 00 00 01 05; the zero top byte is left out and the
    // other three are written with two digits each. In the next row the top byte is 12, so all
    // four appear.
    QTest::newRow("dword 261") << R"("V"=dword:00000105)" << true << "&h000105" << QStringList{};
    QTest::newRow("dword with a high byte")
        << R"("V"=dword:12345678)" << true << "&h12345678" << QStringList{};
    // The call succeeds although the type has no text form, and the caller's variable keeps what
    // it held.
    QTest::newRow("binary leaves the text") << R"("V"=hex:01,02)" << true << before << QStringList{};
    // A missing value is an ordinary outcome: false and an emptied text, but no box. Data of zero
    // length, in the next row, gives a box as well.
    QTest::newRow("no such value") << R"("W"="x")" << false << "" << QStringList{};
    QTest::newRow("zero length") << R"("V"=hex(1):)" << false << "" << QStringList{keyValueReport()};
    // 1023 times "41," and a last "41" make 1024 bytes with no zero at the end, so the value is
    // 1024 letters. One byte more is refused without a box.
    const QString bytes1024 = QStringLiteral("41,").repeated(1023) + "41";
    QTest::newRow("1024 bytes fit") << "\"V\"=hex(1):" + bytes1024 << true << QString(1024, 'A')
                                    << QStringList{};
    QTest::newRow("1025 bytes do not") << "\"V\"=hex(1):" + bytes1024 + ",41" << false << "" << QStringList{};
}

void TestSysInfo::getKeyValue() {
    QFETCH(QString, line);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QFETCH(QStringList, boxes);

    RecordingRegistry registry;
    QVERIFY(registry.inner.loadBytes(
        v5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n" + line + "\n"), "test"));
    RecordingBoxes messages;
    RecordingStarter starter;
    SysInfoLauncher launcher(registry, messages, starter, [](const QString&) { return false; });

    QString keyVal = QStringLiteral("önceki");
    QCOMPARE(launcher.GetKeyValue(HKEY_LOCAL_MACHINE_, kMsinfoKey, "V", keyVal), found);
    QCOMPARE(keyVal, value);
    QCOMPARE(messages.shown, boxes);
    QVERIFY(registry.open.isEmpty());

    // A key that does not exist also gives false and empties the text. The variable is filled
    // again first, so that the emptiness must come from this call.
    keyVal = QStringLiteral("önceki");
    QVERIFY(!launcher.GetKeyValue(HKEY_LOCAL_MACHINE_, kMsinfoKey + "\\Yok", "V", keyVal));
    QCOMPARE(keyVal, QString());
}

void TestSysInfo::readRightsSuffice() {
    RecordingRegistry registry;
    QVERIFY(registry.inner.loadFile(QFINDTESTDATA("data/path_utf16.reg")));
    registry.inner.setWriteRightsRefused(true);
    // Shows that the refusal is really in force: this mask is denied. The click below can then
    // succeed only because it asks for less.
    RegistryHandle handle = 0;
    QCOMPARE(registry.openKey(HKEY_LOCAL_MACHINE_, kMsinfoKey, 0, 0x2003F, handle), ERROR_ACCESS_DENIED_);

    RecordingBoxes messages;
    RecordingStarter starter;
    SysInfoLauncher(registry, messages, starter).cmdSysInfo_Click();
    QCOMPARE(starter.started, QStringList{kToolsPath});
    QCOMPARE(messages.shown, QStringList{});
}

// The registry is empty, so the click wants to show the "unavailable" box, and showing it throws.
// The error must not leave cmdSysInfo_Click(); it is expected as a second box with its number, its
// text and the place.
void TestSysInfo::clickReportsAFailingMessage() {
    RecordingRegistry registry;
    QVERIFY(registry.inner.loadBytes(v5(""), "test"));
    RecordingBoxes messages;
    messages.failOn = QStringLiteral("Sistem Bilgisine Şu Anda Ulaşılamıyor");
    RecordingStarter starter;

    SysInfoLauncher(registry, messages, starter).cmdSysInfo_Click();

    QCOMPARE(
        messages.shown,
        (QStringList{unavailable(), box(QStringLiteral("Hata Kod: 5 (Geçersiz yordam çağrısı) \r\nKonum: "
                                                       "(cmdSysInfo_Click) / (frmAbout)."),
                                        Boxes::Icon::Critical)}));
}

void TestSysInfo::exportFormat_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key"); // under HKEY_LOCAL_MACHINE
    QTest::addColumn<QString>("name");
    QTest::addColumn<long>("result"); // of opening, else of the query
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("data");
    // How many lines or files the reader is expected to complain about.
    QTest::addColumn<int>("problems");

    const QString key = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n");
    // Strings come back with their terminating zero: C:\A "B" has 8 characters, so 9 bytes.
    QTest::newRow("escapes") << v5(key + R"("p"="C:\\A \"B\"")") << "SOFTWARE\\A"
                             << "p" << ERROR_SUCCESS_ << REG_SZ_ << QByteArray("C:\\A \"B\"", 9) << 0;
    // "@" is the key's unnamed value, asked for with an empty name.
    QTest::newRow("default value") << v5(key + "@=\"x\"") << "SOFTWARE\\A"
                                   << "" << ERROR_SUCCESS_ << REG_SZ_ << QByteArray("x", 2) << 0;
    // The backslash at the end of the line carries the list on to the next one, and the line
    // starting with ";" is passed over. Binary data gets no zero added.
    QTest::newRow("continued hex, comment")
        << v5(key + "; yorum\n\"p\"=hex:01,02,\\\n  03\n") << "SOFTWARE\\A"
        << "p" << ERROR_SUCCESS_ << REG_BINARY_ << QByteArray("\1\2\3") << 0;
    QTest::newRow("multi-string") << v5(key + "\"p\"=hex(7):41,00,00") << "SOFTWARE\\A"
                                  << "p" << ERROR_SUCCESS_ << REG_MULTI_SZ_ << QByteArray("A\0\0", 3) << 0;
    // A value without data is still found; its size is 0.
    QTest::newRow("none type") << v5(key + "\"p\"=hex(0):") << "SOFTWARE\\A"
                               << "p" << ERROR_SUCCESS_ << REG_NONE_ << QByteArray() << 0;
    // Also covers the short root name hklm and a dword with fewer than eight digits. The number 1
    // is stored with its lowest byte first: 01 00 00 00.
    QTest::newRow("names ignore case")
        << v5("[hklm\\software\\a]\n\"PATH\"=dword:1") << "SOFTWARE\\A"
        << "path" << ERROR_SUCCESS_ << REG_DWORD_ << QByteArray("\1\0\0\0", 4) << 0;
    QTest::newRow("parent of a key") << v5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n") << "SOFTWARE\\A"
                                     << "p" << ERROR_FILE_NOT_FOUND_ << REG_NONE_ << QByteArray() << 0;
    // A later line takes back an earlier one: "-" in place of the data removes the value, and in
    // the next row "-" before the key's name removes the key with what it holds.
    QTest::newRow("deleted value") << v5(key + "\"p\"=\"x\"\n\"p\"=-") << "SOFTWARE\\A"
                                   << "p" << ERROR_FILE_NOT_FOUND_ << REG_NONE_ << QByteArray() << 0;
    QTest::newRow("deleted key") << v5(key + "\"p\"=\"x\"\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A]")
                                 << "SOFTWARE\\A"
                                 << "p" << ERROR_FILE_NOT_FOUND_ << REG_NONE_ << QByteArray() << 0;
    // The three problems are zzz, the byte 1g and the unknown root key. The line for p stands
    // between them and must still be read.
    QTest::newRow("bad lines skipped")
        << v5(key + "\"q\"=zzz\n\"r\"=hex:1g\n\"p\"=\"x\"\n[HKEY_NOWHERE\\A]") << "SOFTWARE\\A"
        << "p" << ERROR_SUCCESS_ << REG_SZ_ << QByteArray("x", 2) << 3;
    // The header line is missing, so the content is not used at all and counts as one problem.
    QTest::newRow("not an export file")
        << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"p\"=\"x\"") << "SOFTWARE\\A"
        << "p" << ERROR_FILE_NOT_FOUND_ << REG_NONE_ << QByteArray() << 1;
}

void TestSysInfo::exportFormat() {
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(long, result);
    QFETCH(quint32, type);
    QFETCH(QByteArray, data);
    QFETCH(int, problems);

    ExportRegistry registry;
    // The result is not checked here, because some rows hold faulty text on purpose; the number of
    // problems is compared instead.
    registry.loadBytes(file, "test");
    QCOMPARE(registry.problems().size(), problems);

    RegistryHandle handle = 0;
    long answer = registry.openKey(HKEY_LOCAL_MACHINE_, key, 0, KEY_READ_, handle);
    quint32 gotType = REG_NONE_;
    // Filled with a pattern, so that a byte the query reports but did not write is noticed. size
    // goes in as the room available and comes back as the length of the data.
    QByteArray buffer(16, '\xAA');
    quint32 size = 16;
    if (answer == ERROR_SUCCESS_)
        answer = registry.queryValue(handle, name, gotType, reinterpret_cast<quint8*>(buffer.data()), size);
    QCOMPARE(answer, result);
    if (answer == ERROR_SUCCESS_) {
        QCOMPARE(gotType, type);
        QCOMPARE(buffer.first(size), data);
    }
}

void TestSysInfo::userFileOverridesMachineFile() {
#ifdef Q_OS_WIN
    QSKIP("Windows has a registry of its own");
#else
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const auto write = [&](const QString& folder, const QString& body) {
        QVERIFY(QDir().mkpath(temp.filePath(folder + "/karvelo")));
        QFile file(temp.filePath(folder + "/karvelo/registry.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(v5("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n" + body));
    };
    // The user's file has only PATH. The user's PATH must win while the value found only in the
    // machine's file stays visible, so the files are combined value by value and not key by key.
    write("machine", "\"PATH\"=\"/usr/bin/makine\"\n\"Sürüm\"=dword:2\n");
    write("user", "\"PATH\"=\"/usr/bin/kullanici\"\n");
    // Set before systemRegistry() is called, so that it finds the folders made here. Both
    // variables stay set afterwards; a test added after this one would run with them.
    qputenv("XDG_CONFIG_DIRS", temp.filePath("machine").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", temp.filePath("user").toLocal8Bit());

    const std::unique_ptr<RegistryReader> registry = systemRegistry();
    RecordingBoxes messages;
    RecordingStarter starter;
    SysInfoLauncher launcher(*registry, messages, starter);
    QString value;
    QVERIFY(launcher.GetKeyValue(HKEY_LOCAL_MACHINE_, kMsinfoKey, "PATH", value));
    QCOMPARE(value, "/usr/bin/kullanici");
    QVERIFY(launcher.GetKeyValue(HKEY_LOCAL_MACHINE_, kMsinfoKey, "Sürüm", value));
    QCOMPARE(value, "&h000002");
#endif
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSysInfo)
#include "test_sysinfo.moc"
