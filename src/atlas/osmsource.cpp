/*
 * Runs the reader program on an OpenStreetMap extract and turns the frames it sends back into a
 * checked OsmPlan. readOsm works out the arguments and the limits, then passes each piece of
 * output to a Session, which cuts it into frames and fills the plan. The frames must come in a
 * fixed order: the plan, its sheets, the count of places, the places, the drawn pictures if asked
 * for, and the end. Anything out of order, out of range or repeated stops the reading with a
 * Failure. The plan is returned only when the end frame came and the program also exited cleanly.
 */
#include "atlas/osmsource.h"

#include "jetimport/importerror.h"
#include "jetimport/readerprocess.h"
#include "jetimport/readerprotocol.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cmath>

namespace karvelo::atlas {

namespace protocol = jetimport::protocol;

namespace {

// Sixty-four bits wide, because the limits below outgrow an int: sixteen workers at 160 MiB come
// to 2560 MiB.
constexpr qint64 mebibyte = 1 << 20;

[[noreturn]] void garbled() {
    throw Failure(QStringLiteral("Özeti okuyan programdan anlaşılmayan veri geldi."));
}

// These three test the exact type instead of converting. QVariant would quietly turn the text "12"
// into 12, and something unconvertible into 0.
bool isWhole(const QVariant& v) {
    return v.typeId() == QMetaType::LongLong;
}
// Whole numbers are refused here, and so are infinities and NaN, which would upset the later
// comparisons.
bool isReal(const QVariant& v) {
    return v.typeId() == QMetaType::Double && std::isfinite(v.toDouble());
}
bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

// The state of one reading. It keeps references to the plan, the progress and the sink, so all
// three must outlive it.
class Session {
public:
    Session(OsmPlan& plan, bool drawing, const Progress& progress,
            const std::function<void(std::int64_t, const QByteArray&)>& drawn)
        : m_plan(plan), m_drawing(drawing), m_progress(progress), m_drawn(drawn),
          // A sheet's JPEG is far below this; a place's frame too.
          m_frames(64 * mebibyte) {}

    // Pieces arrive cut at any byte, so one call may complete no frame or several; the rest waits
    // in m_frames for the next call. Once the end or a failure has been taken, a further whole
    // frame is refused.
    void take(const QByteArray& bytes) {
        m_frames.append(bytes);
        protocol::Frame type;
        QByteArray payload;
        for (;;) {
            const auto result = m_frames.next(type, payload);
            if (result == protocol::FrameReader::Result::NeedMore)
                return;
            if (result == protocol::FrameReader::Result::Refused || m_ended || m_failure)
                garbled();
            handle(type, payload);
        }
    }

    bool ended() const { return m_ended; }
    const std::optional<QString>& failure() const { return m_failure; }

private:
    void handle(protocol::Frame type, const QByteArray& payload) {
        // The end and a failure are taken before decodeValues, since the first has no payload and
        // the second has its own encoding.
        if (type == protocol::Frame::End) {
            // The end counts only if the declared number of places came and, when drawing, every
            // sheet was drawn. Comparing counts is enough for the sheets: sheet() admits known
            // numbers only, and each just once.
            if (!payload.isEmpty() || m_placesDeclared < 0 || m_plan.places.size() != m_placesDeclared ||
                (m_drawing && m_sheetsDrawn.size() != m_plan.sheets.size()))
                garbled();
            m_ended = true;
            return;
        }
        if (type == protocol::Frame::Failure) {
            const auto reported = protocol::decodeFailure(payload);
            if (!reported)
                garbled();
            // Running out of memory gets a message of its own; other text from the reader is cut
            // to 1000 characters. The failure is only stored here, and readOsm throws it once the
            // process has finished.
            m_failure = reported->first == protocol::outOfMemory
                            ? QStringLiteral("Özet okunurken bellek sınırı aşıldı; okuma durduruldu.")
                            : reported->second.left(1000);
            return;
        }
        const auto values = protocol::decodeValues(payload);
        if (!values)
            garbled();
        const QVariantList& v = *values;
        switch (type) {
        case protocol::Frame::Info:
            return info(v);
        case protocol::Frame::Place:
            return place(v);
        case protocol::Frame::Sheet:
            return sheet(v);
        default:
            garbled();
        }
    }

