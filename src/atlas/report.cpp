/*
 * Keeps findings in the order they are added and counts errors on the way, so asking whether there
 * are any needs no search.
 */
#include "atlas/report.h"

namespace karvelo::atlas {

void Report::add(Severity severity, const QString& where, const QString& text) {
    m_findings.append({severity, where, text});
    if (severity == Severity::Error)
        ++m_errors;
}

QList<Finding> Report::only(Severity severity) const {
    QList<Finding> out;
    for (const Finding& f : m_findings)
        if (f.severity == severity)
            out.append(f);
    return out;
}

} // namespace karvelo::atlas
