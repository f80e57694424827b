/*
 * Loads an atlas database with simulated users and then checks that the database agrees with what
 * those users were told. The caller's thread reads a sample of places, starts one thread per desk,
 * and runs hooks and progress calls until the deadline or a stop. Each desk draws random actions,
 * times them and writes its results into a slot of its own, which the caller reads only after
 * joining that thread. Shared state is held by a shared pointer, and its mutex and condition
 * variable carry the end signal one way and the count of running desks the other. The journals are
 * then replayed into one expectation per place name and compared with the rows found.
 */
#include "desks.h"

#include "server.h"

#include "atlas/checkatlas.h"
#include "core/places/searchterms.h"
#include "core/viewer/sheetnumber.h"
#include "mapdb/database.h"
#include "mapdb/forgiving.h"
#include "mapdb/numbers.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace karvelo::bench::desks {

namespace {

using Clock = std::chrono::steady_clock;
using mapdb::DbError;
using mapdb::DbFailure;
namespace statements = mapdb::statements;

// Held as UTF-8 bytes, so a reader must decode them with fromUtf8, as act does.
const char* const letters[] = {"A", "B", "C", "Ç", "D", "E", "F", "G", "H", "I", "İ", "J", "K", "L",
                               "M", "N", "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"};

// An office's day, in parts of a thousand: mostly looking things up, a few percent changes.
struct Share {
    Action action;
    int perMille;
};
// The parts add up to exactly 1000, which pick relies on: its roll of 0 to 999 then always lands
// in one of the rows. Change one part and another has to give way.
constexpr Share dayMix[] = {{Action::Letter, 300}, {Action::Search, 340}, {Action::Sheet, 220},
                            {Action::Mosaic, 80},  {Action::Add, 30},     {Action::Rename, 15},
                            {Action::Delete, 15}};

// The message of a commit whose outcome the layer could not learn.
bool toldUncertain(const DbError& e) {
    // The case is told by a word in the message, so it depends on the layer's wording. If that
    // wording changed, such an add would be journaled as Failed, and verify would then call its
    // row wrong if it had been saved after all.
    return e.failure() == DbFailure::Lost && e.message().contains(QStringLiteral("anlaşılamadı"));
}

// A place in the sample the desks pick their names and sheets from.
struct Known {
    QString name;
    std::int32_t sheet;
};

// A place the desk added and was told so, under the name it was last told it has.
struct Own {
    std::int64_t number;
    QString name;
    std::int32_t sheet;
};

// Written by one desk's thread without a lock and read by run only after that thread is joined.
// The arrays are indexed by the Action value.
struct DeskOut {
    Journal journal;
    std::array<std::vector<double>, actionCount> ms;
    std::array<std::map<QString, long>, actionCount> errors;
};

// What the desks share with the caller; held by the threads too, so that a desk that outlives the join
// bound never touches freed memory.
struct Shared {
    // This and the fields down to deadline are set before the first desk thread starts and only
    // read afterwards, so they need no lock.
    Options opt;
    QString tag;
    std::vector<Known> sample;
    std::vector<std::int32_t> mosaicSheets; // sheets the mosaic opens around (below the overview)
    Clock::time_point start;
    Clock::time_point deadline;

    std::mutex mutex; // guards ending, running and the wake-ups below
    // Notified when the run ends and also when a desk's thread finishes, so a wake-up alone does
    // not say which of the two happened.
    std::condition_variable wake;
    bool ending = false;
    int running = 0;

    // The layer keeps closed connections for reuse in one table for the whole process; desks open and
    // close theirs one at a time.
    std::mutex openClose;

    // Atomic so that the progress call can read them without stopping the desks. A failed action
    // raises actions first and errors just after, so a reading in between may lack the newest
    // error.
    std::atomic<long> actions{0};
    std::atomic<long> errors{0};
    // Sized before the threads start and not resized while they run, because each Desk keeps a
    // reference to its element.
    std::vector<DeskOut> out;
    // A vector of bool packs its elements into shared words, so even desks writing different
    // indexes would collide without the mutex.
    std::vector<bool> finished; // guarded by mutex
};

// One simulated user. Its methods run on its own thread only, so its own members need no lock;
// what it reaches through s follows the rules given at Shared.
class Desk {
public:
    // Each desk gets a random sequence of its own that a given seed repeats: seed 1 and index 2
    // start the generator at 1000005.
    Desk(Shared& s, int index)
        : s(s), index(index), out(s.out[size_t(index)]), random(s.opt.seed * 1000003 + std::uint64_t(index)) {
    }

