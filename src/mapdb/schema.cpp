/*
 * Checks names and texts before they are written, and words the refusal in Turkish. nameFault
 * holds the whole rule and only returns a sentence; checkPlaceName turns that sentence into a
 * thrown DbError, while the length and text checks apply one part of the rule each. They share the
 * character count and the control test, so the limits agree between them.
 */
#include "mapdb/schema.h"

#include "mapdb/dberror.h"

#include <QList>

#include <algorithm>

namespace karvelo::mapdb {

namespace {

// Characters as the engine counts them: code points, not UTF-16 units.
qsizetype characterCount(const QString& text) {
    qsizetype characters = 0;
    for (const QChar c : text) {
        // A character beyond U+FFFF is a high and a low surrogate; skipping the low one counts the
        // pair once, so a letter and an emoji (three units) give 2.
        if (!c.isLowSurrogate())
            ++characters;
    }
    return characters;
}

// Nothing a reader would see: white space of any width, and the characters that only shape their
// neighbours (a zero-width space or joiner, a soft hyphen, a byte-order mark).
bool isInvisible(char32_t c) {
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format;
}

bool onlyInvisible(const QString& text) {
    // Whole code points are needed to find the category of a character beyond U+FFFF. An empty
    // text also gives true here, so nameFault tests for it first.
    const QList<uint> points = text.toUcs4();
    return std::all_of(points.begin(), points.end(), [](uint c) { return isInvisible(char32_t(c)); });
}

// The name's kind in a sentence: "Yer adı", and in the locative, "Yer adında".
QString kindOf(NameOf what) {
    switch (what) {
    case NameOf::City:
        return QStringLiteral("Şehir adı");
    case NameOf::Neighbourhood:
        return QStringLiteral("Mahalle adı");
    case NameOf::Place:
        break;
    }
    return QStringLiteral("Yer adı");
}

QString tooLong(qsizetype characters, NameOf what) {
    const QString kind = kindOf(what);
    return QStringLiteral("%1 çok uzun (%2 karakter); bir %3 en çok %4 karakter olabilir.")
        .arg(kind)
        .arg(characters)
        .arg(kind.toLower())
        .arg(maxPlaceNameLength);
}

const QString nothingSaved = QStringLiteral(" Kaydedilmedi.");

} // namespace

bool isControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

std::optional<QString> nameFault(const QString& name, NameOf what) {
    const QString kind = kindOf(what);
    const auto control = std::find_if(name.begin(), name.end(), isControlCharacter);
    // The suffix makes the locative, "Yer adında"; the code is padded to four hex digits, so a tab
    // reads U+0009.
    if (control != name.end())
        return QStringLiteral("%1 bir denetim karakteri (U+%2) var; satır sonu, sekme gibi denetim "
                              "karakterleri bir adda olamaz.")
            .arg(kind + QStringLiteral("nda"),
                 QString::number(control->unicode(), 16).toUpper().rightJustified(4, u'0'));
    if (const qsizetype characters = characterCount(name); characters > maxPlaceNameLength)
        return tooLong(characters, what);
    if (name.isEmpty())
        return kind + QStringLiteral(" boş.");
    if (onlyInvisible(name))
        return kind + QStringLiteral(" boş: yalnızca boşluk ya da görünmeyen karakterler var.");
    return std::nullopt;
}

void checkPlaceName(const QString& name) {
    const auto fault = nameFault(name);
    if (!fault)
        return;
    // nameFault gives only a sentence, so the kind of failure is worked out again in its order: a
    // name of 300 characters with a tab in it is Statement, not TooLong.
    const bool controls = std::any_of(name.begin(), name.end(), isControlCharacter);
    throw DbError(!controls && characterCount(name) > maxPlaceNameLength ? DbFailure::TooLong
                                                                         : DbFailure::Statement,
                  *fault + nothingSaved);
}

// Only the length is looked at: an empty name or one with a control character passes here.
void checkPlaceNameLength(const QString& name) {
    if (const qsizetype characters = characterCount(name); characters > maxPlaceNameLength)
        throw DbError(DbFailure::TooLong, tooLong(characters, NameOf::Place) + nothingSaved);
}

void checkTextCharacters(const QString& text) {
    if (std::any_of(text.begin(), text.end(), isControlCharacter))
        throw DbError(DbFailure::Statement,
                      QStringLiteral("Girilen metinde bir denetim karakteri (boş karakter, satır sonu ya da "
                                     "sekme gibi) var; kaydedilmedi."));
}

} // namespace karvelo::mapdb
