#include "core/places/keyfilter.h"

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

QString upperCaseTypedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane arrives as one key of two code units; it passes unchanged.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(text.mid(i, 2));
            ++i;
        } else {
            out.append(upperCaseTyped(QString(text[i])));
        }
    }
    return out;
}

} // namespace karvelo::places