    void run() {
        out.journal.desk = index + 1;
        open();
        // People do not all click at the same moment: each desk starts as after a pause for thought, not in
        // one burst of fifty at once that no office makes.
        think();
        // The connection is still null here when the run ended before open could get one, and the
        // desk then does nothing more.
        while (db && !ending()) {
            const Action action = pick();
            const auto started = Clock::now();
            bool failed = false;
            try {
                // A false result means that act has already counted and journaled the failure
                // under its own word. Only an exception is counted by kind below.
                failed = !act(action);
            } catch (const DbError& e) {
                // An add can fail between BeginTrans and CommitTrans. Without this its open
                // transaction would carry over into the desk's next action.
                rollback();
                failed = true;
                const bool uncertain = action == Action::Add && toldUncertain(e);
                ++out.errors[size_t(action)]
                            [uncertain ? QStringLiteral("uncertain") : failureName(e.failure())];
                tell(action, uncertain ? Told::Outcome::Uncertain : Told::Outcome::Failed, e);
            }
            const auto ended = Clock::now();
            // Failed actions are timed as well, so the percentiles cover every attempt, including
            // long waits that ended in an error.
            out.ms[size_t(action)].push_back(
                std::chrono::duration<double, std::milli>(ended - started).count());
            // Appended as actions end, so the times never go backwards; recovery depends on that
            // order when it looks for the first success after a moment.
            out.journal.timeline.emplace_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(ended - s.start), !failed);
            ++s.actions;
            if (failed)
                ++s.errors;
            think();
        }
        const std::lock_guard lock(s.openClose);
        db.reset();
    }

private:
    bool ending() {
        const std::lock_guard lock(s.mutex);
        return s.ending;
    }

    // Waits until the time is up, the run ends, or it was told to stop, whichever comes first.
    void waitFor(std::chrono::milliseconds ms) {
        std::unique_lock lock(s.mutex);
        // The predicate sends the desk back to waiting when the wake-up only meant that another
        // desk had finished.
        s.wake.wait_until(lock, std::min(Clock::now() + ms, s.deadline), [&] { return s.ending; });
    }

    void think() {
        const auto t = s.opt.think.count();
        // With a think time of 1000 ms the pause is 500 to 3000 ms. The inner max keeps the upper
        // end from falling below the lower one, which the distribution requires.
        std::uniform_int_distribution<long long> d(t / 2, std::max<long long>(t / 2, 3 * t));
        waitFor(std::chrono::milliseconds(d(random)));
    }

    // A desk that cannot connect tries again every second until the run ends.
    void open() {
        while (!ending()) {
            try {
                // The lock lives only inside the try block, so the one-second pause after a
                // failure does not keep the other desks from opening theirs.
                const std::lock_guard lock(s.openClose);
                db = mapdb::Database::OpenServer(s.opt.conninfo, s.opt.password);
                out.journal.opened = true;
                return;
            } catch (const DbError& e) {
                // Only the first failure is kept. It stays in the journal even if a later try
                // succeeds, so opened has to be read along with it.
                if (out.journal.openFailure.isEmpty())
                    out.journal.openFailure = failureName(e.failure()) + QStringLiteral(": ") + e.message();
            }
            waitFor(std::chrono::seconds(1));
        }
    }

    // Called from inside run's catch block. A DbError let out here, for instance because the
    // connection is gone, would leave the thread function and end the whole process.
    void rollback() {
        try {
            db->Rollback();
        } catch (const DbError&) {
        }
    }

    // Walks the shares, taking each one off the roll until the rest fits. A roll of 870 goes 870,
    // 570, 230, 10 and stops at Mosaic, since 10 is below 80.
    Action pick() {
        std::uniform_int_distribution<int> d(0, 999);
        int roll = d(random);
        for (const Share& share : dayMix) {
            if (roll < share.perMille) {
                // Changes are only ever made to the desk's own places; without one it adds first.
                if ((share.action == Action::Rename || share.action == Action::Delete) && own.empty())
                    return Action::Add;
                return share.action;
            }
            roll -= share.perMille;
        }
        return Action::Letter;
    }

    // The vector must not be empty: size() - 1 would wrap round to a huge index. run gives up on
    // an empty sample before starting a desk, and the mosaic case tests its list first.
    template <typename T> const T& any(const std::vector<T>& v) {
        std::uniform_int_distribution<size_t> d(0, v.size() - 1);
        return v[d(random)];
    }

    // Copies the names and number from pending, so an action has to fill pending before the step
    // that may fail. The entries stay in the order things happened, which verify needs.
    void tell(Action action, Told::Outcome outcome, const DbError& e) {
        Told t{action, outcome, pending.name, pending.newName, pending.number, e.failure(), e.message()};
        out.journal.entries.push_back(std::move(t));
    }

