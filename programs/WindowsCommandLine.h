// A program's words as one Windows command line, quoted so that
// CommandLineToArgvW (and the C runtime's own parser) give the same words
// back. Pure text, so it is tested on any system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace programs {

// One argument after the first: as it is when nothing in it needs quotes,
// else in double quotes with backslashes doubled where a quote follows.
std::string QuoteArgument(const std::string& argument);

// The whole line. The program's name is read by other rules (no backslash
// escapes): it is quoted when it holds a blank, and nothing is returned,
// with the reason, for a name that no line can carry (empty, a quote).
std::optional<std::string> WindowsCommandLine(const std::vector<std::string>& words,
                                              std::string& error);

}  // namespace programs
