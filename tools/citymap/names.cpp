/*
 * Assembles upper-case Turkish place names by joining words drawn at random from fixed lists, and
 * keeps them distinct in two ways. The NameMaker methods build a candidate in a lambda and pass it
 * to unique, which redraws on a repeat and records the result in m_used, a set shared by streets,
 * mosques, parks and the rest. Draws come from m_rng and a retry draws again, so a name depends on
 * the calls made before it. anyExtra skips that set; NumberedNames can number such names from a
 * fixed table of counters, provided names already taken are passed to reserve before next is
 * called.
 */
#include "citymap/names.h"

#include <QList>

#include <algorithm>

namespace karvelo::citymap {

namespace {

// Entries are stored in capitals because genitive and the first-letter search compare exact
// upper-case letters. pick chooses by position, so adding, removing or moving an entry changes the
// names a given seed produces. JALE and JÜLİDE are the only words beginning with J among the four
// lists that singleWords joins.
const char* const kNature[] = {
    "AKASYA",   "ARDIÇ",   "AYVA",     "ALTINBAŞAK", "BADEM",   "BEGONYA",  "BAŞAK",     "BÖĞÜRTLEN",
    "CEVİZ",    "CENNET",  "CEYLAN",   "ÇINAR",      "ÇAMLIK",  "ÇİĞDEM",   "ÇİÇEK",     "ÇAĞLAYAN",
    "DEFNE",    "DUT",     "DEĞİRMEN", "DERE",       "ELMA",    "ERİK",     "EFLATUN",   "FINDIK",
    "FESLEĞEN", "FİDAN",   "GELİNCİK", "GÜL",        "GÜRGEN",  "GÜVERCİN", "HANIMELİ",  "HURMA",
    "HAVUZ",    "HİSAR",   "IHLAMUR",  "ILGIN",      "IŞIK",    "IRMAK",    "İNCİR",     "İNCİ",
    "İPEK",     "İĞDE",    "KARANFİL", "KESTANE",    "KAVAK",   "KUMRU",    "KIRLANGIÇ", "LALE",
    "LEYLAK",   "LİMON",   "LEYLEK",   "MENEKŞE",    "MANOLYA", "MİMOZA",   "MERCAN",    "NAR",
    "NERGİS",   "NİLÜFER", "NANE",     "ORKİDE",     "ORMAN",   "OLUK",     "ÖRDEK",     "ÖZLEM",
    "ÖNCÜ",     "PAPATYA", "PELİT",    "PINAR",      "PALAMUT", "REYHAN",   "RÜZGAR",    "SÜMBÜL",
    "SEDİR",    "SÖĞÜT",   "SELVİ",    "SERÇE",      "ŞEBBOY",  "ŞİMŞİR",   "ŞEFTALİ",   "ŞELALE",
    "TOPRAK",   "TURNA",   "TOMURCUK", "UMUT",       "UĞUR",    "ULU",      "ÜZÜM",      "ÜVEZ",
    "VİŞNE",    "VADİ",    "VAHA",     "YASEMİN",    "YAPRAK",  "YONCA",    "YILDIZ",    "ZAMBAK",
    "ZEYTİN",   "ZAKKUM",  "ZÜMRÜT",   "JALE",       "JÜLİDE",  "OYA",      "ÖRÜMCEK",   "UÇURTMA",
};

const char* const kCities[] = {
    "ADANA",     "AFYON",     "AMASYA",    "ANTALYA",  "ARTVİN",  "BALIKESİR", "BARTIN", "BOLU",
    "BURSA",     "ÇANAKKALE", "ÇORUM",     "DENİZLİ",  "DÜZCE",   "EDİRNE",    "ELAZIĞ", "ERZURUM",
    "ESKİŞEHİR", "GİRESUN",   "GÜMÜŞHANE", "HATAY",    "ISPARTA", "IĞDIR",     "İZMİR",  "KARS",
    "KASTAMONU", "KAYSERİ",   "KONYA",     "KÜTAHYA",  "MALATYA", "MANİSA",    "MARDİN", "MUĞLA",
    "NEVŞEHİR",  "NİĞDE",     "ORDU",      "OSMANİYE", "RİZE",    "SAMSUN",    "SİİRT",  "SİNOP",
    "SİVAS",     "ŞANLIURFA", "ŞIRNAK",    "TOKAT",    "TRABZON", "UŞAK",      "VAN",    "YALOVA",
    "YOZGAT",    "ZONGULDAK",
};

const char* const kIdeas[] = {
    "BARIŞ",  "DOSTLUK", "KARDEŞLİK", "SEVGİ",   "HÜRRİYET", "İSTİKLAL", "CUMHURİYET", "ZAFER",
    "SAADET", "SELAMET", "ŞEHİTLER",  "GAZİLER", "KURTULUŞ", "MİLLET",   "VATAN",      "ÖZGÜRLÜK",
    "BİRLİK", "ESENLİK", "HUZUR",     "ŞEREF",   "ÜLKÜ",     "YURT",     "GENÇLİK",    "ÇALIŞKANLAR",
};

const char* const kTrades[] = {
    "BAKIRCILAR",  "DEMİRCİLER",  "KALAYCILAR", "SEMERCİLER",  "SARAÇLAR",    "KUYUMCULAR",  "TERZİLER",
    "BAKKALLAR",   "ATTARLAR",    "BOYACILAR",  "DÖKMECİLER",  "HASIRCILAR",  "İPEKÇİLER",   "KAZANCILAR",
    "KEÇECİLER",   "MUMCULAR",    "NALBANTLAR", "SEPETÇİLER",  "TABAKLAR",    "URGANCILAR",  "YEMENİCİLER",
    "YORGANCILAR", "ZAHİRECİLER", "CAMCILAR",   "FIÇICILAR",   "GÜMÜŞÇÜLER",  "HALICILAR",   "ÇİNİCİLER",
    "OKÇULAR",     "SAATÇİLER",   "ŞEKERCİLER", "TESPİHÇİLER", "ÇÖMLEKÇİLER", "ÇİLİNGİRLER", "ÖRMECİLER",
};

// Joined with kThings these give 22 * 24 = 528 different pairs, such as "YEŞİL ÇEŞME", so two
// short lists cover many streets.
const char* const kAdjectives[] = {"YEŞİL", "BÜYÜK", "KÜÇÜK", "ESKİ",  "YENİ",  "UZUN", "GENİŞ", "AK",
                                   "KARA",  "SARI",  "MAVİ",  "GÜZEL", "SERİN", "ÜST",  "ALT",   "ORTA",
                                   "ÇİFTE", "ÜÇ",    "YEDİ",  "KIRK",  "TATLI", "DAR"};

const char* const kThings[] = {"ÇEŞME", "PINAR", "BAHÇE", "KONAK", "DEĞİRMEN", "KUYU", "ÇINAR",  "KÖPRÜ",
                               "TEPE",  "YOKUŞ", "HAN",   "FIRIN", "KAPI",     "KULE", "SU",     "BAĞ",
                               "DUT",   "SÖĞÜT", "SELVİ", "HAVUZ", "MEKTEP",   "YALI", "ÇARDAK", "ÇAYIR"};

// With the 70 entries of kFamily these 117 make 8190 different persons, and a title from kTitles
// in front raises that to 98280. Person names therefore repeat far less often than names from a
// single word list.
const char* const kGiven[] = {
    "ABDULLAH", "ADNAN",  "AHMET",    "ALİ",    "AYŞE",   "AZİZ",     "BAHRİ",   "BEKİR",   "BÜLENT",
    "BURHAN",   "CAHİT",  "CELAL",    "CEMAL",  "CEMİL",  "CEVDET",   "CEVAT",   "ÇETİN",   "ÇAĞLAR",
    "DURSUN",   "DERVİŞ", "EMİNE",    "EMİN",   "ENVER",  "ERTUĞRUL", "ESAT",    "FAHRİ",   "FATMA",
    "FERİT",    "FEVZİ",  "FİKRET",   "FUAT",   "GALİP",  "GÜLSÜM",   "GÜLTEN",  "HAKKI",   "HALİL",
    "HALİME",   "HAMDİ",  "HASAN",    "HATİCE", "HAYRİ",  "HİLMİ",    "HÜSEYİN", "HÜSNÜ",   "IŞIL",
    "İBRAHİM",  "İHSAN",  "İLHAN",    "İSMAİL", "İSMET",  "JALE",     "JÜLİDE",  "KADİR",   "KAMİL",
    "KAZIM",    "KEMAL",  "KERİM",    "LATİF",  "LEMAN",  "LÜTFİ",    "MAHMUT",  "MEHMET",  "MELAHAT",
    "MUSTAFA",  "MURAT",  "MÜNİR",    "NACİ",   "NAİLE",  "NAZIM",    "NECATİ",  "NECİP",   "NİHAT",
    "NURİ",     "ORHAN",  "OSMAN",    "OĞUZ",   "ÖMER",   "ÖZCAN",    "RAGIP",   "RAMAZAN", "RAUF",
    "RECEP",    "REFİK",  "RIZA",     "SABRİ",  "SADIK",  "SAİT",     "SALİH",   "SAMİ",    "SELİM",
    "SEVİM",    "SITKI",  "SÜLEYMAN", "ŞAKİR",  "ŞEVKET", "ŞÜKRÜ",    "ŞERİFE",  "TAHSİN",  "TAHİR",
    "TALAT",    "TEVFİK", "TURAN",    "TURGUT", "UĞUR",   "ÜMİT",     "ÜLKÜ",    "VAHİT",   "VEHBİ",
    "VEYSEL",   "YAHYA",  "YAŞAR",    "YAVUZ",  "YUSUF",  "ZEKİ",     "ZEYNEP",  "ZİYA",    "ZÜBEYDE",
};

const char* const kFamily[] = {
    "AKSOY",    "AKTAŞ",  "ARSLAN", "AYDIN",  "BALCI",   "BAYRAK", "BULUT",   "CAN",      "COŞKUN", "ÇAKIR",
    "ÇELİK",    "ÇETİN",  "ÇİFTÇİ", "DEMİR",  "DOĞAN",   "DURMAZ", "ERDEM",   "EREN",     "ERGÜN",  "GÜLER",
    "GÜNEŞ",    "GÜRSOY", "GÜVEN",  "IŞIKLI", "ILGAZ",   "İNCE",   "İPEKÇİ",  "KAHRAMAN", "KARA",   "KARACA",
    "KAYA",     "KESKİN", "KILIÇ",  "KOÇ",    "KORKMAZ", "KURT",   "KÜÇÜK",   "MUTLU",    "OKTAY",  "ORAL",
    "ÖZDEMİR",  "ÖZKAN",  "ÖZTÜRK", "POLAT",  "SARI",    "SEZER",  "SÖNMEZ",  "ŞAHİN",    "ŞEN",    "ŞİMŞEK",
    "TAŞ",      "TEKİN",  "TOPRAK", "TUNÇ",   "TÜRKMEN", "UYSAL",  "ÜNAL",    "ÜNLÜ",     "VURAL",  "YAVUZ",
    "YILDIRIM", "YILDIZ", "YILMAZ", "YÜCEL",  "YÜKSEL",  "ZENGİN", "JANKAYA", "GENÇ",     "ECE",    "NAZLI",
};

const char* const kTitles[] = {"ŞEHİT", "DOKTOR", "ÖĞRETMEN", "MİMAR",  "KAPTAN", "ŞAİR",
                               "HAFIZ", "MUHTAR", "YÜZBAŞI",  "AVUKAT", "HACI",   "MÜFTÜ"};

const char* const kFamous[] = {
    "İNÖNÜ",
    "GAZİ MUSTAFA KEMAL",
    "FEVZİ ÇAKMAK",
    "KAZIM KARABEKİR",
    "MİMAR SİNAN",
    "YUNUS EMRE",
    "MEVLANA",
    "HACI BEKTAŞ VELİ",
    "NAMIK KEMAL",
    "ZİYA GÖKALP",
    "MEHMET AKİF ERSOY",
    "BARBAROS HAYRETTİN",
    "PİRİ REİS",
    "FATİH SULTAN MEHMET",
    "KANUNİ SULTAN SÜLEYMAN",
    "YAVUZ SULTAN SELİM",
    "ALPARSLAN",
    "MALAZGİRT",
    "DUMLUPINAR",
    "SAKARYA",
    "İSMET PAŞA",
    "KARACAOĞLAN",
    "PİR SULTAN ABDAL",
    "AŞIK VEYSEL",
    "ORHAN VELİ",
    "FUZULİ",
    "NASREDDİN HOCA",
    "EVLİYA ÇELEBİ",
    "ULUBATLI HASAN",
    "KÖROĞLU",
    "DEDE KORKUT",
    "ŞEMSETTİN SAMİ",
    "ÇANAKKALE ŞEHİTLERİ",
    "ÖMER SEYFETTİN",
    "TEVFİK FİKRET",
};

const char* const kAvenueWords[] = {
    "İSTASYON",   "ÇARŞI",    "İSKELE",   "HASTANE", "LİMAN",       "HÜKÜMET",  "BELEDİYE",
    "ÜNİVERSİTE", "GAR",      "KIŞLA",    "SANAYİ",  "ÖĞRETMENLER", "ŞEHİTLER", "GAZİLER",
    "CUMHURİYET", "İSTİKLAL", "HÜRRİYET", "ZAFER",   "VATAN",       "MİLLET",   "ESKİ İSTANBUL",
    "YENİ YOL",   "KALE",     "BAĞLAR",   "ORDU",    "ULUS",
};

// Entries have no " MAHALLESİ"; district() adds it and districtStem() takes it off again. There
// are 56 of them, so a 57th district from the same NameMaker must carry a number.
const char* const kDistricts[] = {
    "YENİDOĞAN",    "KÖPRÜBAŞI",  "ÇARŞI",      "HİSARALTI",  "BAĞLARBAŞI",   "KALEİÇİ",    "İSKELE",
    "DEĞİRMENDERE", "ÇAMLICA",    "KURTULUŞ",   "GÜZELYALI",  "ESENTEPE",     "YEŞİLTEPE",  "FATİH",
    "GAZİPAŞA",     "CUMHURİYET", "İSTİKLAL",   "ZAFER",      "BAHÇELİEVLER", "KARŞIYAKA",  "SARIKAYA",
    "PINARBAŞI",    "ÜÇKUYULAR",  "ŞEHİTLER",   "AKINCILAR",  "BARBAROS",     "CEVİZLİ",    "ÇINARLI",
    "DUTLUK",       "ELMALIK",    "FEVZİPAŞA",  "GÜLBAHÇE",   "HACIİLYAS",    "ILICA",      "İNÖNÜ",
    "KAVAKLIDERE",  "LALELİ",     "MERKEZ",     "NAMIKKEMAL", "OSMANGAZİ",    "ÖRNEKKÖY",   "PAŞAKAPI",
    "REŞADİYE",     "SÖĞÜTLÜ",    "ŞİRİNEVLER", "TOPHANE",    "UÇARSU",       "ÜNİVERSİTE", "VALİKONAĞI",
    "YALI",         "ZEYTİNLİK",  "JANDARMA",   "ORTA",       "TAŞLIK",       "KAYABAŞI",   "EMİRGAN",
};

// These already carry the possessive ending and so need an owner in the genitive before them, as
// in "HASAN'IN ÇEŞMESİ". The plain forms for use after an adjective are in kThings.
const char* const kPossessed[] = {"ÇEŞMESİ", "BAHÇESİ", "KONAĞI", "DEĞİRMENİ", "FIRINI",  "KUYUSU",
                                  "ÇINARI",  "HANI",    "EVİ",    "DÜKKANI",   "KAHVESİ", "BAĞI"};

const char* const kHonorifics[] = {"EFENDİ", "AĞA", "PAŞA", "BEY", "HOCA", "DEDE"};

// N is deduced from the array, so a list can grow without a separate count to keep in step. The
// words are stored as UTF-8 and have to be decoded as such to keep their Turkish letters.
template <std::size_t N> QString pick(Rng& rng, const char* const (&items)[N]) {
    return QString::fromUtf8(items[rng.below(int(N))]);
}

QString person(Rng& rng) {
    return pick(rng, kGiven) + u' ' + pick(rng, kFamily);
}

// Every single word a street may be named after, for names that must begin with a given letter.
const QList<QString>& singleWords() {
    // Built once on the first call and then shared by reference, so the UTF-8 decoding is not
    // repeated for each street. Initialisation of a local static is thread-safe in C++, and the
    // list is const afterwards.
    static const QList<QString> words = [] {
        QList<QString> all;
        for (const char* w : kNature)
            all.append(QString::fromUtf8(w));
        for (const char* w : kCities)
            all.append(QString::fromUtf8(w));
        for (const char* w : kIdeas)
            all.append(QString::fromUtf8(w));
        for (const char* w : kTrades)
            all.append(QString::fromUtf8(w));
        return all;
    }();
    return words;
}

} // namespace

// Adds the Turkish genitive by vowel harmony: the last vowel picks the ending, and a name that
// itself ends in a vowel gets a linking N. AHMET has E last and gives AHMET'İN, TURGUT gives
// TURGUT'UN, ALİ gives ALİ'NİN. The input must be in capitals, since lower-case vowels are not
// recognised.
QString NameMaker::genitive(const QString& name) {
    static const QString vowels = QStringLiteral("AIOUEİÖÜ");
    QChar last;
    // Searches from the end because only the last vowel counts: in ORHAN the A decides, giving
    // ORHAN'IN, not the O. If there is no vowel, last stays null and the final else supplies İN.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (vowels.contains(name[i])) {
            last = name[i];
            break;
        }
    }
    QString suffix;
    if (last == u'A' || last == u'I')
        suffix = QStringLiteral("IN");
    else if (last == u'O' || last == u'U')
        suffix = QStringLiteral("UN");
    else if (last == u'Ö' || last == u'Ü')
        suffix = QStringLiteral("ÜN");
    else
        suffix = QStringLiteral("İN");
    // The emptiness test must come first, because back() may not be called on an empty string.
    if (!name.isEmpty() && vowels.contains(name.back()))
        suffix.prepend(u'N');
    return name + u'\'' + suffix;
}