    void tell(Action action, Told::Outcome outcome) {
        out.journal.entries.push_back(
            {action, outcome, pending.name, pending.newName, pending.number, std::nullopt, QString()});
    }

    // Every row's name and sheet, as the list is filled.
    static void walk(mapdb::Recordset& rs) {
        // The columns are looked up once, before the loop, so the time per row is that of reading
        // the values alone.
        const int name = rs.columnIndex(QStringLiteral("konad"));
        const int sheet = rs.columnIndex(QStringLiteral("konres"));
        std::int64_t touched = 0;
        for (int row = 0; row < rs.rowCount(); ++row)
            touched += rs.utf8View(row, name).size() + rs.integer(row, sheet);
        // A write to a volatile has to be carried out, so the compiler cannot drop the sum and
        // with it the reads being measured.
        sink = touched;
    }

    // False when the action ended without a DbError but was not done (a place gone, no number left).
    bool act(Action action) {
        // Cleared first so that a read that fails is journaled with empty names and not with those
        // of the previous action.
        pending = {};
        switch (action) {
        case Action::Letter:
            walk(*db->OpenRecordset(statements::placesByLetter(QString::fromUtf8(any(lettersList())))));
            return true;
        case Action::Search:
            search();
            return true;
        case Action::Sheet: {
            const Known& k = any(s.sample);
            const auto sheet = db->OpenRecordset(statements::sheet(k.sheet));
            // A sheet that has no row is an ordinary answer, not an error: the action counts as
            // done and the place lookup is skipped.
            if (sheet->RecordCount() == 0)
                return true;
            sink = sheet->Fields(QStringLiteral("resim")).toBytes().size();
            const auto lookup = db->OpenRecordset(statements::placeLookup(k.sheet, k.name));
            if (lookup->RecordCount() != 0)
                sink = lookup->Fields(QStringLiteral("konno")).toText().size();
            return true;
        }
        case Action::Mosaic: {
            // Without a usable sheet the action is still counted and timed, though nothing was
            // read.
            if (s.mosaicSheets.empty())
                return true;
            // The read order holds indexes into numbers, so the tiles are fetched in that order
            // and not by position. Tiles without a row are passed over.
            const auto numbers = viewer::mosaicNumbers(QString::number(any(s.mosaicSheets)));
            for (const int i : viewer::mosaicReadOrder) {
                const auto tile = db->OpenRecordset(statements::sheet(numbers[size_t(i)]));
                if (tile->RecordCount() != 0)
                    sink = tile->Fields(QStringLiteral("resim1")).toBytes().size();
            }
            return true;
        }
        case Action::Add:
            return add();
        case Action::Rename:
        case Action::Delete:
            return change(action);
        }
        return true;
    }

    // A vector because any draws from vectors. The language makes sure that a local static is
    // built once even when several desks arrive here together.
    static const std::vector<const char*>& lettersList() {
        static const std::vector<const char*> all(std::begin(letters), std::end(letters));
        return all;
    }

    void search() {
        const QStringList words = any(s.sample).name.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        std::uniform_int_distribution<qsizetype> at(0, words.size() - 1);
        const qsizetype first = at(random);
        // The bounds test comes first, so the last word of a name is searched alone. For three
        // words and first = 2, 3 < 3 is false, no coin is tossed and words[3] is not touched.
        const bool two = first + 1 < words.size() && std::bernoulli_distribution(0.5)(random);
        const QString text =
            mapdb::normalizedName(two ? words[first] + u' ' + words[first + 1] : words[first]);
        const places::SearchTerms terms = places::splitSearchTerms(text);
        const auto found = db->OpenRecordset(statements::search(terms.first, terms.second));
        walk(*found);
        if (found->rowCount() != 0)
            return;
        // As the list does when nothing matched: the forgiving search, its second stage only where a slip
        // is possible.
        namespace forgiving = mapdb::forgiving;
        // One word that allows a slip is enough for the second stage to run.
        const bool slips = forgiving::slipAllowed(forgiving::foldPlain(terms.first)) ||
                           forgiving::slipAllowed(forgiving::foldPlain(terms.second));
        // Stops at the first stage that finds rows, so one search action costs between one and
        // three statements.
        for (const int stage : {1, 2}) {
            if (stage == 2 && !slips)
                return;
            const auto similar =
                db->OpenRecordset(statements::forgivingSearch(terms.first, terms.second, stage));
            walk(*similar);
            if (similar->rowCount() != 0)
                return;
        }
    }

