// karvelo-fuzz jet|registry [--seconds N] [--seed S] [--out FOLDER]: a seeded mutation loop over the two
// readers of untrusted files. It takes the test fixtures, damages them at random (flipped bits, odd
// numbers, cut short, pages copied or cleared, lines shuffled) and feeds each result to the reader as the
// program does:
//   jet       the whole conversion of an old Jet file, through the reader process and its limits;
//   registry  the registry export reader, then a few keys and values asked for.
// A finding is whatever breaks a promise: a conversion that outlasts its limits, an exception that is not
// ImportError, files left behind, a registry file that takes seconds, a sanitizer report or a crash. The
// input that caused it is kept in the output folder. Inputs on which the reading library itself loops or
// dies (and the limits end it) are counted and a few of each kept too. Run it through tools/fuzz/run.

#include "jetimport/jetimport.h"
#include "sysinfo/registry_export.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <random>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

using namespace karvelo;

namespace {

// Runs one seeded mutation loop for the chosen reader until its time is up. main loads the seed
// files, builds one Mutator and one Findings, prepares the crash handling and then calls fuzzJet
// or fuzzRegistry. In each round the damaged bytes go into the global current before the reader
// gets them, so the crash handler can save them without help from the loop. The loop then gives
// the round a verdict, has Findings keep the inputs worth keeping, and returns its count of
// problems, from which main takes the exit status.
QTextStream out(stdout);

// The input under test, for the crash handler.
QByteArray current;
// Already encoded for the file system, so the handler has only a ready C string to pass to open.
QByteArray crashPath;

// Runs in a process that is already dying, perhaps with a damaged heap, so it uses plain system
// calls and allocates nothing. O_TRUNC leaves just the newest crash input under this name.
void keepCurrentInput() {
    const int fd = ::open(crashPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        // The result is taken only to satisfy the compiler; a short write can't be mended at this
        // point.
        [[maybe_unused]] const ssize_t written = ::write(fd, current.constData(), size_t(current.size()));
        ::close(fd);
    }
}

void onCrash(int signal) {
    keepCurrentInput();
    // The default action must be back before the signal is raised again, or this handler would be
    // called once more. The process then ends by the original signal, and whoever started it sees
    // a crash instead of a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Damages a copy of a seed file. One generator drives every choice, so a draw added or removed
// anywhere changes the inputs that follow for the same seed. The mapping to ranges is the standard
// library's, so another library may give other inputs for that seed.
class Mutator {
public:
    Mutator(quint64 seed, bool lines) : m_random(seed), m_lines(lines) {}

    // Applies one to four damages on top of each other. The loop stops as soon as nothing is left,
    // because the byte changes need at least one byte to index; an empty result is still handed to
    // the reader.
    QByteArray mutate(QByteArray bytes, const QList<QByteArray>& seeds) {
        const int count = 1 + below(4);
        for (int i = 0; i < count && !bytes.isEmpty(); ++i) {
            // Text input gets line changes in about half of the steps. m_lines is tested first, so
            // a Jet run spends no random number here.
            if (m_lines && below(2) == 0)
                bytes = mutateLines(bytes, seeds);
            else
                bytes = mutateBytes(bytes);
        }
        return bytes;
    }

private:
    // Gives 0 to n - 1, and 0 without a draw when n is zero or negative.
    int below(qsizetype n) {
        return n <= 0 ? 0 : int(std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random));
    }

    // Jet files keep their first bytes more often than not: a broken signature only tests the header check.
    qsizetype offset(const QByteArray& bytes) {
        // Nine times in ten a Jet input over 64 bytes is changed from byte 32 on: with 2048 bytes
        // the offset is then 32 to 2047. Shorter inputs and text use the whole range.
        const qsizetype start = (!m_lines && below(10) != 0 && bytes.size() > 64) ? 32 : 0;
        return start + below(bytes.size() - start);
    }

    QByteArray mutateBytes(QByteArray b) {
        static const quint32 interesting[] = {0,       1,          2,          0x7F,      0x80,
                                              0xFF,    0x100,      0x7FFF,     0x8000,    0xFFFF,
                                              0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        // The block size by which the cases below cut, copy and fill.
        const qsizetype page = m_lines ? 64 : 2048;
        switch (below(8)) {
        case 0: // bits
            // The same bit can be drawn twice and so flip back.
            for (int i = 0, n = 1 + below(8); i < n; ++i) {
                const qsizetype at = offset(b);
                b[at] = char(b[at] ^ (1 << below(8)));
            }
            break;
        case 1: { // a number that means something to a parser
            const quint32 value = interesting[below(std::size(interesting))];
            const qsizetype at = offset(b);
            // Writes 1, 2 or 4 bytes, lowest first, and stops at the end of the input. 0x10000 at
            // width 2 therefore puts down two zero bytes, and 0x7FFF at width 1 a single 0xFF.
            const int width = 1 << below(3);
            for (int i = 0; i < width && at + i < b.size(); ++i)
                b[at + i] = char(value >> (8 * i));
            break;
        }
        case 2: // cut short, at a page boundary or anywhere
            // For Jet, offset 5000 is rounded down to 4096. An offset inside the first block gives
            // 0, which empties the input and ends mutate's loop.
            b.truncate(below(2) ? (offset(b) / page) * page : offset(b));
            break;
        case 3: { // one page (or block) over another
            // Counts whole blocks only, so an incomplete tail is neither copied nor overwritten
            // and the size stays the same. Drawing the same block twice changes nothing.
            const qsizetype pages = b.size() / page;
            if (pages > 1)
                b.replace(below(pages) * page, page, b.mid(below(pages) * page, page));
            break;
        }
        case 4: { // a page cleared or filled
            const qsizetype at = (offset(b) / page) * page;
            const char fill = below(2) ? '\0' : '\xFF';
            // The last block may be incomplete, hence the bound by the input's size.
            for (qsizetype i = at; i < qMin(at + page, b.size()); ++i)
                b[i] = fill;
            break;
        }
        case 5: // random bytes
            for (int i = 0, n = 1 + below(32); i < n; ++i)
                b[offset(b)] = char(below(256));
            break;
        case 6: // bytes left out
            b.remove(offset(b), 1 + below(16));
            break;
        default: // bytes repeated
            // Unlike the overwriting cases this moves all that follows, so later blocks no longer
            // start where offsets in the file say they do.
            b.insert(offset(b), b.mid(offset(b), 1 + below(64)));
            break;
        }
        return b;
    }

    QByteArray mutateLines(const QByteArray& bytes, const QList<QByteArray>& seeds) {
        QList<QByteArray> lines = bytes.split('\n');
        if (lines.size() < 2)
            return bytes;
        const int at = 1 + below(lines.size() - 1);
        switch (below(6)) {
        case 0: // a line repeated many times
            for (int i = 0, n = 1 + below(200); i < n; ++i)
                lines.insert(at, lines[at]);
            break;
        case 1:
            lines.removeAt(at);
            break;
        case 2:
            lines.swapItemsAt(at, 1 + below(lines.size() - 1));
            break;
        case 3: // a key deleted again, or its parent
            // "[HKLM\SOFTWARE\A]" becomes "[-HKLM\SOFTWARE\A]", or "[-HKLM\SOFTWARE]" for the
            // parent. Other lines are left as they are.
            if (lines[at].startsWith('[')) {
                QByteArray key = lines[at].mid(1);
                if (below(2) && key.lastIndexOf('\\') > 0)
                    key = key.left(key.lastIndexOf('\\')) + "]";
                // The deletion lands somewhere after the key's own line, at the latest behind the
                // last one, so it comes after the key was named.
                lines.insert(at + 1 + below(lines.size() - at), "[-" + key);
            }
            break;
        case 4: { // a line from another file
            // The other file may be the same one, and its header may be the line taken, which puts
            // a second header in the middle. The seed list can't be empty here, since main adds
            // two built-in texts in registry mode.
            const QList<QByteArray> other = seeds[below(seeds.size())].split('\n');
            lines.insert(at, other[below(other.size())]);
            break;
        }
        default: // a hex value run on over backslashed lines
            // The last inserted line ends in a backslash too, so the value runs on into the line
            // that stood at this place.
            lines.insert(at, "\"h\"=hex:01,02,\\");
            for (int i = 0, n = below(50); i < n; ++i)
                lines.insert(at + 1, "  03,04,\\");
            break;
        }
        return lines.join('\n');
    }

    std::mt19937_64 m_random;
    bool m_lines;
};

// Reads the matching files below folder and skips those that won't open. The iterator doesn't
// sort, and the loops take seeds by position, so repeating a run needs the same file order as well
// as the same seed.
QList<QByteArray> seedFiles(const QString& folder, const QStringList& patterns) {
    QList<QByteArray> seeds;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            seeds << file.readAll();
    }
    return seeds;
}

// Counts what was found by kind and keeps the inputs in one folder, which the sanitizer's reports
// share.
class Findings {
public:
    explicit Findings(const QString& folder) : m_folder(folder) { QDir().mkpath(folder); }

