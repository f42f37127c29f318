/*
 * Splits a command line into words the way a shell does: blanks separate words, quotes group them,
 * and quoted and unquoted pieces that touch join into one word. In Posix syntax a backslash
 * escapes the next character outside quotes and inside double quotes; otherwise it escapes only a
 * double quote inside double quotes. An unclosed quote or blank input fails, with a message in
 * error.
 */
#include "programs/CommandWords.h"

namespace programs {

std::optional<std::vector<std::string>> SplitCommand(const std::string& text, std::string& error,
                                                     CommandSyntax syntax) {
    const bool posix = syntax == CommandSyntax::Posix;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < text.size() &&
                       (posix || text[i + 1] == '"')) {
                word += text[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Marking the word started here lets an empty pair of quotes yield an empty word.
            inWord = true;
        } else if (c == '\\' && posix && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        error = std::string("the quote ") + quote + " is not closed";
        return std::nullopt;
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "the command is empty";
        return std::nullopt;
    }
    return words;
}

}  // namespace programs
