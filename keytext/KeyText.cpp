/*
 * Reads and writes the chip's text form of keys. ParseKeyText goes line by line: it strips a
 * leading marker, a trailing carriage return and "//" comments, then parses "&KEY = WORDS" with
 * ParseHexWord. It rejects duplicate keys and oversized values, stopping at the first error with
 * the file name and line. FormatKeyName and FormatKeyLine write keys back in lower-case four-digit
 * hexadecimal, and Quote keeps a bad token short and printable in messages.
 */
#include "keytext/KeyText.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace keytext {
namespace {

// Only space and tab separate; a carriage return is removed before splitting.
bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Tokens from a file go into messages: keep them short and printable.
std::string Quote(const std::string& token) {
    std::string out = "'";
    // At most 16 characters, with non-printable bytes as \x escapes; e.g. "ab" followed by byte 1
    // becomes 'ab\x01'.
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

// Runs of blanks collapse, so "1  2" gives two tokens and an all-blank text gives none.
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

}  // namespace

bool ParseHexWord(const std::string& text, uint16_t& word) {
    // At most 4 digits, so the value always fits 16 bits (largest ffff).
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
        // OR-ing with 0x20 lower-cases a letter; e.g. "1aF" gives 1*256 + 10*16 + 15 = 431.
        const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        value = value * 16 + digit;
    }
    word = static_cast<uint16_t>(value);
    return true;
}

bool ParseKeyText(const std::string& text, const std::string& fileName,
                  std::vector<KeyTextEntry>& entries, std::string& error) {
    std::vector<KeyTextEntry> parsed;
    // Remembers the line where each key first appeared, for the duplicate message.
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
        // A file saved by an editor that marks UTF-8 at its start.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t comment = line.find("//");
        // A comment may start anywhere, so "//" can never be part of a value.
        if (comment != std::string::npos) line.erase(comment);
        size_t i = 0;
        while (i < line.size() && IsSpace(line[i])) ++i;
        // Blank and comment-only lines are skipped.
        if (i == line.size()) continue;
        if (line[i] != '&') {
            return fail("expected an entry '&KEY = WORD ...', found " + Quote(line.substr(i)));
        }
        const size_t equals = line.find('=', i);
        if (equals == std::string::npos) return fail("expected '=' after the key");
        // Only trailing blanks are trimmed, so "& 12 =" fails as a key with a leading space.
        std::string keyToken = line.substr(i + 1, equals - i - 1);
        while (!keyToken.empty() && IsSpace(keyToken.back())) keyToken.pop_back();
        uint16_t key = 0;
        if (!ParseHexWord(keyToken, key)) {
            return fail("key " + Quote(keyToken) + " is not 1 to 4 hexadecimal digits");
        }
        auto seen = lineOfKey.find(key);
        // Keys are compared as numbers, so "&12" and "&0012" are the same key.
        if (seen != lineOfKey.end()) {
            return fail("key " + FormatKeyName(key) + " appears twice (first on line " +
                        std::to_string(seen->second) + ")");
        }
        KeyTextEntry entry;
        entry.key = key;
        entry.line = number;
        for (const std::string& token : SplitWords(line.substr(equals + 1))) {
            uint16_t word = 0;
            if (!ParseHexWord(token, word)) {
                return fail("word " + Quote(token) + " of key " + FormatKeyName(key) +
                            " is not 1 to 4 hexadecimal digits");
            }
            entry.words.push_back(word);
        }
        // Checked after the whole line is parsed, so a bad word is reported before an oversized
        // value.
        if (entry.words.size() > KEY_TEXT_MAX_WORDS) {
            return fail("key " + FormatKeyName(key) + " has " + std::to_string(entry.words.size()) +
                        " words; the chip keeps at most " + std::to_string(KEY_TEXT_MAX_WORDS));
        }
        lineOfKey[key] = number;
        parsed.push_back(std::move(entry));
    }
    // entries changes only on success; after an error it keeps what it held.
    entries = std::move(parsed);
    return true;
}

std::string FormatKeyName(uint16_t key) {
    char text[8];
    // E.g. key 0x293 gives "&0293".
    std::snprintf(text, sizeof text, "&%04x", key);
    return text;
}

std::string FormatKeyLine(uint16_t key, const Words& words) {
    // A value of no words gives just "&0294 =".
    std::string text = FormatKeyName(key) + " =";
    for (uint16_t word : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04x", word);
        text += hex;
    }
    return text;
}

}  // namespace keytext
