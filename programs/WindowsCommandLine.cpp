/*
 * Joins a program's words into one Windows command line: the name bare or, when it holds a blank,
 * in plain quotes, and each later word quoted by QuoteArgument, with single spaces between.
 */
#include "programs/WindowsCommandLine.h"

namespace programs {

std::string QuoteArgument(const std::string& argument) {
    // An empty argument is quoted as well, so it still counts as a word.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled and
        // the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote, too.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::optional<std::string> WindowsCommandLine(const std::vector<std::string>& words,
                                              std::string& error) {
    if (words.empty() || words[0].empty()) {
        error = "no program to run";
        return std::nullopt;
    }
    const std::string& program = words[0];
    if (program.find('"') != std::string::npos) {
        error = "a program's name cannot hold a double quote: " + program;
        return std::nullopt;
    }
    std::string line =
        program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
    for (size_t i = 1; i < words.size(); ++i) line += " " + QuoteArgument(words[i]);
    return line;
}

}  // namespace programs
