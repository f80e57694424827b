#pragma once

#include <optional>

namespace karvelo::platform {

// A program's --help (or -h) and --version, answered from its words before anything else starts (no
// display, no settings): usage, or "program (Karvelo) version", on standard output, and the exit
// status 0. Nothing when neither is asked for.
std::optional<int> answerHelpOrVersion(int argc, char* argv[], const char* program, const char* usage,
                                       const char* version);

} // namespace karvelo::platform
