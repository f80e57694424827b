#include "mapdb/server/pgresult.h"

#include <cstring>

namespace karvelo::mapdb::pg {

std::int64_t bigEndian(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1)
        v |= ~std::uint64_t(0) << (bytes * 8);
    return static_cast<std::int64_t>(v);
}

// The width in bytes of a fixed-size type in binary form; 0 for a type of any length.
int fixedWidth(Oid type) {
    switch (type) {
    case int8Oid:
    case float8Oid:
        return 8;
    case int4Oid:
    case float4Oid:
        return 4;
    case int2Oid:
        return 2;
    case boolOid:
        return 1;
    default:
        return 0;
    }
}

// Whether a field of a result can be read as its type says: the cell exists, the value is in binary
// form, and a fixed-size value has its size. A server that answers otherwise (a fault, or something
// that only speaks the protocol) must not make the desk read past a value.
bool readableField(const PGresult* r, int row, int column) {
    if (row < 0 || row >= PQntuples(r) || column < 0 || column >= PQnfields(r))
        return false;
    if (PQgetisnull(r, row, column))
        return true;
    if (PQfformat(r, column) != 1 || !PQgetvalue(r, row, column))
        return false;
    const int width = fixedWidth(PQftype(r, column));
    return width == 0 || PQgetlength(r, row, column) == width;
}

// A value of a binary result as the recordsets keep it; false for a type the atlas never stores or a
// value that is not what its type says.
bool appendValue(ColumnValues& out, const PGresult* r, int row, int column) {
    if (!readableField(r, row, column)) {
        out.appendNull();
        return false;
    }
    if (PQgetisnull(r, row, column)) {
        out.appendNull();
        return true;
    }
    const char* p = PQgetvalue(r, row, column);
    const int n = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
    case int8Oid:
        out.appendInteger(bigEndian(p, 8));
        break;
    case int4Oid:
        out.appendInteger(bigEndian(p, 4));
        break;
    case int2Oid:
        out.appendInteger(bigEndian(p, 2));
        break;
    case boolOid:
        out.appendInteger(*p ? 1 : 0);
        break;
    case float8Oid: {
        const std::int64_t bits = bigEndian(p, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        out.append(d);
        break;
    }
    case float4Oid: {
        const auto bits = static_cast<std::uint32_t>(bigEndian(p, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        out.append(double(f));
        break;
    }
    case byteaOid:
        out.append(QByteArray(p, n));
        break;
    case textOid:
    case varcharOid:
    case bpcharOid:
    case nameOid:
        out.appendText(QByteArrayView(p, n));
        break;
    default:
        out.appendNull();
        return false;
    }
    return true;
}

DbError malformedAnswer(const QString& place) {
    return DbError(DbFailure::Statement,
                   QStringLiteral("Harita sunucusunun (%1) yanıtı beklenen biçimde değil; bağlanılan "
                                  "sunucu bir PostgreSQL sunucusu olmayabilir.")
                       .arg(place));
}

} // namespace karvelo::mapdb::pg