    void info(const QVariantList& v) {
        if (v.isEmpty() || !isText(v[0]))
            garbled();
        const QString what = v[0].toString();
        if (what == QLatin1String("plan")) {
            // One plan only: its name and ten whole numbers.
            if (m_planned || v.size() != 11 || !std::all_of(v.begin() + 1, v.end(), isWhole))
                garbled();
            m_planned = true;
            m_plan.scale = int(v[1].toLongLong());
            m_plan.scaleChosen = v[2].toLongLong() != 0;
            m_plan.rows = int(v[3].toLongLong());
            m_plan.columns = int(v[4].toLongLong());
            m_plan.nodes = v[5].toLongLong();
            m_plan.ways = v[6].toLongLong();
            m_plan.relations = v[7].toLongLong();
            m_plan.waysMissingNodes = v[8].toLongLong();
            m_plan.blankSheets = int(v[9].toLongLong());
            // The reader's count leaves out one sheet, so 12 declared means 13 sheet messages to
            // come. The largest total is 14 rows of 99 columns plus one, 1387.
            m_sheetsDeclared = v[10].toLongLong() + 1;
            if (m_plan.scale <= 0 || m_plan.rows < 1 || m_plan.rows > 14 || m_plan.columns < 1 ||
                m_plan.columns > 99 || m_sheetsDeclared < 1 || m_sheetsDeclared > 14 * 99 + 1)
                garbled();
        } else if (what == QLatin1String("sheet")) {
            // Sheets come after the plan and before the count of places. That count closes the
            // list, so the sheets stay fixed while places and pictures refer to them.
            if (!m_planned || m_placesDeclared >= 0 || v.size() != 8 || !isWhole(v[1]) || !isReal(v[2]) ||
                !isReal(v[3]) || !isReal(v[4]) || !isReal(v[5]) || !isWhole(v[6]) || !isWhole(v[7]))
                garbled();
            OsmSheet s{v[1].toLongLong(), v[2].toDouble(),        v[3].toDouble(),       v[4].toDouble(),
                       v[5].toDouble(),   int(v[6].toLongLong()), int(v[7].toLongLong())};
            const bool overview = s.number == 1500;
            // Ordinary numbers run from 101 to 1499 and never end in 00: 101 and 1499 pass, 200
            // does not. The overview alone has 1500.
            const bool numbered = overview || (s.number >= 101 && s.number <= 1499 && s.number % 100 >= 1);
            // Written as a negated less-than, so an extent with no width or height is refused too.
            if (!numbered || m_numbers.contains(s.number) || s.width < 1 || s.width > 1000 || s.height < 1 ||
                s.height > 680 || !(s.minX < s.maxX) || !(s.minY < s.maxY) ||
                m_plan.sheets.size() >= m_sheetsDeclared)
                garbled();
            m_numbers.insert(s.number);
            m_plan.sheets.append(s);
        } else if (what == QLatin1String("places")) {
            // Accepted only when every declared sheet has arrived, and only once. A count of 0 is
            // valid.
            if (!m_planned || m_plan.sheets.size() != m_sheetsDeclared || m_placesDeclared >= 0 ||
                v.size() != 2 || !isWhole(v[1]) || v[1].toLongLong() < 0 || v[1].toLongLong() > 50'000'000)
                garbled();
            m_placesDeclared = v[1].toLongLong();
            step(m_progress, QStringLiteral("Özet okundu"), 1, 1);
        } else {
            garbled();
        }
    }

    // The pointer leads into the plan's own list and holds only while no sheet is added.
    const OsmSheet* sheetNumbered(std::int64_t number) const {
        for (const OsmSheet& s : m_plan.sheets)
            if (s.number == number)
                return &s;
        return nullptr;
    }

