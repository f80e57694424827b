/*
 * Turns a comma- or semicolon-separated list of places into PlaceEntry values, and writes such a
 * list back out. Reading goes from bytes to one encoding, then to text, then to a header that
 * settles the separator and the columns, and last to one record at a time. A fault of the whole
 * file, such as mixed encodings or a bad header, ends the read with no places. A fault of one row
 * goes to the report and leaves out that row, so a caller has to look at the report as well as the
 * result. The writer quotes by the same rules the reader undoes.
 */
#include "atlas/placescsv.h"

#include "mapdb/schema.h"
#include "mapdb/turkish.h"
#include "sysinfo/cp1254.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace karvelo::atlas {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

// Stateless makes a multi-byte letter cut off at the end of bytes an error, where a decoder with
// state would wait for the rest of it.
bool isValidUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call operator gives a lazy proxy: the bytes are decoded when it is turned into
    // a QString. Without this otherwise unused variable hasError() would have nothing to tell.
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

struct Record {
    // The line the record starts on, from 1. A quoted field may carry the record over further
    // lines.
    int line = 0;
    QStringList fields;
    // The first fault of form met in the row, empty for none. The fields are filled in even when
    // it is set.
    QString problem;

    // An empty line comes as one empty field and ",," as three; both are blank, and so is a row
    // holding just "".
    bool isBlank() const {
        for (const QString& f : fields)
            if (!f.isEmpty())
                return false;
        return true;
    }
};

bool isBlankChar(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r';
}

// The rows of the text, fields cut at sep, one at a time: a list of any length costs only the row
// being read (and blank rows nothing at all).
class RecordReader {
public:
    // Keeps a view of the text, not a copy, so the string behind it has to outlive the reader.
    RecordReader(QStringView text, QChar sep) : m_text(text), m_sep(sep) {}

    // A line break at the very end of the text does not open another record, and an empty text is
    // at its end from the start.
    bool atEnd() const { return m_i >= m_text.size(); }

    // Reads one record from m_i and leaves m_i behind its line end. Each turn of the loop takes
    // one field. A separator sends it round again even at the end of the text, so "a,b," gives
    // three fields, the last one empty.
    Record next() {
        const QStringView text = m_text;
        const qsizetype n = text.size();
        const QChar sep = m_sep;
        // References to the members, so that the position and the line count carry over to the
        // next call.
        qsizetype& i = m_i;
        int& line = m_line;
        Record record;
        record.line = line;
        for (;;) {
            // Blanks are skipped before looking for a quote, so that a quoted field may be
            // indented; blanks inside the quotes are kept.
            while (i < n && isBlankChar(text[i]))
                ++i;
            QString field;
            if (i < n && text[i] == u'"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text[i];
                    if (c == u'"') {
                        // A doubled quote stands for one and does not close the field: "a""b" in
                        // quotes reads as a"b.
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    // Line breaks inside quotes stay in the field but still count, or later rows
                    // would be reported under the wrong line. In a \r\n pair the \n alone counts;
                    // a \r counts when no \n follows it.
                    if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n')))
                        ++line;
                    field += c;
                    ++i;
                }
                // The field has run to the end of the text here, so the rows after the open quote
                // are part of this record and give this one error together.
                if (!closed && record.problem.isEmpty())
                    record.problem = QStringLiteral("Tırnak kapanmamış.");
                while (i < n && isBlankChar(text[i]))
                    ++i;
                // In "a"b,c the stray b is noted and passed over up to the comma, so the next
                // field still begins at c.
                if (i < n && text[i] != sep && !isLineEnd(text[i])) {
                    if (record.problem.isEmpty())
                        record.problem =
                            QStringLiteral("Kapanan tırnaktan sonra ayırıcı ya da satır sonu gelmeli.");
                    while (i < n && text[i] != sep && !isLineEnd(text[i]))
                        ++i;
                }
            } else {
                // A quote further inside an unquoted field is an ordinary character: 5" pipe keeps
                // its quote mark.
                const qsizetype start = i;
                while (i < n && text[i] != sep && !isLineEnd(text[i]))
                    ++i;
                qsizetype end = i;
                while (end > start && isBlankChar(text[end - 1]))
                    --end;
                field = text.sliced(start, end - start).toString();
            }
            record.fields << field;
            if (i < n && text[i] == sep) {
                ++i;
                continue;
            }
            // Takes \r\n, a lone \r or a lone \n as one line end. At the end of the text neither
            // test holds, and the record simply ends.
            if (i < n && text[i] == u'\r')
                ++i;
            if (i < n && text[i] == u'\n')
                ++i;
            ++line;
            break;
        }
        return record;
    }

private:
    QStringView m_text;
    QChar m_sep;
    qsizetype m_i = 0;
    int m_line = 1;
};