// Turns "YALI MAHALLESİ" into "YALI" so that another ending can follow. A number added by unique
// goes too, since everything from the match on is cut: "YALI MAHALLESİ 2" also gives "YALI". Text
// without the word, or with nothing before it, is returned whole.
QString NameMaker::districtStem(const QString& district) {
    const qsizetype cut = district.lastIndexOf(QStringLiteral(" MAHALLESİ"));
    return cut > 0 ? district.left(cut) : district;
}

// Calls make until it gives a name not in m_used, at most 200 times, which bounds the work when a
// pool is used up. After that each try draws a fresh base and adds a rising number from 2, so the
// loop ends even if make can give only one name. make runs only during this call, so lambdas may
// capture locals by reference.
QString NameMaker::unique(const std::function<QString()>& make) {
    QString name;
    for (int attempt = 0; attempt < 200; ++attempt) {
        name = make();
        if (!m_used.contains(name))
            break;
    }
    // A crowded pool still gives a distinct name.
    for (int n = 2; m_used.contains(name); ++n)
        name = make() + QStringLiteral(" ") + QString::number(n);
    // The final form is stored, number included, so a later "X 2" cannot repeat an earlier one.
    m_used.insert(name);
    return name;
}

QString NameMaker::streetSuffix() {
    return m_rng.chance(0.7) ? QStringLiteral("SOKAK") : QStringLiteral("SOKAĞI");
}

