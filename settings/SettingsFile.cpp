#include "settings/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <vector>

// toml++ 3.3 asserts on some malformed table headers ("[[[a]]]") that it
// then reports as a parse error; without its asserts a debug build gives
// that error too instead of aborting.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

namespace settings {
namespace {

bool IsOnOff(Setting setting) {
    return setting == Setting::Discoverable || setting == Setting::AtResponse ||
           setting == Setting::Handshake || setting == Setting::DeepSleep;
}

bool TakesInteger(Setting setting) {
    return setting == Setting::Baud || setting == Setting::StopBits;
}

// The value as SETTING=VALUE would spell it, or false for a type the
// setting does not take.
bool ValueText(Setting setting, const toml::node& node, std::string& text) {
    if (const auto* s = node.as_string()) {
        text = s->get();
        return true;
    }
    if (const auto* i = node.as_integer(); i && TakesInteger(setting)) {
        text = std::to_string(i->get());
        return true;
    }
    if (const auto* b = node.as_boolean(); b && IsOnOff(setting)) {
        text = b->get() ? "on" : "off";
        return true;
    }
    return false;
}

// Every setting name and value is ASCII, so a file needs other characters
// only in comments. toml++ 3.3 runs into undefined behaviour on many of
// them where it looks for blanks (a key such as "nämé"): such a file is
// refused before it is parsed. Strings are followed as TOML writes them,
// so a '#' inside one starts no comment. The line of the first such
// character, or 0.
size_t LineOutsideAscii(const std::string& text) {
    enum class In { Bare, Comment, Basic, Literal, MultiBasic, MultiLiteral };
    const std::string bom = "\xEF\xBB\xBF";
    auto at = [&](size_t i, const char* what) { return text.compare(i, 3, what) == 0; };
    // A multi-line string's closing quotes may be followed by one or two
    // more that belong to it.
    auto closing = [&](size_t i, char quote) {
        size_t end = i + 3;
        while (end < text.size() && end < i + 5 && text[end] == quote) ++end;
        return end - 1;
    };
    size_t line = 1;
    In in = In::Bare;
    for (size_t i = text.rfind(bom, 0) == 0 ? bom.size() : 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            // Single-line strings end here too (toml++ reports the error).
            if (in != In::MultiBasic && in != In::MultiLiteral) in = In::Bare;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80 && in != In::Comment) return line;
        switch (in) {
            case In::Bare:
                if (c == '#') {
                    in = In::Comment;
                } else if (at(i, "\"\"\"")) {
                    in = In::MultiBasic;
                    i += 2;
                } else if (at(i, "'''")) {
                    in = In::MultiLiteral;
                    i += 2;
                } else if (c == '"') {
                    in = In::Basic;
                } else if (c == '\'') {
                    in = In::Literal;
                }
                break;
            case In::Comment:
                break;
            case In::Basic:
                if (c == '\\') {
                    if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
                } else if (c == '"') {
                    in = In::Bare;
                }
                break;
            case In::Literal:
                if (c == '\'') in = In::Bare;
                break;
            case In::MultiBasic:
                if (c == '\\') {
                    if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
                } else if (at(i, "\"\"\"")) {
                    i = closing(i, '"');
                    in = In::Bare;
                }
                break;
            case In::MultiLiteral:
                if (at(i, "'''")) {
                    i = closing(i, '\'');
                    in = In::Bare;
                }
                break;
        }
    }
    return 0;
}

const char* TypeWanted(Setting setting) {
    if (IsOnOff(setting)) return "\"on\", \"off\", true or false";
    if (TakesInteger(setting)) return "a number or a string";
    return "a string";
}

}  // namespace

bool ParseSettingsFile(const std::string& text, const std::string& fileName,
                       SettingChanges& changes, std::string& error) {
    if (size_t line = LineOutsideAscii(text)) {
        error = fileName + ":" + std::to_string(line) +
                ": a character outside ASCII; settings files hold other characters only in "
                "comments";
        return false;
    }
    toml::table table;
    try {
        table = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " +
                std::string(e.description());
        return false;
    }
    // The table is ordered by name; report the first fault by line.
    struct Entry {
        size_t line;
        std::string name;
        const toml::node* node;
    };
    std::vector<Entry> entries;
    for (auto&& [key, node] : table) {
        entries.push_back(
            {static_cast<size_t>(key.source().begin.line), std::string(key.str()), &node});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    SettingChanges parsed;
    size_t peerLine = 0;
    for (const Entry& entry : entries) {
        if (entry.name == SettingName(Setting::Peer)) peerLine = entry.line;
        auto fail = [&](const std::string& what) {
            error = fileName + ":" + std::to_string(entry.line) + ": " + what;
            return false;
        };
        SettingChanges one;
        std::string assignment = entry.name + "=";
        const std::optional<Setting> setting = SettingByName(entry.name);
        if (setting && IsWritable(*setting)) {
            std::string value;
            if (!ValueText(*setting, *entry.node, value)) {
                return fail(entry.name + ": expects " + TypeWanted(*setting) +
                            "; allowed: " + AllowedValues(*setting));
            }
            assignment += value;
        }
        std::string what;
        if (!ApplyAssignment(assignment, one, what)) return fail(what);
        parsed = Overlay(parsed, one);
    }
    // Only a peer address conflicts with other settings: name its line.
    if (!CheckCombination(parsed, error)) {
        error = fileName + ":" + std::to_string(peerLine) + ": " + error;
        return false;
    }
    changes = parsed;
    return true;
}

bool ReadSettingsFile(const std::string& path, std::string& text, std::string& error) {
    // stdio reports a directory or an I/O fault as a read error, where a
    // stream would read it as an empty file.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

bool LoadSettingsFile(const std::string& path, SettingChanges& changes, std::string& error) {
    std::string text;
    return ReadSettingsFile(path, text, error) && ParseSettingsFile(text, path, changes, error);
}

}  // namespace settings