// Where each known column stands in the header, counted from 0, or -1 when the header lacks it.
struct Columns {
    int name = -1;
    int sheet = -1;
    int number = -1;
    int x = -1;
    int y = -1;
    int neighbourhood = -1;
    // The first heading that names a column already found, as it is typed in the file; empty when
    // there is none.
    QString duplicate;

    // Enough to take the header for one: a name and something that places it.
    bool named() const { return name >= 0 && (sheet >= 0 || x >= 0 || y >= 0); }
};

// "mahalle" or "neighbourhood" (also as "neighborhood"), upper-cased the Turkish way: the English name's
// i may come as İ or, typed in capitals, as I.
bool isNeighbourhoodHeader(const QString& h) {
    QString latin = h;
    latin.replace(u'İ', u'I');
    return h == QLatin1String("MAHALLE") || latin == QLatin1String("NEIGHBOURHOOD") ||
           latin == QLatin1String("NEIGHBORHOOD");
}

// Maps the headings to their positions. For "ad;pafta;not" name is 0, sheet is 1 and the third
// heading is passed over, though it still counts towards the fields each row must have.
Columns columnsOf(const QStringList& header) {
    Columns c;
    for (int k = 0; k < header.size(); ++k) {
        // Upper-cased the Turkish way: "ad", "Ad" and "AD" are one column, and so are "numara" and
        // "NUMARA"; the English names hold no i, so nothing else changes.
        const QString h = mapdb::turkishUpper(header[k].trimmed());
        int* slot = h == QLatin1String("NAME") || h == QLatin1String("AD")         ? &c.name
                    : h == QLatin1String("SHEET") || h == QLatin1String("PAFTA")   ? &c.sheet
                    : h == QLatin1String("NUMBER") || h == QLatin1String("NUMARA") ? &c.number
                    : h == QLatin1String("X")                                      ? &c.x
                    : h == QLatin1String("Y")                                      ? &c.y
                    : isNeighbourhoodHeader(h)                                     ? &c.neighbourhood
                                                                                   : nullptr;
        if (!slot)
            continue;
        // Looks at the slot before it is overwritten. In "ad,name,pafta" the second heading finds
        // name already 0, so duplicate becomes "name" and readPlacesCsv refuses the header.
        if (*slot >= 0 && c.duplicate.isEmpty())
            c.duplicate = header[k].trimmed();
        *slot = k;
    }
    return c;
}

QString at(const QString& label, int line) {
    return QStringLiteral("%1, satır %2").arg(label).arg(line);
}

// The lines beyond ASCII of a text that is not valid UTF-8 as a whole, sorted: those that are valid
// UTF-8 and those that are not.
struct Utf8Lines {
    QList<int> valid;
    QList<int> invalid;
};

