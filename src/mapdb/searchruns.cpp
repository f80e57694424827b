#include "mapdb/searchruns.h"

#include "mapdb/turkish.h"

#include <QString>

#include <algorithm>

namespace karvelo::mapdb {

std::vector<std::u32string> runsEveryFoundNameHolds(const QStringList& terms) {
    // Each term is found as it stands, so every run of it between the pattern characters (which the
    // statement wraps and the matcher treats apart) lies in a matching name as it is.
    std::vector<std::u32string> runs;
    std::u32string stretch;
    const auto close = [&] {
        if (stretch.size() >= 3) {
            for (size_t i = 0; i + 3 <= stretch.size(); ++i)
                runs.push_back(stretch.substr(i, 3));
        } else if (!stretch.empty()) {
            runs.push_back(stretch);
        }
        stretch.clear();
    };
    for (const QString& term : terms) {
        const QByteArray utf8 = term.toUtf8();
        auto p = reinterpret_cast<const unsigned char*>(utf8.constData());
        const auto end = p + utf8.size();
        while (p < end) {
            const char32_t c = foldForComparison(nextCodePoint(p, end));
            if (c == U'*' || c == U'?' || c == U'#' || c == U'[' || c == U']')
                close();
            else
                stretch.push_back(c);
        }
        close();
    }
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    return runs;
}

} // namespace karvelo::mapdb
