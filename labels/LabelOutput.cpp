#include "labels/LabelOutput.h"

#include <algorithm>

#include "labels/LabelFile.h"
#include "programs/ProcessRunner.h"

namespace labels {
namespace {

// The command's first line of complaint, printable.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 200) line = line.substr(0, 200) + "...";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return line;
}

}  // namespace

std::string WriteLabel(const std::string& dir, const std::string& address, const std::string& text,
                       std::string& error, const std::string& extension) {
    // The address names a file: hexadecimal digits and colons only.
    if (address.empty() ||
        address.find_first_not_of("0123456789ABCDEFabcdef:") != std::string::npos) {
        error = "no label: the address '" + FirstLine(address) + "' cannot name a file";
        return {};
    }
    std::string fileName = address;
    std::replace(fileName.begin(), fileName.end(), ':', '-');
    return WriteLabelFile(dir, fileName + extension, text, error);
}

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
        error = std::string("--label-command: the quote ") + quote + " is not closed";
        return std::nullopt;
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "--label-command is empty";
        return std::nullopt;
    }
    return words;
}

bool RunLabelCommand(const std::vector<std::string>& words, const std::string& labelFile,
                     int timeoutMs, std::string& error) {
    if (words.empty()) {
        error = "no label command";
        return false;
    }
    std::vector<std::string> args = words;
    args.push_back(labelFile);
    return programs::RunProcess(args, timeoutMs, error);
}

}  // namespace labels