// Sorts the lines by testing each on its own. Cutting at \n cannot split a letter, since every
// byte of a multi-byte UTF-8 sequence has its high bit set. So when the whole text is invalid, at
// least one line is too.
Utf8Lines utf8Lines(QByteArrayView body) {
    Utf8Lines lines;
    int line = 1;
    for (QByteArrayView rest = body; !rest.isEmpty(); ++line) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView one = end < 0 ? rest : rest.first(end);
        // A plain ASCII line reads the same in both encodings and says nothing about which one the
        // file uses, so it goes in neither list.
        const bool beyondAscii = std::any_of(one.begin(), one.end(), [](char c) { return c & 0x80; });
        if (beyondAscii)
            (isValidUtf8(one) ? lines.valid : lines.invalid) << line;
        // An empty rest ends the loop, so a final line break adds no line.
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    }
    return lines;
}

// The lines a report names one by one: enough to find them, never the whole of a long file.
constexpr int mixedLinesNamed = 100;

// Seven lines with a limit of five give the first five numbers and then "…".
QString firstLines(const QList<int>& lines, int limit) {
    QStringList parts;
    for (qsizetype k = 0; k < lines.size() && k < limit; ++k)
        parts << QString::number(lines[k]);
    return parts.join(QStringLiteral(", ")) + (lines.size() > limit ? QStringLiteral(", …") : QString());
}

// Each of lines as an error of its own, why, the first mixedLinesNamed of them.
void reportLines(const QList<int>& lines, const QString& why, const QString& label, Report& report) {
    for (qsizetype k = 0; k < lines.size() && k < mixedLinesNamed; ++k)
        report.error(at(label, lines[k]), why);
    // For 250 lines the report gets 100 single errors and this one, which speaks of the other 150.
    if (lines.size() > mixedLinesNamed)
        report.error(label, QStringLiteral("… ve böyle %1 satır daha.").arg(lines.size() - mixedLinesNamed));
}

// A file holding both valid multi-byte UTF-8 lines and lines that are not UTF-8: whichever is the
// larger part, reading it in either encoding would turn the other part's letters into others
// ("Ã‡INAR") without a word. Said once for the file, then for each line of the smaller part.
void reportMixed(const Utf8Lines& lines, const QString& label, Report& report) {
    report.error(label,
                 QStringLiteral("Dosyada iki kodlama karışık: %1 satır UTF-8 (satır %2), %3 satır UTF-8 "
                                "değil, Windows-1254 olabilir (satır %4). Dosya hiçbirine göre "
                                "okunmadı: tek bir kodlamayla kaydedin ya da --encoding verin.")
                     .arg(lines.valid.size())
                     .arg(firstLines(lines.valid, 5))
                     .arg(lines.invalid.size())
                     .arg(firstLines(lines.invalid, 5)));
    // When both parts are equally large this is false, and the lines that are not UTF-8 are the
    // ones named.
    const bool fewerUtf8 = lines.valid.size() < lines.invalid.size();
    const QList<int>& named = fewerUtf8 ? lines.valid : lines.invalid;
    const QString why =
        fewerUtf8 ? QStringLiteral("Satır UTF-8; dosyanın çoğu başka bir kodlamada (Windows-1254?).")
                  : QStringLiteral("Satır UTF-8 olarak okunamıyor; dosyanın çoğu UTF-8.");
    reportLines(named, why, label, report);
}

// A whole number in a field; blanks around it are allowed.
std::optional<qint64> wholeNumber(const QString& field) {
    // ok turns false for an empty field, for a fraction such as 905.0 and for a number beyond 64
    // bits. The sign and range are left to the caller.
    bool ok = false;
    const qint64 value = field.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// One coordinate of a point: a whole number from 0 up; a reason otherwise.
std::optional<QString> coordinateProblem(const QString& field, QChar axis, int& value) {
    // The result is the reason for refusal, so nothing returned means success. value is written on
    // success alone. A number above 2147483647 does not fit an int and is refused like any other
    // unreadable text.
    bool ok = false;
    const int v = field.trimmed().toInt(&ok);
    if (!ok || v < 0)
        return QStringLiteral("Noktanın %1 değeri sıfır ya da daha büyük bir tam sayı olmalı: “%2”.")
            .arg(axis)
            .arg(field);
    value = v;
    return std::nullopt;
}

} // namespace