    // The count goes on past cap; only the files stop. With a cap of 5 the sixth "reader-died" is
    // counted but not written. Numbers start at 1 in each run, so a second run into the same
    // folder overwrites files of the same name.
    void keep(const QString& kind, const QByteArray& input, const QString& extension, int cap = 1000) {
        const int n = ++m_counts[kind];
        if (n <= cap) {
            QFile file(QDir(m_folder).filePath(QStringLiteral("%1-%2.%3").arg(kind).arg(n).arg(extension)));
            if (file.open(QIODevice::WriteOnly))
                file.write(input);
        }
    }
    // Reports a sanitizer wrote since the last look (its log_path points into this folder).
    QStringList newReports() {
        // Goes by name alone: a report already seen is not returned again, even if its file has
        // grown.
        QStringList fresh;
        for (const QString& name :
             QDir(m_folder).entryList({QStringLiteral("asan.*"), QStringLiteral("ubsan.*")}, QDir::Files)) {
            if (!m_reports.contains(name)) {
                m_reports << name;
                fresh << QDir(m_folder).filePath(name);
            }
        }
        return fresh;
    }
    const QMap<QString, int>& counts() const { return m_counts; }

private:
    QString m_folder;
    QMap<QString, int> m_counts;
    QStringList m_reports;
};

// Sorts an expected failure into a kind. The ways the reader process ends are told apart by words
// in the detail text, so these words must change together with the messages they match. They are
// tried first; only the rest fall back to the failure's own name.
QString outcomeOf(const jetimport::ImportError& e) {
    const QString& d = e.detail();
    if (d.contains(QStringLiteral("ilerlemiyordu")) || d.contains(QStringLiteral("süre sınırı")))
        return QStringLiteral("reader-time-limit");
    if (d.contains(QStringLiteral("bellek sınırı aşıldı")))
        return QStringLiteral("reader-memory-limit");
    if (d.contains(QStringLiteral("yarıda kaldı")))
        return QStringLiteral("reader-died");
    if (d.contains(QStringLiteral("anlaşılmayan")) || d.contains(QStringLiteral("çok veri")))
        return QStringLiteral("reader-garbled");
    // Indexed by the value of ImportFailure: the order must follow the enum, and a new failure
    // needs its name here.
    static const char* const names[] = {"not-jet",      "unreadable",   "damaged",       "wrong-password",
                                        "not-an-atlas", "invalid-data", "target-exists", "write-failed",
                                        "check-failed", "cancelled",    "no-reader"};
    return QLatin1String(names[int(e.failure())]);
}

// The conversion is judged from outside: by what it throws, how long it takes, which files remain
// and what a sanitizer wrote.
int fuzzJet(const QList<QByteArray>& seeds, Mutator& mutator, qint64 seconds, Findings& findings) {
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("Krv.mdb"));
    const QString target = work.filePath(QStringLiteral("yeni.mdb"));
    jetimport::ImportOptions options;
    options.limits = {256 << 20, 10, 2};
    QMap<QString, int> outcomes;
    int problems = 0;
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    for (; clock.elapsed() < seconds * 1000; ++runs) {
        current = mutator.mutate(seeds[runs % seeds.size()], seeds);
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(current) != current.size())
            return 2;
        // Closed before the conversion, which opens the file by its path: until then bytes may
        // still sit in QFile's buffer.
        file.close();
        // One verdict per round. The checks below overwrite it in turn, so the last one that
        // applies is counted.
        QString outcome = QStringLiteral("converted");
        QElapsedTimer one;
        one.start();
        try {
            jetimport::convertJetFile(source, target, QStringLiteral("parola"), options);
        } catch (const jetimport::ImportError& e) {
            outcome = outcomeOf(e);
        } catch (const std::exception&) {
            outcome = QStringLiteral("FINDING-exception");
        }
        // Hidden files are listed too, so a temporary file with a leading dot is noticed. The
        // target may remain only after a successful conversion; after a failure it counts as left
        // behind.
        QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.removeAll(QStringLiteral("Krv.mdb"));
        if (outcome == QStringLiteral("converted"))
            left.removeAll(QStringLiteral("yeni.mdb"));
        if (!left.isEmpty())
            outcome = QStringLiteral("FINDING-left-files");
        // Allows five seconds beyond the limit before the round counts as an overrun.
        if (one.elapsed() > (options.limits.seconds + 5) * 1000)
            outcome = QStringLiteral("FINDING-overran-limits");
        for (const QString& report : findings.newReports()) {
            QFile r(report);
            // A report that memory ran out means a limit ended the reader, which is an expected
            // end; other reports are findings.
            const bool memory = r.open(QIODevice::ReadOnly) && r.readAll().contains("rss limit exhausted");
            outcome = memory ? QStringLiteral("reader-memory-limit") : QStringLiteral("FINDING-sanitizer");
        }
        // A target that already exists is a failure of its own, so the next round needs it gone.
        QFile::remove(target);
        ++outcomes[outcome];
        // Findings are kept up to the default cap, ends of the reader process up to five each.
        // Ordinary refusals such as "damaged" are only counted.
        if (outcome.startsWith(QStringLiteral("FINDING"))) {
            ++problems;
            findings.keep(outcome, current, QStringLiteral("mdb"));
        } else if (outcome.startsWith(QStringLiteral("reader-"))) {
            findings.keep(outcome, current, QStringLiteral("mdb"), 5);
        }
        if (runs % 100 == 99)
            out << "  " << runs + 1 << " inputs, " << clock.elapsed() / 1000 << " s" << Qt::endl;
    }
    out << "jet: " << runs << " inputs in " << clock.elapsed() / 1000 << " s" << Qt::endl;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        out << "  " << it.key() << ": " << it.value() << Qt::endl;
    return problems;
}

