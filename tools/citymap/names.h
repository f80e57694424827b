#pragma once

#include "citymap/rng.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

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
    // The same kind of name without the look-up: it may repeat an earlier one.
    QString anyExtra();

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

// Names that never repeat, without a list of those given: a name drawn again gets the next number of
// its slot ("ÇINAR SOKAK 2"). Every name falls into one slot of a fixed table by its hash, so the
// memory is the table's whatever the count; two names that share a slot merely skip numbers. The hash
// is this class's own, so that a seed gives the same names on every machine.
class NumberedNames {
public:
    NumberedNames();
    // A name handed out elsewhere, bare or numbered: neither it nor its lower numbers come again.
    void reserve(const QString& name);
    // The name itself the first time its slot is asked, then it with the slot's next number.
    QString next(const QString& name);

private:
    quint32& slotOf(QStringView name);

    std::vector<quint32> m_given; // the highest number given in a slot; 1 for a bare name
};

} // namespace karvelo::citymap