QString NameMaker::street(QChar firstLetter) {
    if (!firstLetter.isNull()) {
        QList<QString> fitting;
        for (const QString& w : singleWords())
            if (w.startsWith(firstLetter))
                fitting.append(w);
        // When no word fits, as for Ğ, the code falls through to the general mix and the letter is
        // not honoured. A small fitting list runs out soon: J has two words and two suffixes,
        // hence four names before numbers appear.
        if (!fitting.isEmpty())
            return unique([&] { return fitting[m_rng.below(int(fitting.size()))] + u' ' + streetSuffix(); });
    }
    return unique([&] {
        // One draw from 0 to 99 is compared with rising limits, so each share is the gap between
        // neighbours: 34 in 100 nature words, 12 cities, 8 trades, and so on to 5 ideas. A draw of
        // 50 passes 34 and 46 and lands on trades. Moving one limit changes the shares on both
        // sides of it.
        const int kind = m_rng.below(100);
        QString base;
        if (kind < 34)
            base = pick(m_rng, kNature);
        else if (kind < 46)
            base = pick(m_rng, kCities);
        else if (kind < 54)
            base = pick(m_rng, kTrades);
        else if (kind < 62)
            base = pick(m_rng, kAdjectives) + u' ' + pick(m_rng, kThings);
        else if (kind < 70)
            base = pick(m_rng, kAdjectives) + u' ' + pick(m_rng, kNature);
        else if (kind < 84)
            base = person(m_rng);
        else if (kind < 95)
            base = pick(m_rng, kTitles) + u' ' + person(m_rng);
        else
            base = pick(m_rng, kIdeas);
        return base + u' ' + streetSuffix();
    });
}