// The reader runs inside this process, so a crash in it reaches onCrash. What is judged here is
// the consistency of its answers and the time they take.
int fuzzRegistry(const QList<QByteArray>& seeds, Mutator& mutator, qint64 seconds, Findings& findings) {
    int problems = 0;
    int slowest = 0;
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    for (; clock.elapsed() < seconds * 1000; ++runs) {
        current = mutator.mutate(seeds[runs % seeds.size()], seeds);
        QElapsedTimer one;
        one.start();
        sysinfo::ExportRegistry registry;
        registry.loadBytes(current, QStringLiteral("fuzz.reg"));
        // Every key the file names, asked for the way GetKeyValue asks.
        bool broken = false;
        for (const QByteArray& line : current.split('\n')) {
            if (!line.startsWith('[') || line.startsWith("[-"))
                continue;
            const QString path = QString::fromUtf8(line.mid(1, line.indexOf(']') - 1));
            // Drops the root's name: "HKLM\SOFTWARE\A" is asked for as "SOFTWARE\A", below
            // HKEY_LOCAL_MACHINE whatever root the line named. Without a backslash indexOf gives
            // -1 and the whole text stays.
            const QString below = path.mid(path.indexOf(QLatin1Char('\\')) + 1);
            sysinfo::RegistryHandle handle = 0;
            // Not a finding: a line may name a key that a later line deletes, or a root other than
            // this one.
            if (registry.openKey(sysinfo::HKEY_LOCAL_MACHINE_, below, 0, 0x2003F, handle) !=
                sysinfo::ERROR_SUCCESS_)
                continue;
            for (const QString& name : {QStringLiteral("PATH"), QStringLiteral("MSINFO"), QString()}) {
                quint8 data[1024];
                quint32 type = 0;
                // Holds the room going in and the value's size coming out, so it is set anew for
                // each name.
                quint32 size = sizeof data;
                const long result = registry.queryValue(handle, name, type, data, size);
                // The answer must agree with the size: success with more than 1024 bytes, or "more
                // data" with 1024 or fewer, is a contradiction.
                broken = broken || (result == sysinfo::ERROR_SUCCESS_ && size > sizeof data) ||
                         (result == sysinfo::ERROR_MORE_DATA_ && size <= sizeof data);
            }
            broken = broken || registry.closeKey(handle) != sysinfo::ERROR_SUCCESS_;
        }
        // Covers loading and all the questions together. A wrong answer outranks a slow one when
        // both apply.
        const int ms = int(one.elapsed());
        slowest = qMax(slowest, ms);
        const QString finding = broken      ? QStringLiteral("FINDING-registry-answer")
                                : ms > 2000 ? QStringLiteral("FINDING-registry-slow")
                                            : QString();
        if (!finding.isEmpty()) {
            ++problems;
            findings.keep(finding, current, QStringLiteral("reg"));
        }
        if (runs % 20000 == 19999)
            out << "  " << runs + 1 << " inputs, " << clock.elapsed() / 1000 << " s" << Qt::endl;
    }
    out << "registry: " << runs << " inputs in " << clock.elapsed() / 1000 << " s, slowest " << slowest
        << " ms" << Qt::endl;
    for (auto it = findings.counts().cbegin(); it != findings.counts().cend(); ++it)
        out << "  " << it.key() << ": " << it.value() << Qt::endl;
    return problems;
}

} // namespace

