/*
 * Reads tables of a Jet file through libmdb and turns each stored value into a QVariant.
 * JetDatabase checks the header, opens the file and loads the catalog; JetTable finds its table
 * there, binds buffers for long-binary columns and rewinds. After that next() moves libmdb's
 * current row and value() decodes it from the handle's page buffer, at the position the column
 * records, so value() needs a next() that returned true. A JetTable points into its JetDatabase,
 * which must outlive it.
 */
#include "jetimport/jetreader.h"

#include "jetimport/importerror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimeZone>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

// mdbtools 1.0.0 wraps glib's header in extern "C"; glib must come in first, as C++.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

namespace karvelo::jetimport {

namespace {

// Text and memo values are converted into a buffer of this size; longer ones would be cut.
constexpr size_t longTextLimit = 4 << 20;
// A long-binary chunk is at most one page; inline values are smaller still.
constexpr size_t chunkSize = 64 << 10;

// libmdb takes its charsets from the environment while it opens a file.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // A variable that was not set is removed again; putting back the empty m_old would leave
        // it set but empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The environment belongs to the whole process, so two threads opening files with different
// charsets could see each other's. The lock covers the change, the open and the restore.
QMutex openLock;

// Gives a null QVariant for NaN, infinity and values more than 3,000,000 days from the base date,
// which also keeps the cast to qint64 in range.
QVariant jetDate(double value) {
    if (!std::isfinite(value) || std::abs(value) > 3e6)
        return QVariant();
    // Whole days from 1899-12-30; the fraction is the time of day, also before that date.
    const double days = std::trunc(value);
    // abs() makes the time count forwards from midnight even for negative values: -1.25 gives the
    // day 1899-12-29 and 0.25 of a day, 06:00.
    qint64 ms = std::llround(std::abs(value - days) * 86400000.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    // Rounding can fill the day: a fraction of 0.999999999 becomes 86400000 ms, which is no valid
    // QTime, so it turns into 00:00 of the next day.
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

// Formats in integers, so no digit is lost to floating point: -12345 gives "-1.2345" and 50 gives
// "0.0050".
QString money(qint64 tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating as unsigned is defined for the smallest qint64 too, whose magnitude does not fit in
    // a qint64.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(tenThousandths) : quint64(tenThousandths);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 10000)
        .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
}

// Takes ownership of a string libmdb allocated and frees it with g_free; a null pointer gives "",
// not a null QString.
QString takeText(char* text) {
    const QString value = text ? QString::fromUtf8(text) : QString(QLatin1String(""));
    g_free(text);
    return value;
}

} // namespace

struct JetDatabase::Private {
    QString path;
    MdbHandle* mdb = nullptr;
    qint64 fileSize = 0;

    // Also runs when the JetDatabase constructor throws after mdb_open, since d is a complete
    // member by then, so the handle is closed in that case too.
    ~Private() {
        if (mdb)
            mdb_close(mdb);
    }
};

JetDatabase::JetDatabase(const QString& path, const char* jet3Charset) : d(new Private) {
    d->path = path;
    readJetHeader(path);
    d->fileSize = QFileInfo(path).size();
    {
        // Locals go in reverse order, so both variables are restored before the lock is released.
        const QMutexLocker lock(&openLock);
        const ScopedEnvironment target("MDB_ICONV", "UTF-8");
        const ScopedEnvironment source("MDB_JET3_CHARSET", jet3Charset);
        d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    }
    if (!d->mdb)
        throw ImportError(ImportFailure::Damaged, path);
    mdb_set_bind_size(d->mdb, longTextLimit);
    if (!mdb_read_catalog(d->mdb, MDB_TABLE))
        throw ImportError(ImportFailure::Damaged, path);
}

JetDatabase::~JetDatabase() = default;

const QString& JetDatabase::path() const {
    return d->path;
}

struct JetTable::Private {
    JetDatabase::Private* db = nullptr;
    MdbTableDef* table = nullptr;
    std::vector<QByteArray> chunks; // bound buffers of the long-binary columns
    qint64 rows = 0;
    bool ended = false;

    ~Private() {
        if (table)
            mdb_free_tabledef(table);
    }

    MdbColumn* column(int index) const {
        if (index < 0 || index >= static_cast<int>(table->num_cols))
            return nullptr;
        return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, index));
    }