QString NameMaker::deadEnd() {
    return unique([&] {
        const QString base =
            m_rng.chance(0.5) ? pick(m_rng, kNature) : pick(m_rng, kAdjectives) + u' ' + pick(m_rng, kThings);
        return base + QStringLiteral(" ÇIKMAZI");
    });
}

// The genitive is applied to the complete owner, so an honorific takes the ending instead of the
// given name: "HASAN AĞA" becomes "HASAN AĞA'NIN KONAĞI SOKAK".
QString NameMaker::possessiveStreet() {
    return unique([&] {
        const QString owner =
            m_rng.chance(0.8) ? pick(m_rng, kGiven) : pick(m_rng, kGiven) + u' ' + pick(m_rng, kHonorifics);
        return genitive(owner) + u' ' + pick(m_rng, kPossessed) + u' ' + streetSuffix();
    });
}

QString NameMaker::avenue() {
    return unique([&] {
        const QString base = m_rng.chance(0.5) ? pick(m_rng, kFamous) : pick(m_rng, kAvenueWords);
        return base + QStringLiteral(" CADDESİ");
    });
}

// The first boulevard gets the fixed name without touching m_rng. Once that is in m_used, later
// calls draw from kFamous, so a second call does not spend 200 attempts on a constant.
QString NameMaker::boulevard() {
    if (!m_used.contains(QStringLiteral("ATATÜRK BULVARI")))
        return unique([] { return QStringLiteral("ATATÜRK BULVARI"); });
    return unique([&] { return pick(m_rng, kFamous) + QStringLiteral(" BULVARI"); });
}

