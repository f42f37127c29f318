/*
 * Prepares text for a terminal line. Printable turns every byte that does not start a well-formed,
 * non-control UTF-8 sequence into '?'. Columns counts code points, and CutToWidth and PathTail
 * shorten text to a column count, with an ellipsis at the end or at the start. Every code point
 * counts as one column, so wide or combining characters are not measured by their display width.
 */
#include "cli/output/TerminalText.h"

#include <stdint.h>

namespace cli {

namespace {

constexpr const char* kEllipsis = "\u2026";

// The length of the UTF-8 sequence that starts text at i, 0 when none does.
size_t SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t point = 0;
    // One byte is enough for ASCII; Printable, not this function, turns controls below 0x20 into
    // '?'.
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are excluded because they can only start overlong two-byte forms, and 0xF5 and
    // above would encode points past 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and points past Unicode are no UTF-8.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
        return 0;
    }
    // C1 controls.
    if (point >= 0x80 && point <= 0x9F) return 0;
    return length;
}

// Whether c begins a code point of valid UTF-8.
bool IsLead(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string printable;
    printable.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = SequenceLength(text, i);
        // Each rejected byte becomes one '?' and scanning resumes at the next byte, so a broken
        // three-byte sequence can give up to three.
        if (length == 0 || c < 0x20 || c == 0x7F) {
            printable += '?';
            ++i;
            continue;
        }
        printable.append(text, i, length);
        i += length;
    }
    return printable;
}

size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (char c : text) columns += IsLead(c) ? 1 : 0;
    return columns;
}

std::string CutToWidth(const std::string& text, size_t width) {
    // Example: width 5 on "abcdefg" keeps 4 code points and gives "abcd…", 5 columns.
    if (Columns(text) <= width) return text;
    if (width == 0) return std::string();
    // width - 1 code points, then the ellipsis.
    size_t kept = 0;
    size_t end = 0;
    for (; end < text.size(); ++end) {
        // kept counts lead bytes; the loop stops at the lead byte of the width-th code point, so
        // end never splits a sequence.
        if (IsLead(text[end]) && kept++ == width - 1) break;
    }
    return text.substr(0, end) + kEllipsis;
}

std::string PathTail(const std::string& path, size_t width) {
    const size_t columns = Columns(path);
    if (columns <= width) return path;
    if (width == 0) return std::string();
    // The last width - 1 code points, after the ellipsis.
    size_t skip = columns - (width - 1);
    size_t start = 0;
    for (; start < path.size(); ++start) {
        if (IsLead(path[start]) && skip-- == 0) break;
    }
    return kEllipsis + path.substr(start);
}

}  // namespace cli
