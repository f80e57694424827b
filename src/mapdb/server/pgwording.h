#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

// Each statement form in the server's words: the SQL and its parameters (pgwording.cpp holds PgEngine's
// wording calls).
namespace karvelo::mapdb::pg {

struct Query {
    QString sql;
    QVariantList params;
    QString table;            // rows of this table, identity first
    std::vector<int> picked;  // each recordset column's result column; -1: a picture read later
    QStringList columns = {}; // the table's columns as the recordset shows them
};

// A forgiving search: the statement that answers it (rest), and where the first names of the order may
// hold a whole list of the best rank, the statement that reads just those (first), which answers when it
// reads that many.
struct ForgivingQueries {
    std::optional<Query> first;
    Query rest;
};

// A search's condition over konum, apart from what it reads and in which order: " WHERE ..." (or empty)
// and its parameters, $1 on.
struct Condition {
    QString where;
    QVariantList params;
};

// The order of the name index on the file, in the server's words.
extern const QString nameOrder;

// A statement written for the file, in the server's words: the row identity is id and values are $1,
// $2... Only in the statement's own words: not inside quoted names, strings or comments.
QString serverWords(const QString& query);

// The place number a text stands for as the file's number column reads it: a whole number, or a
// number with a fraction of zero; nothing for any other text.
std::optional<std::int64_t> wholeNumber(const QString& text);

} // namespace karvelo::mapdb::pg