// Exit status: 0 without findings, 1 with some, 2 for a wrong mode.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    qint64 seconds = 300;
    quint64 seed = 1;
    QString folder = QStringLiteral("fuzz-findings");
    // Options come in pairs after the mode; an unknown name is skipped with its value, and a last
    // word without a partner is ignored. A number that can't be read becomes 0, and 0 seconds
    // means no rounds at all.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toLongLong();
        else if (args[i] == QStringLiteral("--seed"))
            seed = args[i + 1].toULongLong();
        else if (args[i] == QStringLiteral("--out"))
            folder = args[i + 1];
    }
    if (mode != QStringLiteral("jet") && mode != QStringLiteral("registry")) {
        std::fputs("Kullanım: karvelo-fuzz jet|registry [--seconds N] [--seed S] [--out KLASÖR]\n", stderr);
        return 2;
    }
    // Creates the folder, which must exist before a crash: the handler opens its file there but
    // makes no folders.
    Findings findings(folder);
    findings.newReports(); // earlier runs' reports are not this run's
    // Absolute, so a later change of working directory doesn't matter. It must be set before the
    // handlers are installed.
    crashPath = QFile::encodeName(QDir(folder).absoluteFilePath(mode + QStringLiteral("-crash.input")));
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, onCrash);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer can end the process after its own report without raising any of the signals
    // above, so it needs this second way to save the input.
    __sanitizer_set_death_callback(keepCurrentInput);
