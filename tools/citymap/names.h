#pragma once

#include "citymap/rng.h"

#include <QSet>
#include <QString>

#include <functional>

namespace karvelo::citymap {

// Real-looking Turkish place names in upper case, each handed out once (unless asked otherwise).
class NameMaker {
public:
    explicit NameMaker(Rng& rng) : m_rng(rng) {}

    // A street ("... SOKAK" or "... SOKAĞI"); with a letter, one that begins with it.
    QString street(QChar firstLetter = QChar());
    QString deadEnd();
    QString possessiveStreet(); // "HASAN'IN ÇEŞMESİ SOKAK"
    QString avenue();
    QString boulevard();
    QString district();
    QString mosque(const QString& district);
    QString school(const QString& district);
    QString park(const QString& district);
    QString square();
    QString hospital(const QString& district);
    QString bazaar();
    QString fountain();
    QString bath();
    QString bridge();
    QString pier(const QString& district);
    QString grove();
    QString island();
    QString cemetery();
    QString stadium();
    QString office(const QString& district); // post office, library, police station

    // One more name from the parts, for index rows beyond what the map labels.
    QString extra();

    // "HASAN" -> "HASAN'IN", "AYŞE" -> "AYŞE'NİN": the genitive after an apostrophe.
    static QString genitive(const QString& name);
    // The first word of a district's name without its "MAHALLESİ".
    static QString districtStem(const QString& district);

private:
    QString unique(const std::function<QString()>& make);
    QString streetSuffix();

    Rng& m_rng;
    QSet<QString> m_used;
};

} // namespace karvelo::citymap