    bool add() {
        // Taken from an existing place, so the new row carries a sheet number the atlas already
        // uses.
        const std::int32_t sheet = any(s.sample).sheet;
        // The counter rises with every attempt, failed ones included, so no name is tried twice in
        // a run. The tag must stay last, after a blank, because verify picks out the run's rows by
        // that ending. With tag T1 the first desk's first name is built from "MASA 1 YER 1 T1".
        pending.name =
            mapdb::normalizedName(QStringLiteral("MASA %1 YER %2 %3").arg(index + 1).arg(++added).arg(s.tag));
        // Checked before BeginTrans, so a name refused here leaves no transaction open.
        mapdb::checkPlaceNameLength(pending.name);
        // The highest number and the new row in one write transaction, as the add button does it.
        db->BeginTrans();
        db->OpenRecordset(statements::placesByNumberDescending(), mapdb::RowsRead::WhenAsked);
        const std::optional<std::int64_t> next = mapdb::nextPlaceNumber(db->highestPlaceNumber());
        if (!next) {
            // This path returns without an exception, so run's catch block will not roll back for
            // it. Should the rollback itself throw, the failure is counted there by its kind and
            // not as no-number.
            db->Rollback();
            ++out.errors[size_t(Action::Add)][QStringLiteral("no-number")];
            tell(Action::Add, Told::Outcome::Failed);
            return false;
        }
        // Noted before the row is written, so that a failed or uncertain commit is journaled with
        // the number that was tried.
        pending.number = *next;
        const auto table = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
        table->AddNew();
        table->Fields(QStringLiteral("konno")).setValue(qlonglong(*next));
        table->Fields(QStringLiteral("konad")).setValue(pending.name);
        table->Fields(QStringLiteral("konres")).setValue(static_cast<double>(sheet));
        table->Update();
        // The journal entry and the desk's own list follow only once this returns. A place whose
        // commit failed or stayed uncertain thus never enters own, and no later rename or delete
        // can blur what verify expects of it.
        db->CommitTrans();
        tell(Action::Add, Told::Outcome::Done);
        own.push_back({*next, pending.name, sheet});
        return true;
    }

    // The place picked in the list: the row with its number whose name and sheet the list shows, else the
    // first row with its number.
    struct Picked {
        // Tells the row apart from others with the same number; change finds the row again by it.
        std::int64_t bookmark;
        QVariant storedNumber;
        QVariant storedName;
    };
    std::optional<Picked> picked(const Own& place) {
        const auto stored = db->OpenRecordset(statements::placeByNumber(mapdb::decimalText(place.number)));
        if (stored->RecordCount() == 0)
            return std::nullopt;
        stored->MoveFirst();
        bool found = false;
        for (; !stored->isEOF(); stored->MoveNext()) {
            // Name and sheet must both match, because one number can belong to more than one row.
            if (stored->Fields(QStringLiteral("konad")).toText() == place.name &&
                stored->Fields(QStringLiteral("konres")).toInt32() == place.sheet) {
                found = true;
                break;
            }
        }
        // After a search without a match the recordset stands past its last row, so it has to be
        // moved back before a bookmark or a field is read.
        if (!found)
            stored->MoveFirst();
        return Picked{stored->Bookmark(), stored->Fields(QStringLiteral("konno")).Value(),
                      stored->Fields(QStringLiteral("konad")).Value()};
    }

    // Needs at least one place in own, which pick ensures by turning a rename or delete into an
    // add when there is none. Each change goes through picked first, so a row that has gone ends
    // as Gone and not as an exception.
    bool change(Action action) {
        std::uniform_int_distribution<size_t> d(0, own.size() - 1);
        const size_t k = d(random);
        // A reference into own: nothing may be added to or erased from the vector until the last
        // use of place.
        Own& place = own[k];
        pending.name = place.name;
        pending.number = place.number;
        if (action == Action::Rename)
            pending.newName = mapdb::normalizedName(
                QStringLiteral("MASA %1 YENİ %2 %3").arg(index + 1).arg(++renamed).arg(s.tag));
        const std::optional<Picked> p = picked(place);
        bool done = false;
        if (p && action == Action::Rename) {
            mapdb::checkPlaceNameLength(pending.newName);
            // Reads the rows again by number and edits only the one whose bookmark was picked, so
            // another row with the same number is left alone. If no bookmark matches, done stays
            // false.
            const auto rows = db->OpenRecordset(statements::placeByNumber(mapdb::decimalText(place.number)));
            if (rows->RecordCount() != 0)
                rows->MoveFirst();
            for (; rows->RecordCount() != 0 && !rows->isEOF(); rows->MoveNext()) {
                if (rows->Bookmark() == p->bookmark) {
                    rows->Edit();
                    rows->Fields(QStringLiteral("konad")).setValue(pending.newName);
                    rows->Update();
                    done = true;
                    break;
                }
            }
        } else if (p) {
            // Exactly one deleted row counts as done; none means that the row was no longer there
            // as it had been read.
            done = db->Execute(statements::deletePlace(place.number, p->bookmark, p->storedNumber,
                                                       p->storedName)) == 1;
        }
        if (!done) {
            // Counted here because no exception is thrown; run sees the false result and adds only
            // to the overall error count.
            ++out.errors[size_t(action)][QStringLiteral("gone")];
            tell(action, Told::Outcome::Gone);
            return false;
        }
        tell(action, Told::Outcome::Done);
        // The list must follow what the desk was told: the next change looks the place up by this
        // name and journals it as the old one. The reference is dead after the erase.
        if (action == Action::Rename)
            place.name = pending.newName;
        else
            own.erase(own.begin() + std::ptrdiff_t(k));
        return true;
    }