    void place(const QVariantList& v) {
        if (m_placesDeclared < 0 || m_plan.places.size() >= m_placesDeclared || v.size() != 6 ||
            !isText(v[0]) || !isWhole(v[1]) || !isWhole(v[2]) || !isWhole(v[3]) || !isText(v[4]) ||
            !isWhole(v[5]))
            garbled();
        // The narrowing to int can hide a wrong value: 4294967301 would become 5. The check below
        // therefore compares x and y with the numbers as they were sent.
        OsmPlace p{v[0].toString(),        v[1].toLongLong(), int(v[2].toLongLong()),
                   int(v[3].toLongLong()), v[4].toString(),   int(v[5].toLongLong())};
        const OsmSheet* s = sheetNumbered(p.sheet);
        // A place must lie on an ordinary sheet, not the overview, and inside its picture: with a
        // width of 1000, x runs from 0 to 999.
        if (!s || p.sheet == 1500 || p.x < 0 || p.y < 0 || p.x >= s->width || p.y >= s->height ||
            p.kind < 0 || p.kind > 3 || v[2].toLongLong() != p.x || v[3].toLongLong() != p.y)
            garbled();
        m_plan.places.append(std::move(p));
    }

    void sheet(const QVariantList& v) {
        // Pictures are taken only when drawing was asked for and after the last place. They may
        // come in any order of sheets.
        if (!m_drawing || m_placesDeclared < 0 || m_plan.places.size() != m_placesDeclared || v.size() != 2 ||
            !isWhole(v[0]) || v[1].typeId() != QMetaType::QByteArray)
            garbled();
        const std::int64_t number = v[0].toLongLong();
        if (!sheetNumbered(number) || m_sheetsDrawn.contains(number))
            garbled();
        m_sheetsDrawn.insert(number);
        // Reported before the sink runs and again after it, so the first of 13 sheets gives 0 and
        // then 1 of 13.
        step(m_progress, QStringLiteral("Paftalar çiziliyor"), m_sheetsDrawn.size() - 1,
             m_plan.sheets.size());
        if (m_drawn)
            m_drawn(number, v[1].toByteArray());
        step(m_progress, QStringLiteral("Paftalar çiziliyor"), m_sheetsDrawn.size(), m_plan.sheets.size());
    }

