#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <variant>

namespace karvelo::mapdb {

struct NameRung;

// What a statement of the atlas asks, for an engine that words it in its own dialect; the statement's
// args hold the form's values by name (the struct of the same name below, or nothing).
enum class Form {
    Custom, // the query as it stands
    AllPlaces,
    PlacesOnSheet,
    PlacesByLetter,
    Search, // the terms' patterns are its params
    Sheet,
    PlaceLookup,
    PlaceByNumber,
    PlacesByNumberDescending,
    DeletePlace,
    DeletePlaceRow,
    ForgivingSearch,
    PlacesFromRung,
    PlacesOnSheetFrom,
    SearchCountInRung,
    SearchFromRung,
};

struct PlacesOnSheetArgs {
    std::int64_t sheet = 0;
};

struct PlacesByLetterArgs {
    QString letter;
};

struct SheetArgs {
    std::int64_t sheet = 0;
};

struct PlaceLookupArgs {
    std::int32_t sheet = 0;
    QString name;
};

struct PlaceByNumberArgs {
    QString numberText; // as the hidden number box holds it, not yet known to be a number
};

struct DeletePlaceArgs {
    std::int64_t placeNumber = 0;
};

struct DeletePlaceRowArgs {
    std::int64_t bookmark = 0;
    // The row's number and name as they were read (either may be null).
    QVariant storedNumber;
    QVariant storedName;
};

struct ForgivingSearchArgs {
    int stage = 1;     // 1 or 2 (forgiving.h)
    QStringList words; // the words in their plain form
};

struct PlacesFromRungArgs {
    QVariant from; // the rung's first name in the engine's own form; null: the order's start
    std::int64_t skip = 0;
    int limit = 0;
};

struct PlacesOnSheetFromArgs {
    std::int64_t sheet = 0;
    std::int64_t skip = 0;
    int limit = 0;
};

// A stretch of the name order, [from, below) in the rungs' own form (a null bound: no bound), and the
// search's patterns in it.
struct SearchStretch {
    QVariant from;
    QVariant below;
    QVariantList patterns;
};

struct SearchCountInRungArgs {
    SearchStretch stretch;
    std::optional<QString> before; // counted only before this name, when given
};

struct SearchFromRungArgs {
    SearchStretch stretch;
    std::int64_t skip = 0;
    int limit = 0;
};

// A form of no values (Custom, AllPlaces, Search, PlacesByNumberDescending) holds std::monostate.
using StatementArgs =
    std::variant<std::monostate, PlacesOnSheetArgs, PlacesByLetterArgs, SheetArgs, PlaceLookupArgs,
                 PlaceByNumberArgs, DeletePlaceArgs, DeletePlaceRowArgs, ForgivingSearchArgs,
                 PlacesFromRungArgs, PlacesOnSheetFromArgs, SearchCountInRungArgs, SearchFromRungArgs>;

// One statement as the atlas sends it: text is the statement as the program keeps it (in sql);
// query is what the embedded engine runs, with every value from a user or the list as a bound
// parameter. A server engine words the known forms itself, from form and args.
struct Statement {
    QString text;
    QString query;
    QVariantList params;
    // A search: the rows of konum whose names hold every one of these terms (params are their
    // patterns). The database may answer it from its search index with the same rows in the same order.
    QStringList searchTerms = {};
    Form form = Form::Custom;
    StatementArgs args = {};
};

// The place and sheet statements, numbered as the atlas documents them.
namespace statements {

// The order of the name index: names that compare equal stand by sheet, place number and row.
extern const QString nameOrder;

Statement allPlaces();                                                 // 1
Statement placesOnSheet(std::int64_t sheet);                           // 2
Statement placesByLetter(const QString& letter);                       // 3
Statement search(const QString& firstTerm, const QString& secondTerm); // 4
// The search that forgives, asked when search() found nothing, of the whole text typed (every word a
// term, forgiving.h); the answer is kept to the rule's best.
Statement forgivingSearch(const QString& text, int stage);
// The same of the two terms the search box cut the text into.
Statement forgivingSearch(const QString& firstTerm, const QString& secondTerm, int stage);
Statement overviewSheet();                                      // 5
Statement sheet(std::int64_t sheet);                            // 6 to 9
Statement placeLookup(std::int32_t sheet, const QString& name); // 10
Statement placeByNumber(const QString& placeNumberText);        // 11
Statement placesByNumberDescending();                           // 12
inline constexpr const char* placeTable = "konum";              // 13
Statement deletePlace(std::int64_t placeNumber);                // 14
// Places in the name order from a rung of the name index's ladder (engine.h): skip of them passed over
// (fewer than the rung holds), then at most limit. Not one of the documented statements: the list reads
// its rows so when it shows a window onto the order.
Statement placesFromRung(const NameRung& rung, std::int64_t skip, int limit);
// The places of one sheet in the order of statement 2, skip of them passed over, then at most limit.
Statement placesOnSheetFrom(std::int64_t sheet, std::int64_t skip, int limit);
// A search's places within one stretch of the name order, [from, below) in the rungs' own form (a null
// bound: the order's start or end): how many there are (before a name, when one is given), and skip of them
// passed over, then at most limit. The list counts and reads a broad search so.
Statement searchCountInRung(const Statement& search, const QVariant& from, const QVariant& below,
                            const std::optional<QString>& before = std::nullopt);
Statement searchFromRung(const Statement& search, const QVariant& from, const QVariant& below,
                         std::int64_t skip, int limit);
// Statement 14 as kept in sql, sent so that it removes the one stored row at bookmark, and only while
// that row still holds the number and name it was read with: old data may give several places one number.
Statement deletePlace(std::int64_t placeNumber, std::int64_t bookmark, const QVariant& storedNumber,
                      const QVariant& storedName);

} // namespace statements

} // namespace karvelo::mapdb
