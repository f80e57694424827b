/*
 * Builds a two-line report by plain concatenation, so the first line keeps a blank before its CR
 * LF.
 */
#include "platform/errorreport.h"

namespace karvelo::platform {

QString errorReportText(int number, const QString& description, const QString& location) {
    return QStringLiteral("Hata Kod: ") + QString::number(number) + QStringLiteral(" (") + description +
           QStringLiteral(") ") + QStringLiteral("\r\n") + QStringLiteral("Konum: ") + location;
}

} // namespace karvelo::platform
