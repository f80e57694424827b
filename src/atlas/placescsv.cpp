#include "atlas/placescsv.h"

#include "sysinfo/cp1254.h"

#include <QHash>
#include <QStringDecoder>

#include <limits>

namespace karvelo::atlas {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

bool isValidUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

struct Record {
    int line = 0;
    QStringList fields;
    QString problem;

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

// The rows of the text, fields cut at sep; at most limit rows (all when negative).
QList<Record> parseRecords(QStringView text, QChar sep, qsizetype limit = -1) {
    QList<Record> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n && (limit < 0 || out.size() < limit)) {
        Record record;
        record.line = line;
        for (;;) {
            while (i < n && isBlankChar(text[i]))
                ++i;
            QString field;
            if (i < n && text[i] == u'"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text[i];
                    if (c == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n')))
                        ++line;
                    field += c;
                    ++i;
                }
                if (!closed && record.problem.isEmpty())
                    record.problem = QStringLiteral("Tırnak kapanmamış.");
                while (i < n && isBlankChar(text[i]))
                    ++i;
                if (i < n && text[i] != sep && !isLineEnd(text[i])) {
                    if (record.problem.isEmpty())
                        record.problem =
                            QStringLiteral("Kapanan tırnaktan sonra ayırıcı ya da satır sonu gelmeli.");
                    while (i < n && text[i] != sep && !isLineEnd(text[i]))
                        ++i;
                }
            } else {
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
            if (i < n && text[i] == u'\r')
                ++i;
            if (i < n && text[i] == u'\n')
                ++i;
            ++line;
            break;
        }
        out << record;
    }
    return out;
}

struct Columns {
    int name = -1;
    int sheet = -1;
    int number = -1;
    QString duplicate;
};

Columns columnsOf(const QStringList& header) {
    Columns c;
    for (int k = 0; k < header.size(); ++k) {
        const QString h = header[k].trimmed().toLower();
        int* slot = h == QLatin1String("name")     ? &c.name
                    : h == QLatin1String("sheet")  ? &c.sheet
                    : h == QLatin1String("number") ? &c.number
                                                   : nullptr;
        if (!slot)
            continue;
        if (*slot >= 0 && c.duplicate.isEmpty())
            c.duplicate = h;
        *slot = k;
    }
    return c;
}

bool hasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// A whole number in a field; blanks around it are allowed.
std::optional<qint64> wholeNumber(const QString& field) {
    bool ok = false;
    const qint64 value = field.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString at(const QString& label, int line) {
    return QStringLiteral("%1, satır %2").arg(label).arg(line);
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

PlacesCsv readPlacesCsv(const QByteArray& bytes, TextEncoding encoding, const QString& label,
                        Report& report) {
    PlacesCsv result;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        report.error(label,
                     QStringLiteral("Dosya UTF-16 kodlamasında; UTF-8 ya da Windows-1254 olarak kaydedin."));
        return result;
    }
    const bool bom = bytes.startsWith(utf8Bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? utf8Bom.size() : 0);
    if (bom && encoding == TextEncoding::Windows1254) {
        report.error(label,
                     QStringLiteral("Dosya UTF-8 imiyle başlıyor, ama Windows-1254 kodlaması istendi."));
        return result;
    }
    result.encoding = encoding;
    if (encoding == TextEncoding::Detect)
        result.encoding = bom || isValidUtf8(body) ? TextEncoding::Utf8 : TextEncoding::Windows1254;

    QString text;
    if (result.encoding == TextEncoding::Utf8) {
        if (!isValidUtf8(body)) {
            int line = 1;
            for (QByteArrayView rest = body; !rest.isEmpty(); ++line) {
                const qsizetype end = rest.indexOf('\n');
                const QByteArrayView one = end < 0 ? rest : rest.first(end);
                if (!isValidUtf8(one))
                    report.error(at(label, line), QStringLiteral("Satır UTF-8 olarak okunamıyor."));
                rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            }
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
    for (const QChar candidate : {u',', u';'}) {
        const QList<Record> first = parseRecords(text, candidate, 1);
        if (first.isEmpty())
            break;
        const Columns c = columnsOf(first.front().fields);
        if (c.name >= 0 && c.sheet >= 0) {
            sep = candidate;
            header = first.front().fields;
            columns = c;
            break;
        }
    }
    if (sep.isNull()) {
        report.error(at(label, 1), QStringLiteral("Başlık satırı “name” ve “sheet” sütunlarını adlandırmalı "
                                                  "(virgülle ya da noktalı virgülle ayrılmış)."));
        return result;
    }
    if (!columns.duplicate.isEmpty()) {
        report.error(at(label, 1),
                     QStringLiteral("Başlıkta “%1” sütunu iki kez var.").arg(columns.duplicate));
        return result;
    }
    result.numbered = columns.number >= 0;

    const QList<Record> records = parseRecords(text, sep);
    qint64 nextNumber = 1;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        const QString where = at(label, record.line);
        if (!record.problem.isEmpty()) {
            report.error(where, record.problem);
            ++nextNumber;
            continue;
        }
        if (record.isBlank())
            continue;
        const qint64 ownNumber = nextNumber++;
        if (record.fields.size() != header.size()) {
            report.error(where, QStringLiteral("Satırda %1 alan var, başlıkta %2 sütun var.")
                                    .arg(record.fields.size())
                                    .arg(header.size()));
            continue;
        }
        PlaceEntry place;
        place.where = where;
        place.name = record.fields[columns.name];
        if (hasControlCharacter(place.name)) {
            report.error(where, QStringLiteral("Yer adında denetim karakteri (satır sonu, sekme …) var."));
            continue;
        }
        const QString sheetText = record.fields[columns.sheet];
        const std::optional<qint64> sheet = wholeNumber(sheetText);
        if (!sheet) {
            report.error(where, sheetText.trimmed().isEmpty()
                                    ? QStringLiteral("Pafta numarası yok.")
                                    : QStringLiteral("Pafta numarası okunamadı: “%1”.").arg(sheetText));
            continue;
        }
        place.sheet = *sheet;
        if (columns.number >= 0) {
            const QString numberText = record.fields[columns.number];
            const std::optional<qint64> number = wholeNumber(numberText);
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

QByteArray writePlacesCsv(const QList<PlaceEntry>& places) {
    QByteArray out = "number,name,sheet\r\n";
    for (const PlaceEntry& p : places) {
        QString name = p.name;
        const bool quote = name.contains(u',') || name.contains(u';') || name.contains(u'"') ||
                           name.contains(u'\n') || name.contains(u'\r') ||
                           (!name.isEmpty() && (isBlankChar(name.front()) || isBlankChar(name.back())));
        if (quote)
            name = u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
        out +=
            QByteArray::number(p.number) + ',' + name.toUtf8() + ',' + QByteArray::number(p.sheet) + "\r\n";
    }
    return out;
}

} // namespace karvelo::atlas
