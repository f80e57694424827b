/*
 * Gives the rows of a table or statement through a cursor and one edit buffer, and can put off
 * reading them until something needs them. Edit or AddNew fills the buffer, setValue changes it
 * and marks the column, and Update sends the marked columns to the engine and then brings the
 * loaded copy into line. While an edit is open, field reads come from the buffer rather than from
 * the current row. Moving and counting do not load a table opened by name; reading a stored value
 * does.
 */
#include "mapdb/recordset.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/engine.h"
#include "mapdb/schema.h"

namespace karvelo::mapdb {

QVariant Field::Value() const {
    if (m_rs->m_mode != Recordset::EditMode::None)
        return m_rs->m_buffer[m_column];
    return m_rs->current(m_column);
}

void Field::setValue(const QVariant& value) {
    if (m_rs->m_mode == Recordset::EditMode::None)
        throw DbError(
            DbFailure::Statement,
            QStringLiteral("Kayıt düzenlenmeden alana değer yazılamaz: %1").arg(m_rs->m_columns[m_column]));
    // Only the buffer changes here; the mark makes Update send the column, even when the new value
    // equals the old one.
    m_rs->m_buffer[m_column] = value;
    m_rs->m_touched[m_column] = true;
}

QString Field::toText() const {
    const QVariant v = Value();
    return v.isNull() ? QString() : v.toString();
}

// Null reads as 0, so telling an empty field from a stored zero takes Value().
std::int32_t Field::toInt32() const {
    const QVariant v = Value();
    return v.isNull() ? 0 : static_cast<std::int32_t>(v.toLongLong());
}

QByteArray Field::toBytes() const {
    const QVariant v = Value();
    return v.isNull() ? QByteArray() : v.toByteArray();
}

Recordset::Recordset(Database* db, QString table) : m_db(db), m_table(std::move(table)) {}

void Recordset::ensureLoaded() const {
    if (m_loaded)
        return;
    RowData rows;
    m_db->engine().read(m_load, rows);
    if (m_columns.isEmpty()) { // a statement read when asked: its columns are known now
        m_columns = std::move(rows.columns);
        m_table = std::move(rows.table);
    }
    m_data = std::move(rows.data);
    m_rowids = std::move(rows.rowids);
    m_loaded = true;
}

void Recordset::take(RowData&& rows) {
    m_table = std::move(rows.table);
    m_columns = std::move(rows.columns);
    m_data = std::move(rows.data);
    m_rowids = std::move(rows.rowids);
}

QVariant Recordset::value(int row, int column) const {
    ensureLoaded();
    ColumnValues& values = m_data[size_t(column)];
    // A cell the load left pending is fetched by its row id when first asked for and kept in the
    // loaded data.
    if (values.isPending(size_t(row)))
        values.set(size_t(row),
                   m_db->engine().readField(m_table, m_columns[column], m_rowids.integer(size_t(row))));
    return values.get(size_t(row));
}

long Recordset::RecordCount() const {
    if (m_loaded)
        return static_cast<long>(m_rowids.size());
    // A table opened by name is counted when first asked (an add never asks); a statement read when
    // asked is read now, unless its count was known when it opened.
    if (m_tableCount < 0) {
        // Without a table name there is nothing for countRows to count, so the rows are read and
        // counted instead.
        if (m_table.isEmpty())
            ensureLoaded();
        else
            m_tableCount = m_db->engine().countRows(m_table);
    }
    return m_loaded ? static_cast<long>(m_rowids.size()) : m_tableCount;
}

bool Recordset::isBOF() const {
    return RecordCount() == 0 || m_position < 0;
}

bool Recordset::isEOF() const {
    return RecordCount() == 0 || m_position >= RecordCount();
}

void Recordset::MoveFirst() {
    if (RecordCount() == 0)
        noCurrentRecord();
    m_position = 0;
}

void Recordset::MoveNext() {
    if (isEOF())
        noCurrentRecord();
    // May step one past the last row: with 3 rows, position 2 becomes 3, isEOF turns true, and a
    // further call throws.
    ++m_position;
}

std::int64_t Recordset::Bookmark() {
    ensureLoaded();
    if (isBOF() || isEOF())
        noCurrentRecord();
    return m_rowids.integer(size_t(m_position));
}

int Recordset::columnIndex(const QString& name) const {
    if (m_columns.isEmpty()) // a statement read when asked knows its columns once read
        ensureLoaded();
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field Recordset::Fields(const QString& name) {
    const int column = columnIndex(name);
    if (column < 0)
        throw DbError(DbFailure::Statement, QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(name));
    return Field(this, column);
}

QVariant Recordset::current(int column) {
    // Loading first lets the bounds test below use the rows actually held, rather than an earlier
    // count.
    ensureLoaded();
    if (isBOF() || isEOF())
        noCurrentRecord();
    return value(static_cast<int>(m_position), column);
}

void Recordset::noCurrentRecord() const {
    throw DbError(DbFailure::Statement, QStringLiteral("Geçerli kayıt yok."));
}

void Recordset::Edit() {
    if (m_table.isEmpty())
        throw DbError(DbFailure::Statement, QStringLiteral("Bu kayıt kümesi değiştirilemez."));
    ensureLoaded();
    if (isBOF() || isEOF())
        noCurrentRecord();
    // The whole row is copied, pending cells included, because Update later writes the buffer back
    // over every column of the loaded row.
    m_buffer.clear();
    for (int c = 0; c < m_columns.size(); ++c)
        m_buffer.push_back(value(static_cast<int>(m_position), c));
    m_touched.assign(m_columns.size(), false);
    m_mode = EditMode::Edit;
}

void Recordset::AddNew() {
    if (m_table.isEmpty())
        throw DbError(DbFailure::Statement, QStringLiteral("Bu kayıt kümesine kayıt eklenemez."));
    m_buffer.assign(m_columns.size(), QVariant());
    m_touched.assign(m_columns.size(), false);
    m_mode = EditMode::Add;
}

void Recordset::Update() {
    if (m_mode == EditMode::None)
        throw DbError(DbFailure::Statement, QStringLiteral("Güncellenecek bir düzenleme yok."));
    QStringList names;
    QVariantList params;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_touched[c]) {
            names << m_columns[c];
            params << m_buffer[c];
        }
    }
    const EditMode mode = m_mode;
    // Editing ends before the text check and the engine call, so if one of them throws, the edit
    // is over and a new Edit or AddNew is needed.
    m_mode = EditMode::None;
    // AddNew followed by Update with no field set therefore adds no row.
    if (names.isEmpty())
        return;
    for (const QVariant& value : std::as_const(params)) {
        if (value.typeId() == QMetaType::QString)
            checkTextCharacters(value.toString());
    }
    if (mode == EditMode::Edit) {
        // The engine is written first; if it throws, the loaded row keeps its old values.
        m_db->engine().updateRow(m_table, names, params, m_rowids.integer(size_t(m_position)));
        for (size_t c = 0; c < m_data.size(); ++c)
            m_data[c].set(size_t(m_position), m_buffer[c]);
    } else {
        const std::int64_t rowid = m_db->engine().insertRow(m_table, names, params);
        if (m_loaded) {
            for (size_t c = 0; c < m_data.size(); ++c)
                m_data[c].append(m_buffer[c]);
            m_rowids.appendInteger(rowid);
        } else {
            // A negative count means not counted yet: countRows will include the new row later, so
            // only a count already taken is raised.
            if (m_tableCount >= 0)
                ++m_tableCount;
        }
    }
}

} // namespace karvelo::mapdb