    OsmPlan& m_plan;
    bool m_drawing;
    const Progress& m_progress;
    const std::function<void(std::int64_t, const QByteArray&)>& m_drawn;
    protocol::FrameReader m_frames;
    bool m_planned = false;
    bool m_ended = false;
    qint64 m_sheetsDeclared = 0;
    // -1 means that the count has not come yet, which sets it apart from a count of 0. The checks
    // use it to tell which stage the reading has reached.
    qint64 m_placesDeclared = -1;
    QSet<std::int64_t> m_numbers;
    QSet<std::int64_t> m_sheetsDrawn;
    std::optional<QString> m_failure;
};

// Fixed notation with a dot whatever the locale: 28.9784 becomes 28.978400. An exponent or a
// decimal comma would spoil the comma-separated list.
QString degrees(double value) {
    return QString::number(value, 'f', 6);
}

} // namespace

std::optional<QString> bboxProblem(const std::array<double, 4>& b) {
    const auto [west, south, east, north] = b;
    // Must come first: comparisons with NaN are false, so the checks below would let one through.
    if (!std::all_of(b.begin(), b.end(), [](double d) { return std::isfinite(d); }))
        return QStringLiteral("--bbox dört sayı ister: BATI,GÜNEY,DOĞU,KUZEY (derece).");
    if (west < -180 || east > 180 || south < -85.06 || north > 85.06)
        return QStringLiteral(
            "--bbox dünyanın dışında: boylamlar -180 ile 180, enlemler -85 ile 85 arasında olmalı.");
    // A box across the 180th meridian, such as 170 to -170, is refused here as well.
    if (west >= east || south >= north)
        return QStringLiteral(
            "--bbox ters: batı doğudan, güney kuzeyden küçük olmalı (BATI,GÜNEY,DOĞU,KUZEY).");
    return std::nullopt;
}

OsmPlan readOsm(const OsmRequest& request, const Progress& progress,
                const std::function<void(std::int64_t, const QByteArray&)>& drawn) {
    const QFileInfo file(request.extract);
    if (!file.isFile() || !file.isReadable())
        throw Failure(QStringLiteral("Özet dosyası açılamadı: %1").arg(request.extract));
    // The sink alone decides whether sheets are drawn; without one the reader only plans.
    const bool drawing = static_cast<bool>(drawn);
    // Past a few workers the sheets come no faster than they are stored, and each worker holds memory.
    const int jobs = request.jobs > 0 ? request.jobs : std::clamp(QThread::idealThreadCount(), 1, 16);
    QStringList args;
    if (request.bbox)
        args << QStringLiteral("--bbox")
             << QStringLiteral("%1,%2,%3,%4")
                    .arg(degrees((*request.bbox)[0]), degrees((*request.bbox)[1]),
                         degrees((*request.bbox)[2]), degrees((*request.bbox)[3]));
    if (request.scale > 0)
        args << QStringLiteral("--scale") << QString::number(request.scale);
    if (drawing)
        args << QStringLiteral("--draw") << QStringLiteral("--jobs") << QString::number(jobs);
    const bool fileIndex = file.size() > request.fileIndexAbove;
    if (fileIndex)
        args << QStringLiteral("--file-index");
    // The extract's name only: the reader never learns the password, nor anything of the atlas.
    args << QStringLiteral("--") << file.absoluteFilePath();

    // An extract grows about tenfold in memory (its node locations, its ways' points); each drawing
    // worker holds one sheet and its features.
    jetimport::ReaderLimits limits;
    // For an extract of 100 MiB drawn by 4 workers this gives 1024 + 2400 + 640 = 4064 MiB.
    limits.memoryBytes = 1024 * mebibyte + 24 * file.size() + (drawing ? jobs * 160 * mebibyte : 0);
    // The added 1 counts a started mebibyte, so even a tiny extract gets 140 seconds; 100 MiB gets
    // 2140. A day is the most.
    limits.seconds = static_cast<int>(std::min<qint64>(120 + 20 * (file.size() / mebibyte + 1), 24 * 3600));
    if (fileIndex) {
        // Sixteen bytes a node, a node at least four bytes of a compressed extract; the file is mapped,
        // so the reader's address space takes it too.
        limits.fileBytes = 4 * file.size() + 256 * mebibyte;
        limits.memoryBytes += limits.fileBytes;
    }
    // How long the reader may go without progress, never longer than the whole time allowed: 868
    // seconds for 100 MiB.
    limits.silentSeconds = std::min(limits.seconds, 60 + static_cast<int>(8 * (file.size() / mebibyte + 1)));

    OsmPlan plan;
    Session session(plan, drawing, progress, drawn);
    step(progress, QStringLiteral("Özet okunuyor"), 0, 1);
    const QString program = request.program.isEmpty()
                                ? jetimport::helperProgram(QStringLiteral("karvelo-osmread"))
                                : request.program;
    jetimport::ReaderOutcome outcome;
    try {
        // take() runs inside this call, so a Failure over garbled data, or an exception from the
        // sink, leaves through here. The catch below is for ImportError alone.
        outcome = jetimport::runReader(
            program, args, limits, [&](const QByteArray& b) { session.take(b); }, request.stopRequested);
    } catch (const jetimport::ImportError&) {
        throw Failure(QStringLiteral("Özeti okuyan program (karvelo-osmread) başlatılamadı."));
    }
    using Stop = jetimport::ReaderOutcome::Stop;
    const QString timeLimit =
        QStringLiteral("Özet %1 saniyelik süre sınırı içinde işlenemedi; durduruldu.").arg(limits.seconds);
    // The order picks the reason to report. A reader stopped from here has also been cut short, so
    // cancelling and the limits are looked at before what it said itself and before the general
    // message at the end.
    if (outcome.stop == Stop::Cancelled)
        throw Cancelled();
    if (outcome.stop == Stop::TimeLimit || outcome.cpuLimit)
        throw Failure(timeLimit);
    if (outcome.stop == Stop::Stalled)
        throw Failure(QStringLiteral("Özetin işlenmesi %1 saniyedir ilerlemiyordu; durduruldu.")
                          .arg(limits.silentSeconds));
    if (session.failure())
        throw Failure(*session.failure());
    // All three are needed: an end frame from a program that then crashed, or a clean exit without
    // one, gives no plan.
    if (outcome.ranToEnd && outcome.cleanExit && session.ended())
        return plan;
    if ((request.stopRequested && request.stopRequested()) || !outcome.ranToEnd)
        throw Cancelled();
    throw Failure(
        QStringLiteral("Özeti okuyan program yarıda kaldı (bellek sınırını aşmış ya da özetin bozuk "
                       "bir yerinde takılmış olabilir)."));
}

} // namespace karvelo::atlas
