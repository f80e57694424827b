// Many desks at once on one atlas on a server: each desk a thread with a connection of its own through the
// database layer, doing what a person at the windows does (letters, searches, sheets, the mosaic, now and
// then an add, a rename or a delete of a place it added itself), thinking between actions. Each desk keeps a
// journal of what it was told; afterwards the atlas is compared with the journals over a fresh connection.
#pragma once

#include "mapdb/dberror.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace karvelo::bench::desks {

// What a desk does, as the windows do it.
enum class Action {
    Letter, // a letter button: statement 3, every row's name and sheet read
    Search, // one or two words of a real name: statement 4, the forgiving search when it finds nothing
    Sheet,  // a sheet: statement 6 to 9 and its picture (resim), then statement 10 as the viewer asks it
    Mosaic, // the nine tiles around a sheet, each statement 6 to 9 and its mosaic picture (resim1)
    Add,    // a new place, as the add button does it, in one write transaction
    Rename, // a place the desk added, renamed by its row, as the change button does it
    Delete, // a place the desk added, deleted by its row, as the delete button does it
};
inline constexpr int actionCount = 7;
// "letter", "search", "sheet", "mosaic", "add", "rename", "delete".
QString actionName(Action action);
// The failure's kind as a word ("lost", "locked", "statement", ...).
QString failureName(mapdb::DbFailure failure);

// Where the run stands, for Options::everySecond.
struct Progress {
    std::chrono::milliseconds elapsed{0};
    long actions = 0;     // actions finished so far, by all desks
    long errors = 0;      // of them, those that ended in a failure
    int desksRunning = 0; // desks whose thread has not ended yet
};

struct Options {
    QString conninfo; // the atlas's database on the server (a libpq connection string without a password)
    QString password; // the password setting, offered only when the server asks for one
    int desks = 5;
    std::chrono::milliseconds duration{std::chrono::seconds(30)};
    std::uint64_t seed = 1;
    // Thinking between two actions of a desk: evenly between half of this and three times it.
    std::chrono::milliseconds think{1000};
    // What the added names end with, so that the places of this run are told from every other's (letters
    // and digits only); empty: one made from the clock.
    QString runTag;
    // Called on the caller's thread about once a second while the desks run.
    std::function<void(const Progress&)> everySecond;
    // Called on the caller's thread once, when the run has gone on for that long: a fault to inject
    // (a server restart, a connection cut). Hooks past the duration are not called.
    struct Hook {
        std::chrono::milliseconds at;
        std::function<void()> run;
    };
    std::vector<Hook> hooks;
    // Set from outside (a signal handler) to end the run early; the desks end their current action.
    const std::atomic<bool>* stop = nullptr;
    // How long the desks may take to end their last action once asked to stop. Every wait of a desk is
    // bounded by the layer's own limits (lock, statement, connect); this is the bound on top of those.
    std::chrono::milliseconds joinBound{std::chrono::seconds(330)};
    // Whether the atlas is verified against the journals when the desks have ended.
    bool verify = true;
};

// One thing a desk was told.
struct Told {
    enum class Outcome {
        Done,      // told it succeeded
        Failed,    // told it failed (failure and message say how)
        Uncertain, // an add told that whether it was saved could not be determined
        Gone,      // a rename or delete that found the row no longer there and changed nothing
    };
    Action action;
    Outcome outcome;
    QString name;        // add: the name; rename and delete: the name the place had before
    QString newName;     // rename: the name asked for
    std::int64_t number; // the place number (add: the number written, when told)
    std::optional<mapdb::DbFailure> failure;
    QString message;
};

// What one desk did: its writes and every failure, in order; reads that succeeded are only counted.
struct Journal {
    int desk = 0;
    bool opened = false; // its connection opened
    QString openFailure; // why it could not open at first (kind: message), or "bitmedi" for a stuck desk
    std::vector<Told> entries;
    // When each action ended, from the start of the run, and whether it succeeded.
    std::vector<std::pair<std::chrono::milliseconds, bool>> timeline;
};

struct KindFigures {
    Action action;
    long count = 0; // attempts, failed ones included
    double medianMs = 0, p95Ms = 0, p99Ms = 0;
    long errors = 0;
    std::map<QString, long> errorsByKind; // failureName, "uncertain" or "gone"
};

struct Verification {
    bool done = false;  // false: the atlas could not be read (problems says why)
    long lost = 0;      // places told added (or renamed) that are not there
    long repeated = 0;  // this run's places whose number another row holds too, or whose name is there twice
    long wrong = 0;     // anything else the atlas and the journals disagree on
    long uncertain = 0; // adds told uncertain, whether or not they are there
    long uncertainPresent = 0;       // of them, those that are there
    long repeatedNumbersInAtlas = 0; // place numbers held by more than one row in the whole atlas
    bool checkOk = false;            // the atlas check found no error
    QStringList problems;            // the first disagreements and check errors, in words
};

struct Results {
    std::array<KindFigures, actionCount> kinds;
    std::vector<Journal> journals;
    std::optional<Verification> verification;
    std::chrono::milliseconds elapsed{0};
    bool interrupted = false; // stopped through Options::stop
    // When each hook that ran returned, from the start of the run, in the order of Options::hooks.
    std::vector<std::chrono::milliseconds> hooksEnded;
    int stuckDesks = 0; // desks that had not ended within the join bound (their threads left running)
    QString runTag;
};

// Runs opt.desks desks against opt.conninfo for opt.duration (or until opt.stop), then verifies the atlas.
// Throws nothing: a desk that cannot connect says so in its journal. With stuck desks the caller should end
// the process without destroying anything (their threads still use their connections).
Results run(const Options& opt);

// How long after `from` (from the start of the run) every desk that had opened had succeeded at an
// action again: the largest wait of any desk; nothing when some desk never did.
std::optional<std::chrono::milliseconds> recovery(const Results& results, std::chrono::milliseconds from);
// Compares the atlas at conninfo with the journals of a run whose names end with runTag, over a fresh
// connection, and runs the atlas check.
Verification verify(const QString& conninfo, const QString& password, const QString& runTag,
                    const std::vector<Journal>& journals);

} // namespace karvelo::bench::desks