std::optional<TextEncoding> encodingNamed(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        return TextEncoding::Utf8;
    if (n == QLatin1String("windows-1254") || n == QLatin1String("cp1254") || n == QLatin1String("1254"))
        return TextEncoding::Windows1254;
    return std::nullopt;
}

// The names given for the two real encodings are ones encodingNamed takes back; the word for
// Detect is not.
QString encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Windows1254:
        return QStringLiteral("Windows-1254");
    case TextEncoding::Detect:
        break;
    }
    return QStringLiteral("kendiliğinden");
}

// The checks run from the whole file down to the single field, and later steps lean on earlier
// ones: the header check makes the column indexes usable, and the field count keeps them in range
// for each row.
PlacesCsv readPlacesCsv(const QByteArray& bytes, TextEncoding encoding, const QString& label,
                        Report& report) {
    PlacesCsv result;
    // The two UTF-16 byte-order marks. This comes before detection because FF FE is no valid UTF-8
    // but does decode in Windows-1254, as "ÿş".
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        report.error(label,
                     QStringLiteral("Dosya UTF-16 kodlamasında; UTF-8 ya da Windows-1254 olarak kaydedin."));
        return result;
    }
    const bool bom = bytes.startsWith(utf8Bom);
    // A view into bytes, not a copy. The mark is cut off so that it cannot stick to the first
    // heading.
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? utf8Bom.size() : 0);
    if (bom && encoding == TextEncoding::Windows1254) {
        report.error(label,
                     QStringLiteral("Dosya UTF-8 imiyle başlıyor, ama Windows-1254 kodlaması istendi."));
        return result;
    }
    result.encoding = encoding;
    const bool validUtf8 = isValidUtf8(body);
    // Filled just when the body is not valid UTF-8, so any use of it has to stand behind a test of
    // validUtf8.
    std::optional<Utf8Lines> lines;
    if (!validUtf8)
        lines = utf8Lines(body);
    // An encoding that was asked for skips the test for a mix: with Windows-1254 even a mixed file
    // is decoded as such.
    if (encoding == TextEncoding::Detect) {
        // Windows-1254 only for a file with no UTF-8 at all beyond ASCII; both kinds of line are a mix,
        // not one encoding with a few faults.
        if (!bom && !validUtf8 && !lines->valid.isEmpty()) {
            reportMixed(*lines, label, report);
            return result;
        }
        // Pure ASCII counts as UTF-8. So does a file with the mark whose body is broken, and the
        // next step then reports its faulty lines.
        result.encoding = bom || validUtf8 ? TextEncoding::Utf8 : TextEncoding::Windows1254;
    }

    QString text;
    if (result.encoding == TextEncoding::Utf8) {
        // Stops before fromUtf8, which would put replacement characters in place of the bad bytes
        // without an error.
        if (!validUtf8) {
            const QString why = bom ? QStringLiteral("Satır UTF-8 olarak okunamıyor, oysa dosya UTF-8 imiyle "
                                                     "başlıyor; satırı düzeltin.")
                                    : QStringLiteral("Satır UTF-8 olarak okunamıyor (--encoding utf-8 "
                                                     "verildi); satırı düzeltin ya da kodlamayı değiştirin.");
            reportLines(lines->invalid, why, label, report);
            return result;
        }
        text = QString::fromUtf8(body);
    } else {
        text = sysinfo::decodeCp1254(body);
    }

    // The separator is the one with which the header names both required columns.
    QChar sep;
    QStringList header;
    Columns columns;
    // Comma is tried first. The heading "ad;pafta" is then one unknown column, and the try with a
    // semicolon finds both. Only the first record is looked at, so a blank line above the header
    // makes the file fail.
    for (const QChar candidate : {u',', u';'}) {
        RecordReader first(text, candidate);
        if (first.atEnd())
            break;
        const QStringList fields = first.next().fields;
        const Columns c = columnsOf(fields);
        if (c.named()) {
            sep = candidate;
            header = fields;
            columns = c;
            break;
        }
    }
    // sep stays the null character until a candidate fits, so this also catches an empty text.
    if (sep.isNull()) {
        report.error(at(label, 1),
                     QStringLiteral("Başlık satırı “name” ve “sheet” (ya da “ad” ve “pafta”) sütunlarını "
                                    "adlandırmalı (virgülle ya da noktalı virgülle ayrılmış)."));
        return result;
    }
    if (!columns.duplicate.isEmpty()) {
        report.error(at(label, 1),
                     QStringLiteral("Başlıkta “%1” sütunu iki kez var (ya da Türkçe ve İngilizce adıyla "
                                    "iki kez).")
                         .arg(columns.duplicate));
        return result;
    }
    // Columns::named is content with one of x and y. From here on the two are present or absent
    // together, which lets the rows test result.pointed alone.
    if ((columns.x >= 0) != (columns.y >= 0)) {
        report.error(at(label, 1), QStringLiteral("Başlıkta “x” ve “y” sütunları birlikte olmalı."));
        return result;
    }
    result.numbered = columns.number >= 0;
    result.pointed = columns.x >= 0;
    result.neighbourhoods = columns.neighbourhood >= 0;

    // A fresh reader with the separator now known. It starts at the top again so that its line
    // count is right for the rows, even after a header with a line break in quotes.
    RecordReader records(text, sep);
    records.next(); // the header
    // The number the next row gets when there is no number column. Refused rows use one up and
    // blank rows do not: if the second of three rows is faulty, the others are 1 and 3.
    qint64 nextNumber = 1;
    while (!records.atEnd()) {
        const Record record = records.next();
        const QString where = at(label, record.line);
        // Tested before isBlank, since a lone opening quote gives empty fields too and would
        // otherwise pass for a blank row.
        if (!record.problem.isEmpty()) {
            report.error(where, record.problem);
            ++nextNumber;
            continue;
        }
        if (record.isBlank())
            continue;
        const qint64 ownNumber = nextNumber++;
        // Too many fields are refused as well as too few. Past this point each column index is
        // below record.fields.size(), so the lookups below need no check of their own.
        if (record.fields.size() != header.size()) {
            report.error(where, QStringLiteral("Satırda %1 alan var, başlıkta %2 sütun var.")
                                    .arg(record.fields.size())
                                    .arg(header.size()));
            continue;
        }
        PlaceEntry place;
        place.where = where;
        place.name = record.fields[columns.name];
        // Left out at once: the rest of the rule waits for the name as the build stores it.
        if (std::any_of(place.name.begin(), place.name.end(), mapdb::isControlCharacter)) {
            // The result is dereferenced untested: this needs nameFault to refuse every character
            // that isControlCharacter matches.
            report.error(where, *mapdb::nameFault(place.name));
            continue;
        }
        if (columns.neighbourhood >= 0) {
            const QString neighbourhood = record.fields[columns.neighbourhood];
            if (std::any_of(neighbourhood.begin(), neighbourhood.end(), mapdb::isControlCharacter)) {
                report.error(where, *mapdb::nameFault(neighbourhood, mapdb::NameOf::Neighbourhood));
                continue;
            }
            // Blanks in quotes survive the reader, so they are tested for here; a neighbourhood
            // that has more than blanks is kept just as it was read.
            if (!neighbourhood.trimmed().isEmpty())
                place.neighbourhood = neighbourhood;
        }
        if (result.pointed) {
            const QString xText = record.fields[columns.x], yText = record.fields[columns.y];
            const bool xEmpty = xText.trimmed().isEmpty(), yEmpty = yText.trimmed().isEmpty();
            if (xEmpty != yEmpty) {
                report.error(where, QStringLiteral("Noktanın x ve y değerlerinden biri boş; ikisi birlikte "
                                                   "verilmeli ya da ikisi de boş kalmalı."));
                continue;
            }
            if (!xEmpty) {
                QPoint point;
                // y is looked at only when x is good, so a row gives one error at most. The point
                // reaches the place once both values are written.
                std::optional<QString> why = coordinateProblem(xText, u'x', point.rx());
                if (!why)
                    why = coordinateProblem(yText, u'y', point.ry());
                if (why) {
                    report.error(where, *why);
                    continue;
                }
                place.point = point;
            }
        }
        // A missing sheet column is treated like an empty field: fine with a point, an error
        // without one. A sheet that is given is read even when there is a point too.
        const QString sheetText = columns.sheet >= 0 ? record.fields[columns.sheet] : QString();
        if (sheetText.trimmed().isEmpty() && place.point) {
            place.sheetGiven = false; // the build finds it from the point
        } else {
            // Any whole number is taken here. Whether such a sheet exists is for reviewAtlas to
            // say.
            const std::optional<qint64> sheet = wholeNumber(sheetText);
            if (!sheet) {
                report.error(where, sheetText.trimmed().isEmpty()
                                        ? QStringLiteral("Pafta numarası yok.")
                                        : QStringLiteral("Pafta numarası okunamadı: “%1”.").arg(sheetText));
                continue;
            }
            place.sheet = *sheet;
        }
        if (columns.number >= 0) {
            const QString numberText = record.fields[columns.number];
            const std::optional<qint64> number = wholeNumber(numberText);
            // The empty case comes first, as the two comparisons dereference number. Repeated
            // numbers pass here and are found in reviewAtlas.
            if (!number || *number < 1 || *number > std::numeric_limits<std::int32_t>::max()) {
                report.error(where,
                             numberText.trimmed().isEmpty()
                                 ? QStringLiteral("Yer numarası yok.")
                                 : QStringLiteral("Yer numarası 1 ile 2147483647 arasında bir tam sayı "
                                                  "olmalı: “%1”.")
                                       .arg(numberText));
                continue;
            }
            place.number = *number;
        } else {
            place.number = ownNumber;
        }
        result.places.append(std::move(place));
    }
    return result;
}