QString NameMaker::district() {
    return unique([&] { return pick(m_rng, kDistricts) + QStringLiteral(" MAHALLESİ"); });
}

// Only case 0 uses the district. If that name is taken, the next attempt draws the case anew and
// can leave the district out. The lambda's return type is deduced, so every branch must yield a
// QString; string expressions of differing builder types would not compile here.
QString NameMaker::mosque(const QString& district) {
    return unique([&] {
        switch (m_rng.below(7)) {
        case 0:
            return districtStem(district) + QStringLiteral(" CAMİİ");
        case 1:
            return QStringLiteral("HACI ") + pick(m_rng, kGiven) + QStringLiteral(" CAMİİ");
        case 2:
            return pick(m_rng, kGiven) + u' ' + pick(m_rng, kHonorifics) + QStringLiteral(" CAMİİ");
        case 3:
            return pick(m_rng, kAdjectives) + QStringLiteral(" CAMİİ");
        case 4:
            return QStringLiteral("ŞEYH ") + pick(m_rng, kGiven) + QStringLiteral(" CAMİİ");
        case 5:
            return pick(m_rng, kThings) + QStringLiteral(" CAMİİ");
        default:
            return person(m_rng) + QStringLiteral(" CAMİİ");
        }
    });
}

QString NameMaker::school(const QString& district) {
    return unique([&] {
        switch (m_rng.below(6)) {
        case 0:
            return person(m_rng) + QStringLiteral(" İLKOKULU");
        case 1:
            return pick(m_rng, kFamous) + QStringLiteral(" İLKOKULU");
        case 2:
            return pick(m_rng, kIdeas) + QStringLiteral(" ORTAOKULU");
        case 3:
            return districtStem(district) + QStringLiteral(" ANADOLU LİSESİ");
        case 4:
            return pick(m_rng, kFamous) + QStringLiteral(" LİSESİ");
        default:
            return QStringLiteral("ŞEHİT ") + person(m_rng) + QStringLiteral(" ORTAOKULU");
        }
    });
}