    static inline volatile std::int64_t sink = 0;

    Shared& s;
    int index;
    DeskOut& out;
    std::mt19937_64 random;
    // Null until open succeeds, and reset under openClose at the end of run.
    std::unique_ptr<mapdb::Database> db;
    std::vector<Own> own;
    int added = 0;
    int renamed = 0;
    // What the current action is about to write, kept outside the action so that run can still
    // journal it after an exception.
    struct {
        QString name;
        QString newName;
        std::int64_t number = 0;
    } pending;
};

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// The sample the desks draw from: every k-th place of the atlas, at most a few thousand.
void readSample(Shared& s) {
    // Opened and closed again before any desk thread exists, so openClose is not needed here. A
    // DbError goes up to run, which reports it as a problem.
    auto db = mapdb::Database::OpenServer(s.opt.conninfo, s.opt.password);
    const auto all = db->OpenRecordset(statements::allPlaces());
    const int name = all->columnIndex(QStringLiteral("konad"));
    const int sheet = all->columnIndex(QStringLiteral("konres"));
    const int rows = all->rowCount();
    // 10000 rows give step 3 and 3334 places. The division rounds down, so 5999 rows still give
    // step 1, and the sample can come close to 6000.
    const int step = std::max(1, rows / 3000);
    QSet<std::int32_t> mosaic;
    for (int row = 0; row < rows; row += step) {
        const auto n = static_cast<std::int32_t>(all->integer(row, sheet));
        s.sample.push_back({all->text(row, name), n});
        // Only sheets from 1 up to just below the overview qualify. The set keeps each one once,
        // so a sheet with many places is no likelier to be drawn for the mosaic.
        if (n > 0 && n < viewer::overviewSheet)
            mosaic.insert(n);
    }
    s.mosaicSheets.assign(mosaic.begin(), mosaic.end());
    // A QSet has no fixed order from one process to the next; without sorting, the same seed would
    // open different mosaics.
    std::sort(s.mosaicSheets.begin(), s.mosaicSheets.end());
}

// Seconds modulo 36 to the fifth, written in base 36, give at most five digits and capital
// letters: 1295 becomes ZZ and 1296 becomes 100. The value comes round again after about 700 days,
// and two runs started within the same second share a tag.
QString clockTag() {
    return QString::number(QDateTime::currentSecsSinceEpoch() % (36LL * 36 * 36 * 36 * 36), 36).toUpper();
}

} // namespace

// The names must stand in the order of the enum, whose value is the index; there is no range
// check.
QString actionName(Action action) {
    static const char* const names[] = {"letter", "search", "sheet", "mosaic", "add", "rename", "delete"};
    return QString::fromLatin1(names[int(action)]);
}

// These words are the keys of the error counts. With no default label, a compiler that warns about
// switches can point out a kind that has no word yet.
QString failureName(DbFailure failure) {
    switch (failure) {
    case DbFailure::Missing:
        return QStringLiteral("missing");
    case DbFailure::WrongPassword:
        return QStringLiteral("password");
    case DbFailure::NotADatabase:
        return QStringLiteral("not-atlas");
    case DbFailure::OldJetFormat:
        return QStringLiteral("jet");
    case DbFailure::Locked:
        return QStringLiteral("locked");
    case DbFailure::ReadOnly:
        return QStringLiteral("read-only");
    case DbFailure::Unreadable:
        return QStringLiteral("unreadable");
    case DbFailure::Exists:
        return QStringLiteral("exists");
    case DbFailure::Statement:
        return QStringLiteral("statement");
    case DbFailure::TooLong:
        return QStringLiteral("too-long");
    case DbFailure::Unreachable:
        return QStringLiteral("unreachable");
    case DbFailure::Lost:
        return QStringLiteral("lost");
    }
    return QStringLiteral("other");
}

