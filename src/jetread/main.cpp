// karvelo-jetread -- FILE: reads the atlas tables (konum, hrt) of an old Jet file and writes them to its
// standard output as frames for the converting program, which runs it as a child process under limits
// on time and memory: the reading library can loop for ever or swallow memory on a damaged file, and
// only this process may suffer for it. It reads the one file and writes nothing else; once the file is
// open it cannot open any other (Landlock, where the kernel offers it).

#include "jetimport/confine.h"
#include "jetimport/importerror.h"
#include "jetimport/jetreader.h"
#include "jetimport/readerprotocol.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

using namespace karvelo::jetimport;

namespace {

// Frames go out on a copy of standard output; the reading library's own chatter, wherever it goes,
// can never get mixed into them.
std::FILE* frames = nullptr;

void send(const QByteArray& frame) {
    if (std::fwrite(frame.constData(), 1, static_cast<size_t>(frame.size()), frames) !=
        static_cast<size_t>(frame.size()))
        std::_Exit(3);
}

void flush() {
    if (std::fflush(frames) != 0)
        std::_Exit(3);
}

struct Column {
    const char* name;
    std::initializer_list<JetTable::Kind> kinds;
};

// The atlas's fields of a table, by their position; a missing field or one of another type means the
// file holds something else.
std::vector<int> requireColumns(const JetTable& table, const QString& path, const char* tableName,
                                std::initializer_list<Column> columns) {
    std::vector<int> found;
    for (const Column& column : columns) {
        const int index = table.columnIndex(QLatin1String(column.name));
        const bool fits = index >= 0 && std::find(column.kinds.begin(), column.kinds.end(),
                                                  table.kind(index)) != column.kinds.end();
        if (!fits)
            throw ImportError(ImportFailure::NotAnAtlas, path,
                              QStringLiteral("“%1” tablosunda “%2” alanı yok ya da türü uygun değil.")
                                  .arg(QLatin1String(tableName), QLatin1String(column.name)));
        found.push_back(index);
    }
    return found;
}

void readAtlas(const QString& source) {
    JetDatabase jet(source);
    JetTable konum(jet, QStringLiteral("konum"));
    JetTable hrt(jet, QStringLiteral("hrt"));
    // The file and its tables are open; from here on the reader needs nothing but what it holds. A
    // kernel without Landlock leaves it as it was: the limits of time and memory still hold.
    if (confineToOpenFiles() == Confinement::Failed)
        throw ImportError(ImportFailure::Damaged, source,
                          QStringLiteral("Okuyucu program kısıtlanamadı; dosya okunmadı."));
    using Kind = JetTable::Kind;
    const std::vector<int> place = requireColumns(konum, source, "konum",
                                                  {{"konno", {Kind::Integer, Kind::Real}},
                                                   {"konad", {Kind::Text}},
                                                   {"konres", {Kind::Integer, Kind::Real}}});
    const std::vector<int> sheet = requireColumns(
        hrt, source, "hrt",
        {{"sno", {Kind::Integer, Kind::Real}}, {"resim", {Kind::Bytes}}, {"resim1", {Kind::Bytes}}});
    send(protocol::tables(konum.declaredRowCount(), hrt.declaredRowCount()));
    flush();

    // konum and hrt share libmdb's page buffer: one table is read to its end before the other starts.
    while (konum.next()) {
        // A name without a value becomes the empty name; libmdb gives both as "".
        send(
            protocol::values(protocol::Frame::Place, {konum.value(place[0]), konum.value(place[1]).toString(),
                                                      konum.value(place[2])}));
    }
    while (hrt.next()) {
        send(protocol::values(protocol::Frame::Sheet,
                              {hrt.value(sheet[0]), hrt.value(sheet[1]), hrt.value(sheet[2])}));
    }
    send(protocol::end());
    flush();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[1], "--") != 0) {
        std::fputs("Kullanım: karvelo-jetread -- DOSYA\n"
                   "Karvelo'nun dönüştürme işlemi çalıştırır; tek başına kullanılmaz.\n",
                   stderr);
        return 2;
    }
    const int out = ::dup(STDOUT_FILENO);
    if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(frames = ::fdopen(out, "wb")))
        return 3;
    try {
        readAtlas(QFile::decodeName(argv[2]));
        return 0;
    } catch (const ImportError& e) {
        send(protocol::failure(static_cast<quint8>(e.failure()), e.detail()));
    } catch (const std::bad_alloc&) {
        send(protocol::failure(protocol::outOfMemory, QString()));
    }
    flush();
    return 1;
}