QString NameMaker::park(const QString& district) {
    return unique([&] {
        switch (m_rng.below(4)) {
        case 0:
            return districtStem(district) + QStringLiteral(" PARKI");
        case 1:
            return person(m_rng) + QStringLiteral(" PARKI");
        case 2:
            return pick(m_rng, kIdeas) + QStringLiteral(" PARKI");
        default:
            return pick(m_rng, kNature) + QStringLiteral(" PARKI");
        }
    });
}

QString NameMaker::square() {
    return unique([&] {
        return (m_rng.chance(0.5) ? pick(m_rng, kIdeas) : pick(m_rng, kThings)) + QStringLiteral(" MEYDANI");
    });
}

QString NameMaker::hospital(const QString& district) {
    return unique([&] {
        return m_rng.chance(0.6) ? districtStem(district) + QStringLiteral(" DEVLET HASTANESİ")
                                 : person(m_rng) + QStringLiteral(" HASTANESİ");
    });
}

QString NameMaker::bazaar() {
    return unique([&] { return pick(m_rng, kTrades) + QStringLiteral(" ÇARŞISI"); });
}

QString NameMaker::fountain() {
    return unique(
        [&] { return pick(m_rng, kGiven) + u' ' + pick(m_rng, kHonorifics) + QStringLiteral(" ÇEŞMESİ"); });
}