Results run(const Options& opt) {
    // Every thread holds its own copy of this pointer, so the state lives on for a detached desk
    // after run has returned.
    auto s = std::make_shared<Shared>();
    s->opt = opt;
    s->tag = opt.runTag.isEmpty() ? clockTag() : opt.runTag;
    Results results;
    results.runTag = s->tag;
    // The action field has no default value, so it is set before the early returns below can hand
    // the results back.
    for (int k = 0; k < actionCount; ++k)
        results.kinds[size_t(k)].action = Action(k);
    const int n = std::max(0, opt.desks);
    s->out.resize(size_t(n));
    s->finished.assign(size_t(n), false);
    try {
        readSample(*s);
    } catch (const DbError& e) {
        Verification v;
        v.problems << QStringLiteral("Atlas okunamadı: ") + e.message();
        results.verification = v;
        return results;
    }
    // Desks draw from the sample without testing it, so none may start when it is empty.
    if (s->sample.empty()) {
        Verification v;
        v.problems << QStringLiteral("Atlasta yer yok.");
        results.verification = v;
        return results;
    }

    // Taken after the sample is read, so the time spent reading does not count towards the
    // duration.
    const auto start = Clock::now();
    s->start = start;
    s->deadline = start + opt.duration;
    // Set before the threads start, because each one takes one off when it ends.
    s->running = n;
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k) {
        threads.emplace_back([s, k] {
            Desk(*s, k).run();
            const std::lock_guard lock(s->mutex);
            s->finished[size_t(k)] = true;
            --s->running;
            s->wake.notify_all();
        });
    }

    std::vector<bool> hookDone(opt.hooks.size(), false);
    auto nextTick = start + std::chrono::seconds(1);
    for (;;) {
        // The stop flag is optional, so the pointer is tested before it is loaded.
        const bool stopped = opt.stop && opt.stop->load();
        const auto now = Clock::now();
        if (stopped)
            results.interrupted = true;
        if (stopped || now >= s->deadline)
            break;
        for (size_t h = 0; h < opt.hooks.size(); ++h) {
            // A hook set exactly at the duration is not run. Hooks run on this thread, so a slow
            // one holds up progress calls, the stop test and the deadline until it returns.
            if (!hookDone[h] && now - start >= opt.hooks[h].at && opt.hooks[h].at < opt.duration) {
                hookDone[h] = true;
                if (opt.hooks[h].run)
                    opt.hooks[h].run();
                results.hooksEnded.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
            }
        }
        if (now >= nextTick) {
            // Moves on by a fixed second from the last tick, so small delays do not add up. After
            // a hook of five seconds the missed ticks are made up one per pass, each with the
            // elapsed time of its own pass.
            nextTick += std::chrono::seconds(1);
            if (opt.everySecond) {
                Progress p;
                p.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
                p.actions = s->actions;
                p.errors = s->errors;
                {
                    // Held only while the number is copied, so the caller's function runs without
                    // the mutex and does not block the desks.
                    const std::lock_guard lock(s->mutex);
                    p.desksRunning = s->running;
                }
                opt.everySecond(p);
            }
        }
        // Short steps, so that a stop from a signal is seen at once.
        std::unique_lock lock(s->mutex);
        // No predicate is needed: waking early only means one more pass, which tests everything
        // again.
        s->wake.wait_until(lock,
                           std::min({nextTick, s->deadline, Clock::now() + std::chrono::milliseconds(100)}));
    }
    {
        std::unique_lock lock(s->mutex);
        // Set under the mutex, so a desk cannot test the flag, miss the notification and then
        // sleep through it.
        s->ending = true;
        s->wake.notify_all();
        // The wait releases the mutex, which the desks need to report that they have finished.
        // Each desk first completes its current action, so this can last up to the join bound.
        s->wake.wait_until(lock, Clock::now() + opt.joinBound, [&] { return s->running == 0; });
    }
    results.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

    std::array<std::vector<double>, actionCount> all;
    for (int k = 0; k < n; ++k) {
        bool finished;
        {
            const std::lock_guard lock(s->mutex);
            // Asked again for each desk, so one that finished just after the bound ran out is
            // still joined and counted.
            finished = s->finished[size_t(k)];
        }
        if (!finished) {
            // A stuck desk may still be writing to its slot, so nothing is read from it. The
            // thread has to be detached because destroying a joinable std::thread ends the
            // process.
            threads[size_t(k)].detach();
            ++results.stuckDesks;
            Journal stuck;
            stuck.desk = k + 1;
            stuck.openFailure = QStringLiteral("bitmedi");
            results.journals.push_back(stuck);
            continue;
        }
        // The flag is set at the very end of the thread, so this returns almost at once. It also
        // makes everything the desk wrote visible to this thread.
        threads[size_t(k)].join();
        DeskOut& out = s->out[size_t(k)];
        for (int a = 0; a < actionCount; ++a) {
            all[size_t(a)].insert(all[size_t(a)].end(), out.ms[size_t(a)].begin(), out.ms[size_t(a)].end());
            for (const auto& [kind, count] : out.errors[size_t(a)]) {
                results.kinds[size_t(a)].errorsByKind[kind] += count;
                results.kinds[size_t(a)].errors += count;
            }
        }
        results.journals.push_back(std::move(out.journal));
    }
    for (int a = 0; a < actionCount; ++a) {
        std::vector<double>& v = all[size_t(a)];
        // percentile expects sorted values.
        std::sort(v.begin(), v.end());
        KindFigures& f = results.kinds[size_t(a)];
        f.count = long(v.size());
        f.medianMs = percentile(v, 0.5);
        f.p95Ms = percentile(v, 0.95);
        f.p99Ms = percentile(v, 0.99);
    }
    // With a desk still running its places are not settled: the comparison would blame the atlas.
    if (opt.verify && results.stuckDesks == 0)
        results.verification = verify(opt.conninfo, opt.password, s->tag, results.journals);
    return results;
}

