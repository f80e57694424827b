#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace karvelo::atlas {

// Called as a long piece of work goes on: what is being done, and done of total steps. Throwing
// Cancelled from it stops the work; whatever the work had begun to write is removed.
using Progress = std::function<void(const QString& stage, qint64 done, qint64 total)>;

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A failure that ends the work, with its Turkish message; nothing is left behind.
class Failure : public std::exception {
public:
    explicit Failure(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "atlas failure"; }

private:
    QString m_message;
};

inline void step(const Progress& progress, const QString& stage, qint64 done, qint64 total) {
    if (progress)
        progress(stage, done, total);
}

} // namespace karvelo::atlas