    [[noreturn]] void damaged(const QString& detail = QString()) const {
        throw ImportError(ImportFailure::Damaged, db->path, detail);
    }

    // Every byte of a long-binary value, following its chain of pages; a chain that ends early,
    // runs on past the length the value records or points outside the file means a damaged file.
    QVariant longBinary(MdbColumn* col) {
        MdbHandle* mdb = db->mdb;
        if (col->cur_value_len == 0)
            return QVariant();
        if (col->cur_value_len < MDB_MEMO_OVERHEAD || col->cur_value_start < 0 ||
            col->cur_value_start + col->cur_value_len > mdb->fmt->pg_size)
            damaged();
        char head[MDB_MEMO_OVERHEAD];
        std::memcpy(head, mdb->pg_buf + col->cur_value_start, MDB_MEMO_OVERHEAD);
        // The low 30 bits hold the length; the top two are flags: 0x80000010 means 16 bytes.
        const qint64 length = qFromLittleEndian<quint32>(head) & 0x3FFFFFFF;
        // Tested before reserve(), so a damaged length of up to 1 GiB is not allocated for a small
        // file.
        if (length > db->fileSize)
            damaged();
        QByteArray bytes;
        bytes.reserve(length);
        const char* chunk = static_cast<const char*>(col->bind_ptr);
        size_t got = mdb_ole_read(mdb, col, head, chunkSize);
        while (got > 0) {
            // Tested before appending, so a chain that loops back on itself stops at the recorded
            // length instead of growing without end.
            if (bytes.size() + static_cast<qint64>(got) > length)
                damaged();
            bytes.append(chunk, static_cast<qsizetype>(got));
            got = mdb_ole_read_next(mdb, col, head);
        }
        if (bytes.size() != length)
            damaged();
        return bytes;
    }
};

JetTable::JetTable(JetDatabase& db, const QString& name) : d(new Private) {
    d->db = db.d.get();
    MdbHandle* mdb = d->db->mdb;
    MdbCatalogEntry* found = nullptr;
    for (guint i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE &&
            QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
            found = entry;
    }
    if (!found)
        throw ImportError(ImportFailure::NotAnAtlas, db.path(),
                          QStringLiteral("“%1” tablosu yok.").arg(name));
    d->table = mdb_read_table(found);
    if (!d->table || !mdb_read_columns(d->table))
        d->damaged();
    d->chunks.resize(d->table->num_cols);
    for (unsigned i = 0; i < d->table->num_cols; ++i) {
        if (d->column(static_cast<int>(i))->col_type == MDB_OLE) {
            d->chunks[i] = QByteArray(chunkSize, '\0');
            // libmdb writes through this raw pointer and numbers columns from 1. The buffer must
            // not be resized or replaced while the table is open.
            mdb_bind_column(d->table, static_cast<int>(i) + 1, d->chunks[i].data(), nullptr);
        }
    }
    mdb_rewind_table(d->table);
}

JetTable::~JetTable() = default;

QStringList JetTable::columnNames() const {
    QStringList names;
    for (unsigned i = 0; i < d->table->num_cols; ++i)
        names << QString::fromUtf8(d->column(static_cast<int>(i))->name);
    return names;
}

int JetTable::columnIndex(const QString& name) const {
    const QStringList names = columnNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

JetTable::Kind JetTable::kind(int column) const {
    const MdbColumn* col = d->column(column);
    switch (col ? col->col_type : -1) {
    case MDB_BOOL:
        return Kind::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return Kind::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return Kind::Real;
    case MDB_MONEY:
    case MDB_NUMERIC:
        return Kind::Decimal;
    case MDB_DATETIME:
        return Kind::DateTime;
    case MDB_TEXT:
    case MDB_MEMO:
        return Kind::Text;
    case MDB_OLE:
    case MDB_BINARY:
        return Kind::Bytes;
    default:
        return Kind::Other;
    }
}

qint64 JetTable::declaredRowCount() const {
    return d->table->num_rows;
}

// ended is set before the count is checked, so the error is thrown once and later calls return
// false without touching libmdb. Any difference counts, extra rows included: with 100 declared, 98
// or 101 read both throw.
bool JetTable::next() {
    if (d->ended)
        return false;
    if (mdb_fetch_row(d->table)) {
        ++d->rows;
        return true;
    }
    d->ended = true;
    if (d->rows != declaredRowCount())
        d->damaged(QStringLiteral("“%1” tablosunun %2 kaydından %3 tanesi okunabildi.")
                       .arg(QString::fromUtf8(d->table->name))
                       .arg(declaredRowCount())
                       .arg(d->rows));
    return false;
}

QVariant JetTable::value(int column) {
    MdbColumn* col = d->column(column);
    if (!col)
        return QVariant();
    MdbHandle* mdb = d->db->mdb;
    const int start = col->cur_value_start;
    const int length = col->cur_value_len;
    switch (col->col_type) {
    case MDB_BOOL:
        // A Yes/No value lives in the row's null mask: a set bit is Yes.
        return QVariant(length == 0);
    case MDB_OLE:
        return d->longBinary(col);
    case MDB_TEXT:
    case MDB_MEMO:
        if (length == 0)
            return QString(QLatin1String(""));
        if (start < 0 || start + length > mdb->fmt->pg_size)
            d->damaged();
        return takeText(mdb_col_to_string(mdb, mdb->pg_buf, start, col->col_type, length));
    default:
        break;
    }
    // From here on a zero length means NULL. Yes/No and text were handled above because for them
    // it means Yes and "".
    if (length == 0)
        return QVariant();
    // A fixed-size type needs all its bytes: a Double recorded with 4 is damage, not a short
    // number.
    const int fixed = mdb_col_fixed_size(col);
    if (start < 0 || start + length > mdb->fmt->pg_size || (fixed > 0 && length < fixed))
        d->damaged();
    const unsigned char* buf = mdb->pg_buf;
    switch (col->col_type) {
    case MDB_BYTE:
        return qlonglong(buf[start]);
    case MDB_INT:
        return qlonglong(qFromLittleEndian<qint16>(buf + start));
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return qlonglong(qFromLittleEndian<qint32>(buf + start));
    case MDB_FLOAT:
        return double(qFromLittleEndian<float>(buf + start));
    case MDB_DOUBLE:
        return qFromLittleEndian<double>(buf + start);
    case MDB_DATETIME:
        return jetDate(qFromLittleEndian<double>(buf + start));
    case MDB_MONEY:
        return money(qFromLittleEndian<qint64>(buf + start));
    case MDB_NUMERIC:
        return takeText(mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec));
    case MDB_BINARY:
        return QByteArray(reinterpret_cast<const char*>(buf + start), length);
    default:
        return takeText(mdb_col_to_string(mdb, mdb->pg_buf, start, col->col_type, length));
    }
}

// Holds the whole table in memory, and a Damaged error partway discards the rows read so far.
// table is declared after db, so it is destroyed first, as its pointer into db requires.
QList<QVariantList> readTable(const QString& path, const QString& tableName, const char* jet3Charset) {
    JetDatabase db(path, jet3Charset);
    JetTable table(db, tableName);
    const int columns = static_cast<int>(table.columnNames().size());
    QList<QVariantList> rows;
    while (table.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << table.value(c);
        rows << row;
    }
    return rows;
}

} // namespace karvelo::jetimport
