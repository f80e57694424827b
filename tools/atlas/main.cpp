// karvelo-atlas: makes an atlas from a scanned map or a folder of sheets and a list of places, takes one
// apart again, checks one; also writes the sample atlas and converts old Jet files. The database password
// comes from the user's setting; a password never travels on the command line.
#include "terminal.h"

#include "atlas/build.h"
#include "atlas/checkatlas.h"
#include "atlas/exportatlas.h"
#include "atlas/osmsource.h"
#include "import/importcommand.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "sample/samplecommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using karvelo::tools::Terminal;
using karvelo::tools::turkishNumber;
namespace atlas = karvelo::atlas;
namespace mapdb = karvelo::mapdb;

namespace {

// Picks a command from the first word of the command line and turns the way it ends into an exit
// status. main creates the Qt application and sets its names, passes sample and import to their
// own runners, and sends build, export and check to the functions here. build gathers its options
// into one BuildOptions, refuses combinations that do not belong together, and reaches runBuild
// directly or through buildFromExtract. export and check both find their atlas with atlasArgument
// and open it with openAtlas. The work of these three runs inside guarded, where exceptions become
// messages, and misuse is answered by usage before that work starts.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// Follows the shell convention for a program ended by an interrupt: 128 plus 2, the number of
// SIGINT.
constexpr int exitCancelled = 130;

// The literal holds UTF-8 bytes, so both places that print it go through QString::fromUtf8; a
// Latin-1 conversion would garble the Turkish letters. The limits and defaults it quotes are plain
// text, not derived from the option code, so a change there has to be repeated here.
const char* usageText =
    "Kullanım:\n"
    "  karvelo-atlas build ÇIKTI.mdb --places YERLER.csv --sheets KLASÖR\n"
    "                [--encoding utf-8|windows-1254] [--city AD] [--cover RESİM]\n"
    "  karvelo-atlas build ÇIKTI.mdb --places YERLER.csv --map TARAMA --rows S --columns K\n"
    "                [--first-sheet N] [--sheet-size GxY] [--encoding utf-8|windows-1254]\n"
    "                [--city AD] [--cover RESİM]\n"
    "  karvelo-atlas build ÇIKTI.mdb --osm ÖZET [--bbox BATI,GÜNEY,DOĞU,KUZEY] [--scale N]\n"
    "                [--city AD] [--cover RESİM]\n"
    "  karvelo-atlas export (ATLAS.mdb | --server BAĞLANTI) KLASÖR [--geojson]\n"
    "  karvelo-atlas check (ATLAS.mdb | --server BAĞLANTI)\n"
    "  karvelo-atlas sample ÇIKTI.mdb [--places N] [--seed S] [--password-from-settings]\n"
    "  karvelo-atlas import KAYNAK.mdb HEDEF\n"
    "  karvelo-atlas import KAYNAK --server BAĞLANTI\n"
    "  karvelo-atlas import --server BAĞLANTI HEDEF\n"
    "\n"
    "build   Yer listesinden ve pafta resimlerinden yeni bir atlas yazar; var olan bir dosyanın üzerine\n"
    "        yazmaz. Önce bir rapor verir: hata varsa hiçbir şey yazılmaz.\n"
    "        --places     name ve sheet (isteğe bağlı number, x, y) sütunlu CSV; Türkçe başlıklar da\n"
    "                     olur: ad, pafta, numara; UTF-8 ya da Windows-1254. x, y yerin noktasıdır:\n"
    "                     --sheets ile pafta resminin, --map ile taramanın pikseli (sol üstten); --map\n"
    "                     ile pafta noktadan bulunur, sheet sütunu verilmeyebilir\n"
    "        --encoding   utf-8 | windows-1254 (verilmezse kendiliğinden anlaşılır)\n"
    "        --sheets     pafta numarasıyla adlandırılmış resimlerin klasörü (905.jpg, 1500.bmp …) ya da\n"
    "                     bir dışa aktarım klasörü; içindeki tiles klasörü aynı adlarla mozaik resimlerini\n"
    "                     verir (verilmeyenler paftadan yapılır)\n"
    "        --map        tek büyük tarama; --rows satıra ve --columns sütuna bölünür, sol üst pafta\n"
    "                     --first-sheet (101), sağındaki bir fazlası, altındaki 100 fazlası olur\n"
    "        --sheet-size bir paftanın en büyük boyutu (1000x680: yatay A4'e 96 piksel/inçle sığar)\n"
    "        --osm        bir OpenStreetMap özeti (.osm.pbf, .osm, .osm.bz2, .osm.gz): atlasın\n"
    "                     hepsi, paftalar, yerler ve noktaları ondan yapılır\n"
    "        --bbox       özetin yalnızca bu kısmı (derece; örneğin bir semt için)\n"
    "        --scale      paftaların ölçeği 1:N (verilmezse alanın sığdığı en ayrıntılı ölçek)\n"
    "        --city       atlasın şehrinin adı\n"
    "        --cover      şehrin açılış resmi\n"
    "export  Atlasın yerlerini ve resimlerini KLASÖR'e yazar: places.csv, sheets/, tiles/ (ve\n"
    "        paftaların yeryüzündeki yeri olan atlasta extents.csv); --geojson ile places.geojson da.\n"
    "check   Atlası açar, build'in vereceği raporu (denetim karakterli, boş ya da çok uzun adlar dahil)\n"
    "        ve veritabanının kendi denetimini verir.\n"
    "sample  Örnek şehir Telmora'nın atlasını yazar (--password-from-settings eski betikler için kabul\n"
    "        edilir, bir şey değiştirmez: parola her zaman ayardan gelir).\n"
    "import  Eski Microsoft Jet (Access) biçimindeki bir atlası yeni biçime dönüştürür. --server ile\n"
    "        bir atlas dosyasını (ya da eski bir Jet dosyasını) boş bir sunucu veritabanına taşır, ya da\n"
    "        sunucudaki atlası yeni bir dosyaya alır.\n"
    "\n"
    "--server BAĞLANTI: atlas bir PostgreSQL sunucusunda; BAĞLANTI bir libpq bağlantı dizesidir\n"
    "(\"host=... dbname=...\" ya da \"service=...\") ve parola içermez. Sunucunun parolası PostgreSQL'in\n"
    "parola dosyasından (~/.pgpass), bir hizmet dosyasından ya da PGPASSWORD'dan alınır; sunucu yine de\n"
    "parola isterse parola ayarı verilir.\n"
    "\n"
    "Araçların yazdığı (build, sample, import) ve açtığı her atlas dosyasının parolası, programın\n"
    "veritabanı parolası ayarıdır (database/password; ayarlanmamışsa varsayılan parola). Parola komut\n"
    "satırından verilmez.";

// Returns the status as well as printing, so a caller can refuse its arguments with a single
// return statement. The problem comes first and the whole help text after it, both on the error
// stream; with no problem given, only the help text appears.
int usage(const QString& problem = {}) {
    if (!problem.isEmpty())
        Terminal::err(problem);
    Terminal::err(QString::fromUtf8(usageText));
    return exitUsage;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Divides by 1048576, that is 1024 × 1024, so 1572864 bytes become 1.5 before formatting.
QString megabytes(qint64 bytes) {
    return turkishNumber(bytes / 1048576.0, 1) + QStringLiteral(" MB");
}

// Reads the clock without stopping it, so the time covers everything since the caller's start(),
// including the preparation before a write.
QString seconds(const QElapsedTimer& clock) {
    return turkishNumber(clock.elapsed() / 1000.0, 1) + QStringLiteral(" sn");
}

QString sizeText(QSize size) {
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

// Tells a failed conversion apart from a real 0, which toInt alone returns for both. Text such as
// "12a", an empty word or a number too large for an int gives nullopt.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Runs a piece of work with progress, turning its ends into messages and exit statuses.
template <typename Work> int guarded(Terminal& terminal, const Work& work) {
    // Work must return an int status, which passes through unchanged. The handler for
    // std::exception has to stay last, because it would take any more specific exception derived
    // from that class before its own handler saw it. Each handler ends the progress display before
    // it prints its message.
    try {
        return work();
    } catch (const atlas::Cancelled&) {
        terminal.endProgress();
        Terminal::err(QStringLiteral("İptal edildi; hiçbir şey yazılmadı."));
        // Cancelling has its own status, so a script can tell it from a failure; the other three
        // handlers fall through to the shared return below.
        return exitCancelled;
    } catch (const atlas::Failure& e) {
        terminal.endProgress();
        Terminal::err(e.message() + QStringLiteral("\nHiçbir şey yazılmadı."));
    } catch (const mapdb::DbError& e) {
        terminal.endProgress();
        // Database messages may separate their lines with CR LF; the terminal gets plain line
        // feeds. The replacement works on a copy of the message.
        Terminal::err(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } catch (const std::exception&) {
        terminal.endProgress();
        Terminal::err(QStringLiteral("Beklenmeyen bir hata oluştu; hiçbir şey yazılmadı."));
    }
    return exitFailure;
}

// Work that took less than a millisecond is reported as 0 instead of being divided by zero. The
// 1000.0 keeps the division in floating point: 90 sheets in 4500 ms give 20.0 a second.
QString perSecond(qint64 count, qint64 ms) {
    return turkishNumber(ms > 0 ? count * 1000.0 / ms : 0.0, 1);
}

// Builds as every input does: the report first (nothing written if it holds an error), then the atlas,
// then its summary, whose lines of the input's own tell says, and the count of warnings.
int runBuild(const atlas::BuildOptions& options,
             const std::function<void(const atlas::BuildSummary&)>& tellSummary) {
    // Declared outside the guarded work because the handlers in guarded still need it after an
    // exception has unwound the lambda.
    Terminal terminal;
    QElapsedTimer clock;
    clock.start();
    // The same callback serves both stages, prepare and write, and each is followed by endProgress
    // before ordinary lines are printed.
    const auto progress = [&](const QString& stage, qint64 done, qint64 total) {
        terminal.progress(stage, done, total);
    };
    return guarded(terminal, [&] {
        atlas::AtlasBuild build(options);
        // A reference, not a copy: it is read again after write for the count of warnings, so
        // build has to stay alive until the end of the lambda.
        const atlas::Report& report = build.prepare(progress);
        terminal.endProgress();
        Terminal::printReport(report);
        if (report.hasErrors()) {
            Terminal::err(QStringLiteral("Atlas yazılmadı: raporda %1 hata var.")
                              .arg(turkishNumber(report.errorCount())));
            // An ordinary return, not an exception: the report has already told the user what is
            // wrong, so guarded adds no message of its own.
            return exitFailure;
        }
        const atlas::BuildSummary s = build.write(progress);
        terminal.endProgress();
        // All three texts go into one arg call, which replaces the markers in a single pass. With
        // chained calls a file name containing "%2" would be taken for a marker.
        Terminal::out(QStringLiteral("Atlas yazıldı: %1 (%2, %3)")
                          .arg(native(options.output), megabytes(s.bytes), seconds(clock)));
        // Reached only after write has returned, so the callback can rely on a finished summary.
        tellSummary(s);
        if (report.warningCount() > 0)
            Terminal::out(
                QStringLiteral("  Uyarılar: %1 (yukarıda)").arg(turkishNumber(report.warningCount())));
        return 0;
    });
}

// Takes the options by value because it adds the stop callback to them. gridOptions stands for the
// four options that cut up a scan; the caller works it out, since the options alone do not show
// whether a first sheet or a sheet size was typed or is the default.
int buildFromExtract(atlas::BuildOptions options, bool gridOptions) {
    if (gridOptions || !options.places.isEmpty() || !options.sheetsFolder.isEmpty() ||
        !options.scan.isEmpty())
        return usage(
            QStringLiteral("--osm ile --places, --sheets, --map, --rows, --columns, --first-sheet ve "
                           "--sheet-size verilmez: atlasın hepsi özetten yapılır."));
    // Lets the build ask whether the user has interrupted it. main calls catchInterrupt before any
    // build starts, so an interrupt is already being watched for by then.
    options.stopRequested = [] { return Terminal::interrupted(); };
    return runBuild(options, [&](const atlas::BuildSummary& s) {
        // Groups the digits in threes from the right. For 1000000 the first dot goes in at 4,
        // giving "1000.000", and the next at 1, giving "1.000.000". Working leftwards keeps the
        // remaining positions valid, and the test at > 0 keeps a dot from landing in front of a
        // three-digit number.
        QString scale = QString::number(s.scale);
        for (qsizetype at = scale.size() - 3; at > 0; at -= 3)
            scale.insert(at, u'.');
        QString sheets =
            QStringLiteral("  Paftalar: %1, özetten: %2 × %3 pafta, 1:%4 ölçeğinde%5, her biri %6 "
                           "piksel, genel bakış (1500) %7 piksel")
                .arg(turkishNumber(s.sheets))
                .arg(s.rows)
                .arg(s.columns)
                .arg(scale,
                     s.scaleChosen ? QStringLiteral(" (alanın sığdığı en ayrıntılı ölçek)") : QString(),
                     sizeText(s.sheetSize), sizeText(s.overviewSize));
        if (s.blankSheets > 0)
            sheets += QStringLiteral("; üzerinde hiçbir şey olmayan %1 pafta atlandı")
                          .arg(turkishNumber(s.blankSheets));
        Terminal::out(sheets);
        Terminal::out(QStringLiteral("  Yerler: %1 (1'den sırayla numaralandı), hepsi noktasıyla")
                          .arg(turkishNumber(s.places)));
        // Stays empty where the figure cannot be had, and then the last marker of the line below
        // simply disappears.
        QString reader;
#ifdef Q_OS_UNIX
        // The largest child's peak: the extract's reader, which holds the extract while it draws.
        if (rusage usage{}; ::getrusage(RUSAGE_CHILDREN, &usage) == 0 && usage.ru_maxrss > 0)
            reader = QStringLiteral("; okuyucunun en çok belleği %1")
                         .arg(megabytes(qint64(usage.ru_maxrss) * 1024));
#endif
        Terminal::out(
            QStringLiteral("  Özet: %1 düğüm, %2 yol; okuma %3 sn, çizim %4 sn (saniyede %5 pafta)%6")
                .arg(turkishNumber(s.nodes), turkishNumber(s.ways), turkishNumber(s.readMs / 1000.0, 1),
                     turkishNumber(s.drawMs / 1000.0, 1), perSecond(s.sheets, s.drawMs), reader));
        // Printed only when something was left out, like the blank sheets above, so an ordinary
        // build has no line about zero ways.
        if (s.waysMissingNodes > 0)
            Terminal::out(QStringLiteral("  Düğümü eksik olduğu için atlanan yollar: %1")
                              .arg(turkishNumber(s.waysMissingNodes)));
        Terminal::out(QStringLiteral("  Şehir: %1, %2")
                          .arg(s.city.isEmpty() ? QStringLiteral("(adsız)") : s.city,
                               s.defaultCover ? QStringLiteral("açılış resmi şehrin ortasındaki pafta")
                                              : QStringLiteral("açılış resmiyle")));
        // Printed after each successful build from an extract: the ODbL asks that the source of
        // the data be credited.
        Terminal::out(QStringLiteral("  Harita verisi: © OpenStreetMap katkıda bulunanlar (ODbL)"));
    });
}

int build(const QStringList& args) {
    atlas::BuildOptions options;
    try {
        // Read before any argument is looked at, so an unreadable password setting ends the
        // command with exitFailure even when the arguments are wrong too. This call lies outside
        // guarded and therefore needs its own handler.
        options.password = mapdb::PasswordSetting::read();
    } catch (const mapdb::DbError& e) {
        Terminal::err(e.message());
        return exitFailure;
    }
    QStringList positional;
    // Record that the option was typed. Rows and columns can be tested by their value, but the
    // first sheet and the sheet size have usable defaults, so their values do not tell whether the
    // user gave them.
    bool firstSheetGiven = false, sheetSizeGiven = false;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        // Words without a leading "--" are collected wherever they stand, so the output file may
        // come before, between or after the options.
        if (!a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        // Every build option takes a value, so this test comes before the name is looked at. An
        // unknown option standing last is therefore reported as lacking a value, not as unknown.
        if (k + 1 >= args.size())
            return usage(QStringLiteral("%1 bir değer ister.").arg(a));
        // Moves k past the value so that the loop does not read it again as a word of its own. The
        // next word is taken whatever it looks like, and an option given twice keeps its last
        // value.
        const QString value = args[++k];
        if (a == QLatin1String("--places")) {
            options.places = value;
        } else if (a == QLatin1String("--sheets")) {
            options.sheetsFolder = value;
        } else if (a == QLatin1String("--map")) {
            options.scan = value;
        } else if (a == QLatin1String("--osm")) {
            options.osm = value;
        } else if (a == QLatin1String("--bbox")) {
            // The comma only separates the four numbers, so decimals need a point:
            // "26.9,37.5,27.4,38" has four parts, while "26,9,37,5,27,4,38,0" has eight and is
            // refused.
            const QStringList parts = value.split(u',');
            std::array<double, 4> box{};
            bool ok = parts.size() == 4;
            // ok is part of the loop condition, so the first part that is not a number ends the
            // loop and a later good one cannot hide it.
            for (int p = 0; ok && p < 4; ++p)
                box[p] = parts[p].trimmed().toDouble(&ok);
            if (!ok)
                return usage(
                    QStringLiteral("--bbox dört sayı ister: BATI,GÜNEY,DOĞU,KUZEY (derece, nokta ile)."));
            // Four readable numbers may still make no usable area; bboxProblem returns the reason
            // as text, or nothing when it has no objection.
            if (const auto why = atlas::bboxProblem(box))
                return usage(*why);
            options.bbox = box;
        } else if (a == QLatin1String("--scale")) {
            // The lower limit also keeps 0 out, so a scale that was given always counts as given
            // in the later test for options that need --osm.
            const auto number = wholeNumber(value);
            if (!number || *number < 100 || *number > 100'000'000)
                return usage(
                    QStringLiteral("--scale 100 ile 100.000.000 arasında bir tam sayı ister: %1").arg(value));
            options.scale = *number;
        } else if (a == QLatin1String("--city")) {
            options.city = value;
        } else if (a == QLatin1String("--cover")) {
            options.cover = value;
        } else if (a == QLatin1String("--encoding")) {
            // An unknown name is refused here instead of falling back to detection, which is what
            // happens when the option is left out.
            const auto encoding = atlas::encodingNamed(value);
            if (!encoding)
                return usage(QStringLiteral("--encoding utf-8 ya da windows-1254 olmalı."));
            options.encoding = *encoding;
        } else if (a == QLatin1String("--rows") || a == QLatin1String("--columns") ||
                   a == QLatin1String("--first-sheet")) {
            // The three options share the number check; their ranges are not checked here. Rows
            // and columns are tested after the loop, when it is known whether a scan was given at
            // all.
            const auto number = wholeNumber(value);
            if (!number)
                return usage(QStringLiteral("%1 bir tam sayı ister: %2").arg(a, value));
            if (a == QLatin1String("--rows"))
                options.rows = *number;
            else if (a == QLatin1String("--columns"))
                options.columns = *number;
            else {
                options.firstSheet = *number;
                firstSheetGiven = true;
            }
        } else if (a == QLatin1String("--sheet-size")) {
            // Accepts x, X or × with spaces around it, so "1000 × 680" becomes QSize(1000, 680).
            // At most five digits a side means the conversions below cannot overflow an int. Being
            // static, the pattern is built once.
            static const QRegularExpression size(QStringLiteral("^(\\d{1,5})\\s*[xX×]\\s*(\\d{1,5})$"));
            const auto m = size.match(value.trimmed());
            if (!m.hasMatch())
                return usage(
                    QStringLiteral("--sheet-size GENİŞLİKxYÜKSEKLİK biçiminde olmalı, örneğin 1000x680."));
            options.largestSheet = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            sheetSizeGiven = true;
        } else {
            return usage(QStringLiteral("Bilinmeyen seçenek: %1").arg(a));
        }
    }
    // Refuses a missing output as well as a second one, which is often the rest of a path with
    // spaces that was not quoted.
    if (positional.size() != 1)
        return usage(QStringLiteral("build tek bir ÇIKTI dosyası ister."));
    options.output = positional.front();
    // Comes before the checks on places and sheets, because an extract supplies all of these
    // itself and would fail them.
    if (!options.osm.isEmpty())
        return buildFromExtract(std::move(options),
                                firstSheetGiven || sheetSizeGiven || options.rows || options.columns);
    if (options.bbox || options.scale)
        return usage(QStringLiteral("--bbox ve --scale yalnızca --osm ile geçerli."));
    if (options.places.isEmpty())
        return usage(QStringLiteral("--places gerekli."));
    // The two are equal when both are missing or both are given, so this one comparison refuses
    // both cases.
    if (options.sheetsFolder.isEmpty() == options.scan.isEmpty())
        return usage(QStringLiteral("Ya --sheets ya da --map verilmeli (ikisi birden değil)."));
    // Without a scan there is nothing to cut, so these options are refused instead of being
    // silently ignored.
    if (options.scan.isEmpty() && (options.rows || options.columns || firstSheetGiven || sheetSizeGiven))
        return usage(
            QStringLiteral("--rows, --columns, --first-sheet ve --sheet-size yalnızca --map ile geçerli."));
    // Covers counts that were left out as well as zero and negative ones, so every build from a
    // scan has at least one row and one column.
    if (!options.scan.isEmpty() && (options.rows <= 0 || options.columns <= 0))
        return usage(QStringLiteral("--map ile --rows ve --columns (en az 1) gerekli."));

    // The options are captured by reference; runBuild calls this before it returns, while they
    // still exist.
    return runBuild(options, [&](const atlas::BuildSummary& s) {
        QString sheets = QStringLiteral("  Paftalar: %1").arg(turkishNumber(s.sheets));
        if (!options.scan.isEmpty())
            sheets +=
                QStringLiteral(", taramadan: %1 × %2 pafta, her biri %3 piksel, genel bakış (1500) %4 piksel")
                    .arg(options.rows)
                    .arg(options.columns)
                    .arg(sizeText(s.sheetSize), sizeText(s.overviewSize));
        else {
            sheets += QStringLiteral(", klasörden");
            QStringList notes;
            if (s.converted > 0)
                notes << QStringLiteral("%1 resim JPEG'e dönüştürüldü").arg(turkishNumber(s.converted));
            // This note is always added, so the brackets below are never empty. With 3 converted
            // pictures and no tiles given they hold two notes joined by a comma.
            notes
                << (s.tilesGiven > 0
                        ? QStringLiteral("%1 mozaik resmi tiles klasöründen").arg(turkishNumber(s.tilesGiven))
                        : QStringLiteral("mozaik resimleri paftalardan yapıldı"));
            sheets += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
        }
        Terminal::out(sheets);
        Terminal::out(QStringLiteral("  Yerler: %1 (%2; %3)")
                          .arg(turkishNumber(s.places),
                               s.numbered ? QStringLiteral("numaralar listeden")
                                          : QStringLiteral("1'den sırayla numaralandı"),
                               atlas::encodingName(s.encoding)));
        if (s.points > 0)
            Terminal::out(QStringLiteral("  Noktası olan yerler: %1").arg(turkishNumber(s.points)));
        // The line appears when either option was given, so a cover without a name still shows the
        // city, as unnamed if the summary has no name for it.
        if (!options.city.isEmpty() || !options.cover.isEmpty())
            Terminal::out(
                QStringLiteral("  Şehir: %1%2")
                    .arg(s.city.isEmpty() ? QStringLiteral("(adsız)") : s.city,
                         options.cover.isEmpty() ? QString() : QStringLiteral(", açılış resmiyle")));
    });
}

// The atlas a command reads: a file, or (after --server) the server a connection string names.
struct AtlasArgument {
    QString path;
    // Decides which of the two texts counts; the other stays empty. A flag of its own keeps an
    // empty connection string on the server path instead of having it taken for a file.
    bool onServer = false;
    QString server;
};

// Each kind of atlas has its own password setting, and only the one needed is read. Reading or
// opening can throw, so callers run this inside guarded. The caller owns the database, which
// closes when the pointer goes out of scope.
std::unique_ptr<mapdb::Database> openAtlas(const AtlasArgument& atlas) {
    if (atlas.onServer)
        return mapdb::Database::OpenServer(atlas.server, mapdb::ServerPasswordSetting::read(), true);
    const QString password = mapdb::PasswordSetting::read();
    return mapdb::Database::OpenDatabase(atlas.path, false, true,
                                         mapdb::PasswordSetting::connectString(password));
}

// The atlas at the front of args ("ATLAS" or "--server CONNINFO") and the words after it; nothing when
// the words do not start so.
std::optional<std::pair<AtlasArgument, QStringList>> atlasArgument(const QStringList& args) {
    // Needs the connection string too: a lone "--server" fails here, then fails the next test for
    // its dash, and ends as nullopt. From "--server", "dbname=x", "out" the words left over are
    // just "out".
    if (args.size() >= 2 && args[0] == QLatin1String("--server"))
        return std::pair{AtlasArgument{{}, true, args[1]}, args.mid(2)};
    // A leading dash marks an option, so a mistyped one is not opened as a file. A file whose name
    // really starts with a dash can be given as "./-name.mdb".
    if (!args.isEmpty() && !args[0].startsWith(u'-'))
        return std::pair{AtlasArgument{args[0], false, {}}, args.mid(1)};
    return std::nullopt;
}

// Takes its own copy of the arguments because --geojson is removed from them. With it gone first,
// the option may stand anywhere, even before the atlas, and the rest is read by position.
int exportCommand(QStringList args) {
    const bool geojson = args.removeAll(QStringLiteral("--geojson")) > 0;
    const auto atlasArg = atlasArgument(args);
    // The order matters: the pair is read only once it exists, and its first word only once there
    // is exactly one. A folder starting with a dash is refused, so an unknown option does not
    // become a folder name.
    if (!atlasArg || atlasArg->second.size() != 1 || atlasArg->second[0].startsWith(u'-'))
        return usage(QStringLiteral("export bir ATLAS (ya da --server BAĞLANTI) ve bir KLASÖR ister."));
    const QString folder = atlasArg->second[0];
    Terminal terminal;
    QElapsedTimer clock;
    clock.start();
    return guarded(terminal, [&] {
        auto db = openAtlas(atlasArg->first);
        // Filled by exportAtlas while it runs. Records that could not be exported are collected
        // here as errors instead of ending the export, so the summary is still printed afterwards.
        atlas::Report notes;
        const atlas::ExportSummary s = atlas::exportAtlas(
            *db, folder, notes,
            [&](const QString& stage, qint64 done, qint64 total) { terminal.progress(stage, done, total); },
            geojson);
        terminal.endProgress();
        if (!notes.findings().isEmpty())
            Terminal::printReport(notes);
        Terminal::out(QStringLiteral("Dışa aktarıldı: %1 (%2)").arg(native(folder), seconds(clock)));
        Terminal::out(QStringLiteral("  %1: %2 yer; %3: %4 pafta; %5: %6 mozaik resmi")
                          .arg(QLatin1String(atlas::exportPlacesFile), turkishNumber(s.places),
                               QLatin1String(atlas::exportSheetsFolder), turkishNumber(s.sheets),
                               QLatin1String(atlas::exportTilesFolder), turkishNumber(s.tiles)));
        if (s.extents > 0)
            Terminal::out(QStringLiteral("  %1: %2 paftanın yeryüzündeki yeri")
                              .arg(QLatin1String(atlas::exportExtentsFile), turkishNumber(s.extents)));
        if (geojson)
            Terminal::out(QStringLiteral("  %1: %2 yer (WGS 84)")
                              .arg(QLatin1String(atlas::exportGeoJsonFile), turkishNumber(s.geoPlaces)));
        // What could not be written is missing from the folder: a rebuild from it would lack it.
        if (notes.hasErrors()) {
            Terminal::err(QStringLiteral("Dışa aktarım eksik: %1 kayıt aktarılamadı (yukarıda).")
                              .arg(turkishNumber(notes.errorCount())));
            // The files already written stay in the folder; the status tells a script that the
            // export is incomplete.
            return exitFailure;
        }
        return 0;
    });
}

int checkCommand(const QStringList& args) {
    // Nothing may follow the atlas, so the leftover words must be empty.
    const auto atlasArg = atlasArgument(args);
    if (!atlasArg || !atlasArg->second.isEmpty())
        return usage(QStringLiteral("check bir ATLAS (ya da --server BAĞLANTI) ister."));
    Terminal terminal;
    return guarded(terminal, [&] {
        auto db = openAtlas(atlasArg->first);
        const atlas::Report report =
            atlas::checkAtlas(*db, [&](const QString& stage, qint64 done, qint64 total) {
                terminal.progress(stage, done, total);
            });
        terminal.endProgress();
        Terminal::printReport(report);
        Terminal::out(report.hasErrors() ? QStringLiteral("Atlasta hata var.")
                                         : QStringLiteral("Atlas sağlam."));
        // Only errors change the status: an atlas with nothing but warnings is printed with them
        // and still returns 0.
        return report.hasErrors() ? exitFailure : 0;
    });
}

} // namespace

int main(int argc, char** argv) {
    // Read from argv directly because the kind of application to create depends on it, and
    // QCoreApplication::arguments() needs an application first.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The sample draws its names with Qt's fonts: a GUI application, but never a display. The other
    // commands only read, scale and write pictures, which needs no GUI application.
    std::unique_ptr<QCoreApplication> app;
    if (command == QLatin1String("sample")) {
        // Has to happen before QGuiApplication is constructed, as that is when Qt loads its
        // platform plugin. A platform the user has already chosen is kept; an empty value counts
        // as none.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // A QSettings made without arguments finds its place by these two names, so they are set
    // before any command runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Mirsolvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvelo"));

    // Drops the program's name and the command. With fewer than two words mid gives an empty list,
    // so this line needs no check of its own.
    const QStringList rest = QCoreApplication::arguments().mid(2);
    if (command.isEmpty())
        return usage();
    if (command == QLatin1String("sample"))
        return karvelo::tools::runSample(QStringLiteral("karvelo-atlas sample"), rest);
    if (command == QLatin1String("import"))
        return karvelo::tools::runImport(QStringLiteral("karvelo-atlas import"), rest);
    if (command == QLatin1String("--version")) {
        // KARVELO_VERSION must be a string literal, since it is joined to the text before it at
        // compile time.
        Terminal::out(QStringLiteral("karvelo-atlas (Karvelo) " KARVELO_VERSION));
        return 0;
    }
    if (command == QLatin1String("help") || command == QLatin1String("--help") ||
        command == QLatin1String("-h")) {
        // Help that was asked for goes to standard output with status 0, unlike usage, which
        // writes to the error stream and returns exitUsage.
        Terminal::out(QString::fromUtf8(usageText));
        return 0;
    }
    // Once this test is passed only three commands remain, which is why the last line can run
    // check without comparing the name. A new command handled below has to be added here too.
    if (command != QLatin1String("build") && command != QLatin1String("export") &&
        command != QLatin1String("check"))
        return usage(QStringLiteral("Bilinmeyen komut: %1").arg(command));
    // Placed after the other commands have returned, so only build, export and check run with this
    // handling installed.
    Terminal::catchInterrupt();
    if (command == QLatin1String("build"))
        return build(rest);
    if (command == QLatin1String("export"))
        return exportCommand(rest);
    return checkCommand(rest);
}
