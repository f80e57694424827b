#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// The sort key and the comparison form of a name on the client, coded as the server codes them (the
// table in pgschema.h): karvelo_key and karvelo_fold, worked out here where the server's answer must be
// matched or a key bound as a parameter.
namespace karvelo::mapdb::pg {

inline constexpr std::uint32_t alphabetBase = 0x200000;
inline constexpr std::uint32_t alphabetSize = 32;
inline constexpr std::uint32_t otherLetterBase = alphabetBase + 0x100;
inline constexpr char32_t lastCodePoint = 0x10FFFF;

constexpr bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c < 0xE000;
}

// The code of one collation weight; see the table in pgschema.h. karvelo_code on the server.
void appendCode(QByteArray& out, std::uint32_t w);

QString fromCodePoint(char32_t c);

// The sort key of a name (see above): karvelo_key on the client. The key of a NULL name is the empty
// byte array; the caller tells NULL apart.
QByteArray sortKey(std::string_view utf8);

// The comparison form of a name: karvelo_fold on the client.
std::string folded(std::string_view utf8);

} // namespace karvelo::mapdb::pg
