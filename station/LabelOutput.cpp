/*
 * Writes rendered labels as files and runs the print command on them. WriteLabel checks that the
 * address can name a file and creates the directory path. It then writes the text to a uniquely
 * named temporary file, flushes it to disk and renames it into place, so the final name shows a
 * whole label or none. SplitCommand turns the --label-command text into words, and RunLabelCommand
 * runs them with the label's path added last.
 */
#include "station/LabelOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "station/ProcessRunner.h"

namespace station {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool MakeDirectories(const std::string& dir, std::string& error) {
    // Starts past the first character, so a leading '/' gives no empty part: "/a/b" makes "/a",
    // then "/a/b". Parts that already exist are passed over.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Reason("cannot create the directory", part);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        // Interrupted before writing anything, so the same write is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    // Flushed here so the contents are on disk before the caller renames the file into place.
    return ::fsync(fd) == 0;
}

// The command's first line of complaint, printable.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // Long complaints are cut to 200 characters and control or non-ASCII bytes are shown as '?',
    // so the message stays one printable line.
    if (line.size() > 200) line = line.substr(0, 200) + "...";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return line;
}

}  // namespace

std::optional<std::string> DefaultLabelDirectory(const base::Environment& environment) {
    std::optional<std::string> state = base::StateDirectory(environment, false);
    if (!state) return std::nullopt;
    return *state + "/labels";
}

std::string WriteLabel(const std::string& dir, const std::string& address, const std::string& text,
                       std::string& error, const std::string& extension) {
    // The address names a file: hexadecimal digits and colons only.
    if (address.empty() ||
        address.find_first_not_of("0123456789ABCDEFabcdef:") != std::string::npos) {
        error = "no label: the address '" + FirstLine(address) + "' cannot name a file";
        return {};
    }
    if (!MakeDirectories(dir, error)) return {};
    std::string fileName = address;
    // Colons become dashes, so an address such as 00:1A names the file 00-1A plus the extension.
    std::replace(fileName.begin(), fileName.end(), ':', '-');
    const std::string path = dir + "/" + fileName + extension;
    // A name of its own, so two slots never write into one temporary file.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    // mkostemp creates the file readable by its owner only; 0644 lets other users read the label
    // too.
    if (fd >= 0) ::fchmod(fd, 0644);
    if (fd < 0) {
        error = Reason("cannot create the label", temporary);
        return {};
    }
    bool written = WriteAll(fd, text);
    if (!written) error = Reason("cannot write the label", temporary);
    // A close error after a good write still fails the label; an earlier write error keeps its own
    // message.
    if (::close(fd) != 0 && written) {
        error = Reason("cannot write the label", temporary);
        written = false;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason("cannot write the label", path);
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return {};
    }
    return path;
}

std::optional<std::vector<std::string>> SplitCommand(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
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
            // An opening quote starts a word even if nothing follows, so '' gives one empty word.
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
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
    // The label file goes last, after the command's own words.
    args.push_back(labelFile);
    return RunProcess(args, timeoutMs, error);
}

}  // namespace station
