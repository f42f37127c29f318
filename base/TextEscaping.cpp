/*
 * Rewrites outside text for terminals, labels, CSV and XML, each in a byte-by-byte pass. Both
 * terminal forms share Escape, which keeps printable ASCII and writes every other byte as \xNN.
 * CsvRow joins CsvField results with commas, and LabelText and XmlText replace characters in place
 * or as entities.
 */
#include "base/TextEscaping.h"

#include <cstdio>
#include <cstring>

namespace base {
namespace {

bool IsPrintableAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

std::string Escape(const std::string& text, bool quoting) {
    std::string shown;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Quote and backslash are tested before printability, so quoting a"b followed by a newline
        // gives a\"b\x0A.
        if (quoting && (c == '"' || c == '\\')) {
            shown += '\\';
            shown += c;
        } else if (IsPrintableAscii(byte)) {
            shown += c;
        } else {
            // Eight bytes hold the four characters of \xNN and the terminator, since a byte never
            // needs more than two hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

std::string TerminalText(const std::string& text) {
    return Escape(text, false);
}

std::string QuotedTerminalText(const std::string& text) {
    return "\"" + Escape(text, true) + "\"";
}

std::string LabelText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (!IsPrintableAscii(static_cast<unsigned char>(c))) c = '?';
    }
    return out;
}

std::string CsvField(const std::string& cell) {
    // A spreadsheet runs a cell that begins so as a formula: a device's
    // name or a message must never do that.
    const bool formula = !cell.empty() && std::strchr("=+-@\t\r", cell.front()) != nullptr;
    // The apostrophe is added before the quoting test. So "-5" becomes '-5 unquoted, while "=a,b"
    // becomes '=a,b inside quotes because of its comma.
    const std::string text = formula ? "'" + cell : cell;
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                          text.front() == '\t' || text.back() == '\t'));
    if (!quote) return text;
    std::string field = "\"";
    for (char c : text) {
        // Each quote is doubled, so a"b is written as "a""b".
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += CsvField(fields[i]);
    }
    return row;
}

std::string XmlText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace base
