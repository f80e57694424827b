#pragma once

#include "jetimport/jetheader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace karvelo::jetimport {

// A Jet (.mdb) file opened for reading through libmdb; the file is never written to.
// Jet 3 text is decoded from jet3Charset (the header's own code page is often wrong).
// Throws ImportError: Unreadable, NotJet or Damaged.
class JetDatabase {
public:
    explicit JetDatabase(const QString& path, const char* jet3Charset = turkishCharset);
    ~JetDatabase();
    JetDatabase(const JetDatabase&) = delete;
    JetDatabase& operator=(const JetDatabase&) = delete;

    const QString& path() const;

private:
    friend class JetTable;
    struct Private;
    std::unique_ptr<Private> d;
};

// One table of a JetDatabase, read row by row. Values come as:
// NULL -> invalid QVariant (but a text without a value is "": libmdb cannot tell NULL from ""),
// Yes/No -> bool, whole numbers -> qlonglong, Single/Double -> double, Date/Time -> QDateTime (UTC, as
// stored), Currency and Decimal -> QString, Text and Memo -> QString, OLE and Binary -> QByteArray (every
// byte).
class JetTable {
public:
    enum class Kind { Boolean, Integer, Real, Decimal, DateTime, Text, Bytes, Other };

    // Throws ImportError NotAnAtlas when there is no table of that name (compared without case).
    JetTable(JetDatabase& db, const QString& name);
    ~JetTable();
    JetTable(const JetTable&) = delete;
    JetTable& operator=(const JetTable&) = delete;

    QStringList columnNames() const;
    int columnIndex(const QString& name) const; // without regard to case; -1 when there is none
    Kind kind(int column) const;

    // The number of rows the table's definition records.
    qint64 declaredRowCount() const;

    // Moves to the next row. At the end, a table that gave fewer rows than it records throws Damaged.
    bool next();

    // A value of the current row. A long value that cannot be read whole throws Damaged.
    QVariant value(int column);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Every row of a table, in the order the file holds them.
QList<QVariantList> readTable(const QString& path, const QString& tableName,
                              const char* jet3Charset = turkishCharset);

} // namespace karvelo::jetimport
