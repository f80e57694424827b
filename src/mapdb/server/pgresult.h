#pragma once

#include "mapdb/dberror.h"
#include "mapdb/recordset.h"

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <cstdint>
#include <utility>

// A server's answer as the engine reads it: binary results whose every cell is checked against its type
// before it is read, so that an answer of another shape is a DbError, never a read past what was sent.
namespace karvelo::mapdb::pg {

constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid textOid = 25;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid bpcharOid = 1042;
constexpr Oid varcharOid = 1043;
constexpr Oid nameOid = 19;

// A whole number in network byte order, of 1 to 8 bytes.
std::int64_t bigEndian(const char* p, int bytes);

// Whether a field of a result can be read as its type says: the cell exists, the value is in binary
// form, and a fixed-size value has its size. A server that answers otherwise (a fault, or something
// that only speaks the protocol) must not make the desk read past a value.
bool readableField(const PGresult* r, int row, int column);

// A value of a binary result as the recordsets keep it; false for a type the atlas never stores or a
// value that is not what its type says.
bool appendValue(ColumnValues& out, const PGresult* r, int row, int column);

// What a desk is told when a server's answer is not of the shape its statement asks for.
DbError malformedAnswer(const QString& place);

class Result {
public:
    explicit Result(PGresult* r = nullptr, QString place = {}) : m_r(r), m_place(std::move(place)) {}
    ~Result() { PQclear(m_r); }
    Result(Result&& other) noexcept
        : m_r(std::exchange(other.m_r, nullptr)), m_place(std::move(other.m_place)) {}
    Result& operator=(Result&& other) noexcept {
        std::swap(m_r, other.m_r);
        std::swap(m_place, other.m_place);
        return *this;
    }
    PGresult* get() const { return m_r; }
    int rows() const { return PQntuples(m_r); }
    // Every reader checks the cell before it reads it: a malformed answer is a DbError, never a read
    // beyond what the server sent.
    bool isNull(int row, int column) const {
        check(row, column);
        return PQgetisnull(m_r, row, column);
    }
    std::int64_t integer(int row, int column) const {
        check(row, column);
        if (PQgetisnull(m_r, row, column))
            return 0;
        const Oid type = PQftype(m_r, column);
        if (type != int8Oid && type != int4Oid && type != int2Oid)
            throw malformedAnswer(m_place);
        return bigEndian(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }
    bool boolean(int row, int column) const {
        check(row, column);
        if (PQgetisnull(m_r, row, column) || PQftype(m_r, column) != boolOid)
            throw malformedAnswer(m_place);
        return *PQgetvalue(m_r, row, column) != 0;
    }
    QByteArray bytes(int row, int column) const {
        check(row, column);
        if (PQftype(m_r, column) != byteaOid || PQfformat(m_r, column) != 1)
            throw malformedAnswer(m_place);
        return QByteArray(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }
    QString text(int row, int column) const {
        check(row, column);
        const Oid type = PQftype(m_r, column);
        if (type != textOid && type != varcharOid && type != bpcharOid && type != nameOid)
            throw malformedAnswer(m_place);
        return QString::fromUtf8(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }

private:
    void check(int row, int column) const {
        if (!m_r || !readableField(m_r, row, column))
            throw malformedAnswer(m_place);
    }

    PGresult* m_r;
    QString m_place;
};

} // namespace karvelo::mapdb::pg