namespace {

// A field as reading it back gives it: quoted where it holds a separator, a quote, a line break or
// blanks at either end.
QByteArray csvField(QString text) {
    // Both separators call for quotes, although the writer uses the comma. Blanks at the ends need
    // them because RecordReader strips an unquoted field. The isEmpty test guards front() and
    // back(), which must not be called on an empty string.
    const bool quote = text.contains(u',') || text.contains(u';') || text.contains(u'"') ||
                       text.contains(u'\n') || text.contains(u'\r') ||
                       (!text.isEmpty() && (isBlankChar(text.front()) || isBlankChar(text.back())));
    // text is the function's own copy, so doubling the quotes in it leaves the caller's name
    // alone: a"b goes out as "a""b".
    if (quote)
        text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text.toUtf8();
}

} // namespace

QByteArray writePlacesCsv(const QList<PlaceEntry>& places) {
    // Settled over the whole list before the first row, because the reader wants as many fields in
    // each row as in the header.
    const bool pointed =
        std::any_of(places.begin(), places.end(), [](const PlaceEntry& p) { return p.point; });
    const bool withNeighbourhoods = std::any_of(
        places.begin(), places.end(), [](const PlaceEntry& p) { return !p.neighbourhood.isEmpty(); });
    QByteArray out = pointed ? "number,name,sheet,x,y" : "number,name,sheet";
    out += withNeighbourhoods ? ",mahalle\r\n" : "\r\n";
    for (const PlaceEntry& p : places) {
        out += QByteArray::number(p.number) + ',' + csvField(p.name) + ',' + QByteArray::number(p.sheet);
        if (pointed) {
            out += ',';
            // A place without a point still gets two empty fields, as in 7,Kaya,905,, which the
            // reader takes for no point.
            if (p.point)
                out += QByteArray::number(p.point->x()) + ',' + QByteArray::number(p.point->y());
            else
                out += ',';
        }
        if (withNeighbourhoods)
            out += ',' + csvField(p.neighbourhood);
        out += "\r\n";
    }
    return out;
}

} // namespace karvelo::atlas