#endif

    // Fixed when the program is built, so the source tree must still be at that path when it runs.
    const QString data = QStringLiteral(KARVELO_SOURCE_DIR "/tests");
    const bool jet = mode == QStringLiteral("jet");
    QList<QByteArray> seeds =
        jet ? seedFiles(data + QStringLiteral("/jetimport/data"), {QStringLiteral("*.mdb")})
            : seedFiles(data + QStringLiteral("/sysinfo/data"), {QStringLiteral("*.reg")});
    // Give the loop something to work on even if no file is found, and cover both headers, both
    // line endings, a continued hex value and deletions of keys and values.
    if (!jet) {
        seeds << QByteArray(
                     "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n"
                     "\"PATH\"=\"C:\\\\Program Files\\\\msinfo32.exe\"\r\n\"Sayi\"=dword:00000105\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\n"
                     "\"MSINFO\"=hex(2):43,3a,5c,00\r\n@=\"x\"\r\n"
                     "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools]\r\n\"MSINFO\"=-\r\n")
              << QByteArray(
                     "Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\A\\B]\n\"p\"=hex:01,02,\\\n"
                     "  03\n[HKLM\\SOFTWARE\\A]\n\"q\"=hex(7):41,00,00\n[-HKLM\\SOFTWARE\\A\\B]\n");
    }
    out << "karvelo-fuzz " << mode << ": seed " << seed << ", " << seeds.size() << " seed files, " << seconds
        << " s, findings in " << QDir(folder).absolutePath() << Qt::endl;
    Mutator mutator(seed, !jet);
    const int problems =
        jet ? fuzzJet(seeds, mutator, seconds, findings) : fuzzRegistry(seeds, mutator, seconds, findings);
    out << (problems == 0 ? "no findings" : "FINDINGS: ")
        << (problems == 0 ? QString() : QString::number(problems)) << Qt::endl;
    return problems == 0 ? 0 : 1;
}
