#pragma once

#include "mapdb/columnvalues.h"
#include "mapdb/statements.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace karvelo::mapdb {

class Database;
class Recordset;
struct RowData;

// One field of a recordset's current row (or of the row being edited or added).
class Field {
public:
    QVariant Value() const;
    void setValue(const QVariant& value);

    // The value as the atlas reads it; a field without a value gives "", 0 or no bytes.
    QString toText() const;
    std::int32_t toInt32() const;
    QByteArray toBytes() const;

private:
    friend class Recordset;
    Field(Recordset* rs, int column) : m_rs(rs), m_column(column) {}
    Recordset* m_rs;
    int m_column;
};

// The rows of one statement, read in full when it opens so that RecordCount is exact.
// A recordset over a single table (a "SELECT * FROM table ..." or the table itself) can edit its
// current row and add new ones.
class Recordset {
public:
    long RecordCount() const;
    bool isBOF() const;
    bool isEOF() const;
    void MoveFirst();
    void MoveNext();

    // The current row's identity in its table, for finding the same row again.
    std::int64_t Bookmark();

    Field Fields(const QString& name);
    QStringList fieldNames() const {
        if (m_columns.isEmpty())
            ensureLoaded();
        return m_columns;
    }

    void Edit();
    void AddNew();
    void Update();

    // Direct access to the rows, in the order of the statement.
    int rowCount() const {
        ensureLoaded();
        return static_cast<int>(m_rowids.size());
    }
    QVariant value(int row, int column) const;
    // The same, typed, for walking many rows: no value gives "" and 0.
    QString text(int row, int column) const { return m_data[size_t(column)].text(size_t(row)); }
    QByteArray utf8(int row, int column) const { return m_data[size_t(column)].utf8(size_t(row)); }
    // The same without a copy; valid until the recordset changes or the next such read.
    QByteArrayView utf8View(int row, int column) const {
        return m_data[size_t(column)].utf8View(size_t(row));
    }
    std::int64_t integer(int row, int column) const { return m_data[size_t(column)].integer(size_t(row)); }
    // A whole column, shared rather than copied, where it is kept as one block (see ColumnValues).
    std::optional<ColumnValues::TextBlock> textBlock(int column) const {
        return m_data[size_t(column)].textBlock();
    }
    std::optional<QList<std::int32_t>> narrowBlock(int column) const {
        return m_data[size_t(column)].narrowBlock();
    }
    int columnIndex(const QString& name) const;

private:
    friend class Database;
    friend class Field;
    enum class EditMode { None, Edit, Add };

    Recordset(Database* db, QString table);
    void take(RowData&& rows);
    void ensureLoaded() const;
    QVariant current(int column);
    [[noreturn]] void noCurrentRecord() const;

    Database* m_db;
    mutable QString m_table; // empty when the rows cannot be changed
    // A table opened by name, or a statement opened with RowsRead::WhenAsked, reads its rows only when
    // they are asked for.
    Statement m_load;
    mutable bool m_loaded = true;
    // A table opened by name: its count once asked; -1 before. A statement of a known count: that count.
    mutable long m_tableCount = -1;
    mutable QStringList m_columns;
    mutable std::vector<ColumnValues> m_data; // one per column
    mutable ColumnValues m_rowids;            // 4 bytes a row while the row numbers fit in 32 bits
    long m_position = 0;
    EditMode m_mode = EditMode::None;
    std::vector<QVariant> m_buffer;
    std::vector<bool> m_touched;
};

} // namespace karvelo::mapdb
