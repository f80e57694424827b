#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace karvelo::sysinfo {

// Windows-1254 (Turkish), the code page the registry's ANSI calls answer in on a Turkish system.
// Our own table: QStringDecoder knows this code page only where Qt was built with ICU.
QString decodeCp1254(QByteArrayView bytes);

// Characters the code page lacks become '?', as Windows' own conversion does.
QByteArray encodeCp1254(QStringView text);

} // namespace karvelo::sysinfo
