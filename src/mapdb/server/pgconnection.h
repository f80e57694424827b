#pragma once

#include "mapdb/server/pgresult.h"

#include <QVariantList>

#include <cstdint>
#include <functional>
#include <vector>

// The engine's connection to its server: the connection string, the check of the channel a password
// would travel, the connections kept for the next engine, each session's settings, and the wait for
// every answer (pgconnection.cpp holds PgEngine's connecting, sending and transaction calls).
namespace karvelo::mapdb::pg {

// Values travel as text (the server takes their type from where they stand), pictures as bytes.
struct Params {
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    explicit Params(const QVariantList& params) {
        storage.reserve(size_t(params.size()));
        for (const QVariant& v : params) {
            Oid type = 0;
            int format = 0;
            bool null = v.isNull();
            switch (v.typeId()) {
            case QMetaType::UnknownType:
                null = true;
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
                storage.push_back(QByteArray::number(v.toLongLong()));
                break;
            case QMetaType::Bool:
                storage.push_back(v.toBool() ? "1" : "0");
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                storage.push_back(QByteArray::number(v.toDouble(), 'g', 17));
                break;
            case QMetaType::QByteArray:
                storage.push_back(v.toByteArray());
                type = byteaOid;
                format = 1;
                break;
            default:
                storage.push_back(v.toString().toUtf8());
                break;
            }
            if (null)
                storage.emplace_back();
            values.push_back(null ? nullptr : storage.back().constData());
            lengths.push_back(int(storage.back().size()));
            formats.push_back(format);
            types.push_back(type);
        }
    }
    int count() const { return int(values.size()); }
};

// A transaction whose statements take as long as they take: the program's statement limit is lifted, the
// administrator's (the session's settings) stands.
extern const char* const untimedTransaction;

// The most a list read from the server may take, in bytes (PgEngine::setAnswerLimit).
std::int64_t answerLimit();

// What became of a transaction whose COMMIT went unanswered, as a new session learns it.
enum class CommitOutcome { Committed, Aborted, Unknown };
// ask runs a statement on a new session and gives its answer's first field as text (empty for none or
// NULL); it throws the DbError of a statement that failed. A transaction the server still has in
// progress belongs to a session that has not ended there yet: it is ended (only while it holds that
// transaction, backend), and asked again. A server that cannot be reached is asked again too, until
// waitMs have passed.
CommitOutcome inDoubtCommit(const std::function<QString(const QString& sql, const QVariantList& params)>& ask,
                            std::int64_t transaction, int backend, int waitMs);

} // namespace karvelo::mapdb::pg
