#include "places/keyfilter.h"

namespace karvelo::places {

QString upperCaseTyped(const QString& typed) {
    if (typed.size() != 1)
        return typed;
    const QChar c = typed.at(0);
    if (c == u'i')
        return QStringLiteral("İ");
    if (c == u'ı')
        return QStringLiteral("I");
    const QString upper = typed.toUpper();
    // One character in, one character out: a few letters upper-case into two (ß -> SS).
    return upper.size() == 1 ? upper : typed;
}

} // namespace karvelo::places
