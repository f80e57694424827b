/*
 * Compares the words after the program name in order with the help and version options; the first
 * match prints its text and yields 0, so "--version --help" prints just the version.
 */
#include "platform/commandline.h"

#include <cstdio>
#include <cstring>

namespace karvelo::platform {

std::optional<int> answerHelpOrVersion(int argc, char* argv[], const char* program, const char* usage,
                                       const char* version) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Karvelo) %s\n", program, version);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace karvelo::platform