// Looks in each opened desk's timeline for the first success that ended at or after from. With
// from = 10000 and ends at 9800 (done), 10400 (failed) and 12100 (done), that desk's wait is 2100
// ms. If no desk ever opened, the answer is zero and not empty.
std::optional<std::chrono::milliseconds> recovery(const Results& results, std::chrono::milliseconds from) {
    std::chrono::milliseconds longest{0};
    for (const Journal& journal : results.journals) {
        if (!journal.opened)
            continue;
        const auto again = std::find_if(journal.timeline.begin(), journal.timeline.end(),
                                        [&](const auto& step) { return step.first >= from && step.second; });
        if (again == journal.timeline.end())
            return std::nullopt;
        longest = std::max(longest, again->first - from);
    }
    return longest;
}

// First replays the journals into one expectation per name, then reads the run's rows and settles
// the two against each other in both directions. An early return leaves done false, with the
// reason in problems.
Verification verify(const QString& conninfo, const QString& password, const QString& runTag,
                    const std::vector<Journal>& journals) {
    Verification v;
    // What each name of the run should be after everything the desks were told.
    enum class Should { Be, NotBe, Either };
    struct Expected {
        Should should;
        std::int64_t number = 0;
        int desk = 0;
    };
    QHash<QString, Expected> expected;
    // A later entry for the same name replaces the earlier one, so the last thing told counts. An
    // add, a rename and a delete of one place leave both of its names expected to be absent.
    const auto expect = [&](const QString& name, Should should, std::int64_t number, int desk) {
        if (!name.isEmpty())
            expected.insert(name, {should, number, desk});
    };
    // For a name that was asked for but not granted: it should be absent, unless something is
    // already expected of it.
    const auto expectUnlessKnown = [&](const QString& name, int desk) {
        if (!name.isEmpty() && !expected.contains(name))
            expected.insert(name, {Should::NotBe, 0, desk});
    };
    for (const Journal& j : journals) {
        for (const Told& t : j.entries) {
            switch (t.action) {
            case Action::Add:
                if (t.outcome == Told::Outcome::Done)
                    expect(t.name, Should::Be, t.number, j.desk);
                else if (t.outcome == Told::Outcome::Uncertain) {
                    // The row may or may not be there, and neither counts against the atlas.
                    expect(t.name, Should::Either, t.number, j.desk);
                    ++v.uncertain;
                } else
                    expect(t.name, Should::NotBe, 0, j.desk);
                break;
            case Action::Rename:
                if (t.outcome == Told::Outcome::Done) {
                    expect(t.name, Should::NotBe, 0, j.desk);
                    expect(t.newName, Should::Be, t.number, j.desk);
                } else {
                    // The old name keeps what was expected of it, since the desk was told that
                    // nothing had changed.
                    expectUnlessKnown(t.newName, j.desk);
                }
                break;
            case Action::Delete:
                // After a failed or Gone delete the place is still expected, so one that vanished
                // without a desk being told shows up as lost.
                if (t.outcome == Told::Outcome::Done)
                    expect(t.name, Should::NotBe, 0, j.desk);
                break;
            default:
                break;
            }
        }
    }

    RawServer raw(conninfo);
    if (!raw.ok()) {
        v.problems << QStringLiteral("Sunucuya bağlanılamadı.");
        return v;
    }
    // This run's rows, number and name a line; "ok" first, so that an empty answer is told from a failure.
    const QString rows = raw.scalar(
        QStringLiteral("SELECT 'ok' || coalesce(string_agg(coalesce(konno::text, '') || chr(9) || konad, "
                       "chr(10)), '') FROM konum WHERE right(konad, length($1)) = $1"),
        {{(u' ' + runTag).toUtf8()}});
    // Looks at the whole table and not only this run's rows, so a new place that took an older
    // place's number is found too. Rows without a number are left out.
    const QString repeated = raw.scalar(
        QStringLiteral("SELECT 'ok' || coalesce(string_agg(konno::text, ','), '') FROM (SELECT konno FROM "
                       "konum WHERE konno IS NOT NULL GROUP BY konno HAVING count(*) > 1) r"));
    if (!rows.startsWith(QStringLiteral("ok")) || !repeated.startsWith(QStringLiteral("ok"))) {
        v.problems << QStringLiteral("Atlasın yerleri okunamadı.");
        return v;
    }
    QSet<std::int64_t> repeatedNumbers;
    // mid(2) cuts off the leading "ok"; with nothing after it the split gives no numbers.
    for (const QString& number : repeated.mid(2).split(u',', Qt::SkipEmptyParts))
        repeatedNumbers.insert(number.toLongLong());
    v.repeatedNumbersInAtlas = long(repeatedNumbers.size());
    // A list for each name, because finding the same name twice is one of the things looked for.
    QHash<QString, QList<std::int64_t>> present;
    for (const QString& line : rows.mid(2).split(u'\n', Qt::SkipEmptyParts)) {
        const QString number = line.section(u'\t', 0, 0);
        // Everything after the first tab, so a tab inside a name does not cut it short. An empty
        // number turns into 0.
        const QString name = line.section(u'\t', 1);
        present[name] << number.toLongLong();
        // Counted per row: two of this run's places that share a number add two.
        if (repeatedNumbers.contains(number.toLongLong())) {
            ++v.repeated;
            v.problems << QStringLiteral("%1: %2 numarası başka bir yerde de var.").arg(name, number);
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QList<std::int64_t> found = present.value(it.key());
        const QString desk = QStringLiteral("masa %1, %2").arg(it->desk).arg(it.key());
        switch (it->should) {
        // The cases exclude one another, so a place adds to one count at most: absent is lost,
        // more than one row is repeated, and the number is compared only when there is a single
        // row.
        case Should::Be:
            if (found.isEmpty()) {
                ++v.lost;
                v.problems << desk + QStringLiteral(": eklendiği söylendi, atlasta yok.");
            } else if (found.size() > 1) {
                ++v.repeated;
                v.problems << desk + QStringLiteral(": atlasta %1 kez var.").arg(found.size());
            } else if (found.front() != it->number) {
                ++v.wrong;
                v.problems << desk + QStringLiteral(": numarası %1 söylendi, atlasta %2.")
                                         .arg(it->number)
                                         .arg(found.front());
            }
            break;
        case Should::NotBe:
            if (!found.isEmpty()) {
                ++v.wrong;
                v.problems << desk + QStringLiteral(": olmadığı (silindiği, değiştiği ya da yapılamadığı) "
                                                    "söylendi, atlasta var.");
            }
            break;
        case Should::Either:
            if (!found.isEmpty())
                ++v.uncertainPresent;
            // Even when it is open whether the place was saved, two rows with its name are too
            // many.
            if (found.size() > 1) {
                ++v.repeated;
                v.problems << desk + QStringLiteral(": atlasta %1 kez var.").arg(found.size());
            }
            break;
        }
    }
    // The other direction: a row that ends with the run's tag but appears in no journal.
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        if (!expected.contains(it.key())) {
            ++v.wrong;
            v.problems << it.key() + QStringLiteral(": hiçbir masanın yazmadığı bir yer.");
        }
    }

    // A DbError here is only added to the problems and leaves checkOk false; the comparison above
    // still stands.
    try {
        auto db = mapdb::Database::OpenServer(conninfo, password, true);
        const atlas::Report report = atlas::checkAtlas(*db);
        v.checkOk = !report.hasErrors();
        for (const atlas::Finding& f : report.errors())
            v.problems << QStringLiteral("denetim: ") + f.where + QStringLiteral(": ") + f.text;
    } catch (const DbError& e) {
        v.problems << QStringLiteral("denetim: ") + e.message();
    }
    // Says that the comparison was made, not that it went well. It is set even when the atlas
    // check could not run.
    v.done = true;
    return v;
}

} // namespace karvelo::bench::desks