QString NameMaker::bath() {
    return unique([&] {
        return (m_rng.chance(0.5) ? pick(m_rng, kThings) : pick(m_rng, kGiven) + QStringLiteral(" BEY")) +
               QStringLiteral(" HAMAMI");
    });
}

// The thing is drawn even when the given-name form is chosen below, so making that draw
// conditional would shift the random sequence and change later names.
QString NameMaker::bridge() {
    return unique([&] {
        QString base = pick(m_rng, kThings);
        // Avoids the doubled "KÖPRÜ KÖPRÜSÜ" by using "İSKELE KÖPRÜSÜ" instead.
        if (base == QStringLiteral("KÖPRÜ"))
            base = QStringLiteral("İSKELE");
        return (m_rng.chance(0.6) ? base : pick(m_rng, kGiven) + QStringLiteral(" PAŞA")) +
               QStringLiteral(" KÖPRÜSÜ");
    });
}

// A district has just one possible pier name, so a second pier there goes through all 200 attempts
// and comes out as "YALI İSKELESİ 2".
QString NameMaker::pier(const QString& district) {
    return unique([&] { return districtStem(district) + QStringLiteral(" İSKELESİ"); });
}

QString NameMaker::grove() {
    return unique([&] { return pick(m_rng, kNature) + QStringLiteral(" KORUSU"); });
}

QString NameMaker::island() {
    return unique([&] { return pick(m_rng, kNature) + QStringLiteral(" ADASI"); });
}

// Five names exist, so a sixth cemetery has to be numbered.
QString NameMaker::cemetery() {
    return unique([&] {
        static const char* const kinds[] = {"ASRİ", "ŞEHİTLİK", "ESKİ ÇARŞI", "KARACA AHMET", "YUKARI"};
        return pick(m_rng, kinds) + QStringLiteral(" MEZARLIĞI");
    });
}

// The name is constant and uses no random draw; a repeated call returns it with " 2" after it.
QString NameMaker::stadium() {
    return unique([] { return QStringLiteral("TELMORA ŞEHİR STADYUMU"); });
}

// Gives four possible names per district; a fifth office with the same stem gets a number.
QString NameMaker::office(const QString& district) {
    return unique([&] {
        const QString stem = districtStem(district);
        switch (m_rng.below(4)) {
        case 0:
            return stem + QStringLiteral(" POSTANESİ");
        case 1:
            return stem + QStringLiteral(" HALK KÜTÜPHANESİ");
        case 2:
            return stem + QStringLiteral(" POLİS KARAKOLU");
        default:
            return stem + QStringLiteral(" SAĞLIK OCAĞI");
        }
    });
}

// Goes through m_used because anyExtra can produce names that street also makes, such as a person
// followed by SOKAK.
QString NameMaker::extra() {
    return unique([&] { return anyExtra(); });
}

