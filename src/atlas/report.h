#pragma once

#include <QList>
#include <QString>

namespace karvelo::atlas {

enum class Severity { Error, Warning };

// One thing found in an atlas or its sources: where (a file and line, a sheet, a place) and what.
struct Finding {
    Severity severity;
    QString where;
    QString text;

    bool operator==(const Finding&) const = default;
};

// What a build, a check or an export found, in the order found. Errors stop a build; warnings do not.
class Report {
public:
    void error(const QString& where, const QString& text) { add(Severity::Error, where, text); }
    void warning(const QString& where, const QString& text) { add(Severity::Warning, where, text); }
    void add(Severity severity, const QString& where, const QString& text);

    const QList<Finding>& findings() const { return m_findings; }
    QList<Finding> errors() const { return only(Severity::Error); }
    QList<Finding> warnings() const { return only(Severity::Warning); }
    int errorCount() const { return m_errors; }
    int warningCount() const { return static_cast<int>(m_findings.size()) - m_errors; }
    bool hasErrors() const { return m_errors > 0; }

private:
    QList<Finding> only(Severity severity) const;

    QList<Finding> m_findings;
    int m_errors = 0;
};

} // namespace karvelo::atlas
