/*
 * Makes an adapter's address into a label file name and hands the text to WriteLabelFile, then
 * runs the line's print command on that file through programs::RunProcess. Each reports failure as
 * a message in error, with an empty path or false.
 */
#include "labels/LabelOutput.h"

#include <algorithm>

#include "labels/LabelFile.h"
#include "programs/ProcessRunner.h"

namespace labels {
namespace {

// The command's first line of complaint, printable.
std::string FirstLine(const std::string& text) {
    // Only the first line, cut to 200 characters plus "...", with anything outside printable ASCII
    // as '?', so the message stays one readable line.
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
    // Colons become '-': "0001:02:ABCDEF" is written as 0001-02-ABCDEF.txt.
    std::string fileName = address;
    std::replace(fileName.begin(), fileName.end(), ':', '-');
    return WriteLabelFile(dir, fileName + extension, text, error);
}

bool RunLabelCommand(const std::vector<std::string>& words, const std::string& labelFile,
                     int timeoutMs, std::string& error) {
    if (words.empty()) {
        error = "no label command";
        return false;
    }
    std::vector<std::string> args = words;
    // The label file's path is the last argument, after the command's own words.
    args.push_back(labelFile);
    return programs::RunProcess(args, timeoutMs, error);
}

}  // namespace labels