// Returns a name without looking it up or recording it, so repeats are possible and the caller has
// to deal with them. The work per name stays constant however many were made before.
QString NameMaker::anyExtra() {
    const int kind = m_rng.below(100);
    QString suffix;
    // Drawn apart from kind, so each pattern meets each ending in the same shares: SOKAK 6 in 10,
    // SOKAĞI 2, CADDESİ 1 and ÇIKMAZI 1.
    const int s = m_rng.below(10);
    if (s < 6)
        suffix = QStringLiteral("SOKAK");
    else if (s < 8)
        suffix = QStringLiteral("SOKAĞI");
    else if (s < 9)
        suffix = QStringLiteral("CADDESİ");
    else
        suffix = QStringLiteral("ÇIKMAZI");
    if (kind < 40)
        return person(m_rng) + u' ' + suffix;
    if (kind < 68)
        return pick(m_rng, kTitles) + u' ' + person(m_rng) + u' ' + suffix;
    if (kind < 70)
        return QStringLiteral("ESKİ BELEDİYE BAŞKANI ") + person(m_rng) + u' ' + suffix;
    if (kind < 80)
        return pick(m_rng, kAdjectives) + u' ' + pick(m_rng, kNature) + u' ' + suffix;
    if (kind < 88)
        return pick(m_rng, kGiven) + u' ' + pick(m_rng, kGiven) + u' ' + pick(m_rng, kFamily) + u' ' + suffix;
    if (kind < 94)
        return pick(m_rng, kCities) + u' ' + pick(m_rng, kThings) + u' ' + suffix;
    return genitive(pick(m_rng, kGiven)) + u' ' + pick(m_rng, kPossessed) + u' ' + suffix;
}

namespace {

// 22 bits make 4,194,304 counters of four bytes, 16 MiB, however many names are numbered. More
// bits would cost memory but make fewer names share a counter.
constexpr int kSlotBits = 22;

} // namespace

// Zero marks a counter that no name has used yet; next relies on this to hand out the bare name.
NumberedNames::NumberedNames() : m_given(std::size_t(1) << kSlotBits, 0) {}

// Maps a name to its counter without storing the name, so different names may share one. That is
// harmless for distinctness: a shared counter only runs ahead, which skips numbers but never gives
// one out twice for the same name.
quint32& NumberedNames::slotOf(QStringView name) {
    quint64 h = 14695981039346656037ull; // FNV-1a over the UTF-16 units, then mixed
    for (QChar c : name) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    // Keeps the top 22 bits by shifting right by 42, which gives 0 to 4,194,303, exactly the
    // indexes of the table. The multiplications carry differences upwards, so the top bits depend
    // on the whole name.
    return m_given[std::size_t(h >> (64 - kSlotBits))];
}

// Marks a name made elsewhere as taken, so that next does not produce it again. After reserve("X
// 12") the counter of X is at least 12 and next("X") gives "X 13"; after reserve("X") it gives "X
// 2".
void NumberedNames::reserve(const QString& name) {
    // "X 12" holds X's slot at 12 at least; a bare name holds it at 1.
    qsizetype digits = name.size();
    // isDigit also accepts decimal digits of other scripts, so the limit of 128 keeps this to 0 to
    // 9, the digits QString::number writes. Afterwards digits is the index where the trailing
    // number starts, or the length if there is none.
    while (digits > 0 && name[digits - 1].isDigit() && name[digits - 1].unicode() < 128)
        --digits;
    quint32 number = 1;
    QStringView base(name);
    // Splits only the form next writes: a non-empty base, one space and a number without a leading
    // zero. "X 05", "X5" and a name of digits alone count as bare names. The size test comes
    // before name[digits], which would otherwise read past the end.
    if (digits > 1 && digits < name.size() && name[digits - 1] == u' ' && name[digits] != u'0') {
        bool ok = false;
        // A number too large for 32 bits leaves ok false, and the full text is then reserved as a
        // bare name.
        const uint n = QStringView(name).mid(digits).toUInt(&ok);
        if (ok) {
            number = std::max<quint32>(n, 1);
            base = QStringView(name).left(digits - 1);
        }
    }
    // Taking the maximum means the counter is never lowered, so names can be reserved in any order
    // and more than once.
    quint32& given = slotOf(base);
    given = std::max(given, number);
}

// Three calls with "X" on a fresh counter give "X", "X 2" and "X 3". The name passed in should not
// itself end in a space and a number, because it is hashed whole here while reserve splits such a
// name.
QString NumberedNames::next(const QString& name) {
    quint32& given = slotOf(name);
    // Tests the old value and counts up in one step through the reference. A counter at 0 becomes
    // 1 and the bare name is returned; one at 1 becomes 2, which is the number added below.
    if (given++ == 0)
        return name;
    return name + u' ' + QString::number(given);
}

} // namespace karvelo::citymap
