#include "adapter/StoreFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace adapter {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1 to 4 hexadecimal digits and nothing else.
bool ParseHexWord(const std::string& token, uint16_t& word) {
    if (token.empty() || token.size() > 4) return false;
    unsigned value = 0;
    for (char c : token) {
        if (!IsHexDigit(c)) return false;
        const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        value = value * 16 + digit;
    }
    word = static_cast<uint16_t>(value);
    return true;
}

// Tokens from a file go into messages: keep them short and printable.
std::string Quote(const std::string& token) {
    std::string out = "'";
    for (size_t i = 0; i < token.size() && i < 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (token.size() > 16) out += "...";
    return out + "'";
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

std::string KeyText(uint16_t key) {
    char text[8];
    std::snprintf(text, sizeof text, "&%04x", key);
    return text;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool StoreFile::Parse(const std::string& text, const std::string& fileName, KeyMap& contents,
                      std::string& error) {
    KeyMap parsed;
    std::map<uint16_t, size_t> lineOfKey;
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    auto fail = [&](const std::string& what) {
        error = fileName + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        size_t i = 0;
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i == line.size()) continue;
        if (line[i] != '&') {
            return fail("expected an entry '&KEY = WORD ...', found " + Quote(line.substr(i)));
        }
        const size_t equals = line.find('=', i);
        if (equals == std::string::npos) return fail("expected '=' after the key");
        std::string keyToken = line.substr(i + 1, equals - i - 1);
        while (!keyToken.empty() && IsSpace(keyToken.back())) keyToken.pop_back();
        uint16_t key = 0;
        if (!ParseHexWord(keyToken, key)) {
            return fail("key " + Quote(keyToken) + " is not 1 to 4 hexadecimal digits");
        }
        auto seen = lineOfKey.find(key);
        if (seen != lineOfKey.end()) {
            return fail("key " + KeyText(key) + " appears twice (first on line " +
                        std::to_string(seen->second) + ")");
        }
        Value value;
        for (const std::string& token : SplitWords(line.substr(equals + 1))) {
            uint16_t word = 0;
            if (!ParseHexWord(token, word)) {
                return fail("word " + Quote(token) + " of key " + KeyText(key) +
                            " is not 1 to 4 hexadecimal digits");
            }
            value.push_back(word);
        }
        if (value.size() > kMaxValueWords) {
            return fail("key " + KeyText(key) + " has " + std::to_string(value.size()) +
                        " words; the chip keeps at most " + std::to_string(kMaxValueWords));
        }
        lineOfKey[key] = number;
        parsed[key] = std::move(value);
    }
    contents = std::move(parsed);
    return true;
}

std::string StoreFile::Format(const KeyMap& contents, const std::string& header) {
    std::string text;
    std::istringstream headerLines(header);
    std::string line;
    while (std::getline(headerLines, line)) text += "// " + line + "\n";
    for (const auto& [key, value] : contents) {
        text += KeyText(key) + " =";
        for (uint16_t word : value) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %04x", word);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

StoreFile::LoadResult StoreFile::Load(const std::string& path, KeyMap& contents,
                                      std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return LoadResult::Missing;
        error = ErrnoText("cannot open", path);
        return LoadResult::Malformed;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrnoText("cannot read", path);
            ::close(fd);
            return LoadResult::Malformed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return Parse(text, path, contents, error) ? LoadResult::Loaded : LoadResult::Malformed;
}

bool StoreFile::Save(const std::string& path, const std::string& text, std::string& error) {
    // One fixed temporary name: a save killed half-way leaves at most this
    // file behind, and the next save starts it afresh.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrnoText("cannot create", temporary);
        return false;
    }
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        error = ErrnoText("cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = ErrnoText("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = ErrnoText("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must survive a power cut too.
    const std::string directory = DirectoryOf(path);
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = ErrnoText("cannot open", directory);
        return false;
    }
    const bool synced = ::fsync(dirFd) == 0;
    if (!synced) error = ErrnoText("cannot flush", directory);
    ::close(dirFd);
    return synced;
}

}  // namespace adapter
