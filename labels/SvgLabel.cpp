/*
 * Reads an SVG label template once and renders it for each adapter. Parse scans the markup by hand
 * and cuts it into spans: comments kept verbatim, rects with a data-code attribute made into
 * codes, and the text between them parsed as LabelTemplate pieces. The fields are first checked
 * over the whole document with comments blanked, and a render with the sample fields then proves
 * that each code can be drawn. Render XML-escapes the values in the text and draws each code with
 * DrawCode as a nested svg in its rect's place.
 */
#include "labels/SvgLabel.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <cstring>

#include "base/TextEscaping.h"

namespace labels {
namespace {

// compare clips the length at the end of text, so a prefix that runs past the end does not match.
bool StartsAt(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts the newlines before at; the first line is 1.
size_t LineAt(const std::string& text, size_t at) {
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Characters of the template itself, shown in a message.
std::string Shown(const std::string& text) {
    std::string out = text.substr(0, 60);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return out;
}

// A length as SVG writes it: a number and, optionally, an absolute unit.
// Read by hand: std::regex recurses once a character, so a long value
// would run out of stack.
bool IsLength(const std::string& value) {
    const size_t size = value.size();
    size_t i = 0;
    auto blank = [&] {
        // The '\0' test keeps strchr from matching the terminator of its own set.
        return i < size && value[i] != '\0' && std::strchr(" \t\n\r\f\v", value[i]);
    };
    auto digits = [&] {
        const size_t from = i;
        while (i < size && value[i] >= '0' && value[i] <= '9') ++i;
        return i - from;
    };
    while (blank()) ++i;
    if (i < size && (value[i] == '+' || value[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < size && value[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < size && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < size && (value[i] == '+' || value[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // At most one unit, each of two letters, and only right after the number.
    for (const char* unit : {"px", "mm", "cm", "in", "pt", "pc"}) {
        if (StartsAt(value, i, unit)) {
            i += 2;
            break;
        }
    }
    while (blank()) ++i;
    return i == size;
}

bool IsPositive(const std::string& value) {
    // strtod reads the number that IsLength accepted and stops at the unit: "0mm" and "-3" fail,
    // "0.1px" passes.
    return IsLength(value) && std::strtod(value.c_str(), nullptr) > 0;
}

std::string Trimmed(const std::string& value) {
    const size_t first = value.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t\n\r") - first + 1);
}

// An attribute value as the template wrote it, put back in double quotes.
std::string Attribute(const char* name, const std::string& value) {
    std::string quoted;
    for (char c : value) quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
    return std::string(" ") + name + "=\"" + quoted + "\"";
}

// Where the tag that starts at open ends (just past its '>'), reading its
// attributes into attributes; npos when it does not end well-formed.
size_t ReadTag(const std::string& text, size_t open, std::map<std::string, std::string>& attributes,
               bool& selfClosing, std::string& problem) {
    size_t i = open + 1;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size()) break;
        if (text[i] == '>') {
            selfClosing = false;
            return i + 1;
        }
        if (StartsAt(text, i, "/>")) {
            selfClosing = true;
            return i + 2;
        }
        const size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '/' &&
               text[i] != '>') {
            ++i;
        }
        const std::string name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (name.empty() || i >= text.size() || text[i] != '=') break;
        ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
        const size_t close = text.find(text[i], i + 1);
        if (close == std::string::npos) break;
        // emplace keeps the first value and returns false for a repeated name.
        if (!attributes.emplace(name, text.substr(i + 1, close - i - 1)).second) {
            problem = "the attribute " + Shown(name) + " appears twice";
            return std::string::npos;
        }
        i = close + 1;
    }
    problem = "the tag is not well-formed";
    return std::string::npos;
}

// Past the '>' of a markup declaration (<!DOCTYPE ...>), with its quoted
// strings and [internal subset]; npos when it does not end.
size_t DeclarationEnd(const std::string& text, size_t open) {
    char quote = 0;
    int depth = 0;
    for (size_t i = open + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

std::optional<SvgLabel> SvgLabel::Parse(const std::string& text, const std::string& source,
                                        const LabelFields& sample, std::string& error) {
    SvgLabel result;
    auto fail = [&](size_t at, const std::string& what) {
        error = "label " + source + ": line " + std::to_string(LineAt(text, at)) + ": " + what;
        return std::nullopt;
    };
    // The fields are checked over the whole document but its comments,
    // which keep their braces, so a message gives the template's own line.
    std::string fieldText = text;
    // Pieces as spans of text first; their fields are read once all is checked.
    struct Span {
        Piece::Kind kind;
        size_t begin, end;
        Code code;
    };
    std::vector<Span> spans;
    size_t textStart = 0;
    // Closes the running text span at at unless it would be empty, so back-to-back comments or
    // rects leave no empty Text piece.
    auto endText = [&](size_t at) {
        if (at > textStart) spans.push_back(Span{Piece::Kind::Text, textStart, at, Code{}});
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (StartsAt(text, i, "<!--")) {
            const size_t close = text.find("-->", i + 4);
            if (close == std::string::npos) return fail(i, "the comment is not closed");
            // Newlines stay so that offsets and line numbers in fieldText match text.
            for (size_t j = i; j < close + 3; ++j) {
                if (fieldText[j] != '\n') fieldText[j] = ' ';
            }
            endText(i);
            // The comment goes to the output untouched, braces and all.
            spans.push_back(Span{Piece::Kind::Verbatim, i, close + 3, Code{}});
            i = textStart = close + 3;
            continue;
        }
        // CDATA, processing instructions and declarations stay in the running text span, so fields
        // in them are still filled; skipping them only keeps a "<rect" inside from being read as a
        // tag.
        if (StartsAt(text, i, "<![CDATA[")) {
            const size_t close = text.find("]]>", i + 9);
            if (close == std::string::npos) return fail(i, "the CDATA section is not closed");
            i = close + 3;
            continue;
        }
        if (StartsAt(text, i, "<?")) {
            const size_t close = text.find("?>", i + 2);
            if (close == std::string::npos)
                return fail(i, "the processing instruction is not closed");
            i = close + 2;
            continue;
        }
        if (StartsAt(text, i, "<!")) {
            const size_t end = DeclarationEnd(text, i);
            if (end == std::string::npos) return fail(i, "the declaration is not closed");
            i = end;
            continue;
        }
        // The name has to end right after "rect", so <rectangle> and <rect2> are not taken, and
        // neither is "<rect" as the text's last characters.
        const bool rect = StartsAt(text, i, "<rect") && i + 5 < text.size() &&
                          (IsSpace(text[i + 5]) || text[i + 5] == '/' || text[i + 5] == '>');
        if (!rect) {
            ++i;
            continue;
        }
        std::map<std::string, std::string> attributes;
        bool selfClosing = false;
        std::string problem;
        size_t end = ReadTag(text, i, attributes, selfClosing, problem);
        if (end == std::string::npos) return fail(i, "rect: " + problem);
        const auto dataCode = attributes.find("data-code");
        // A rect without data-code is ordinary markup and stays in the text span, its fields
        // filled like any text.
        if (dataCode == attributes.end()) {
            i = end;
            continue;
        }
        Code code;
        code.attribute = dataCode->second;
        code.line = LineAt(text, i);
        const std::string what = "data-code=\"" + Shown(code.attribute) + "\": ";
        const size_t colon = code.attribute.find(':');
        const std::optional<Symbology> symbology =
            SymbologyNamed(code.attribute.substr(0, std::min(colon, code.attribute.size())));
        if (colon == std::string::npos || !symbology) {
            return fail(i, what + "give qr:FIELD or datamatrix:FIELD");
        }
        code.symbology = *symbology;
        // The field name is wrapped in braces and parsed as a one-field template, so "qr:addr"
        // becomes "{addr}". A name holding a brace, such as "qr:name}{addr", could parse as
        // several pieces, so any brace after the colon is refused too.
        std::optional<LabelTemplate> value =
            LabelTemplate::Parse("{" + code.attribute.substr(colon + 1) + "}", source, error);
        if (!value || code.attribute.find_first_of("{}", colon) != std::string::npos) {
            return fail(i,
                        what + "unknown field " + Shown(code.attribute.substr(colon + 1)) +
                            "; fields: name, addr, lap, addr4, seq, firmware, date, profile, unit");
        }
        code.value = std::move(*value);
        auto get = [&](const char* name) {
            const auto found = attributes.find(name);
            return found == attributes.end() ? std::string() : found->second;
        };
        code.x = Trimmed(get("x"));
        code.y = Trimmed(get("y"));
        code.width = Trimmed(get("width"));
        code.height = Trimmed(get("height"));
        code.id = get("id");
        code.transform = get("transform");
        // x and y may be left out but must be lengths when given; width and height must be given
        // and above zero, so "20mm" passes while "0" or "auto" fails.
        if ((!code.x.empty() && !IsLength(code.x)) || (!code.y.empty() && !IsLength(code.y)) ||
            !IsPositive(code.width) || !IsPositive(code.height)) {
            return fail(i, what +
                               "the rect needs a numeric x and y and a width and height above 0 "
                               "(such as width=\"20mm\")");
        }
        // Only whitespace may stand between "</rect" and its '>'; the span then runs past that '>'
        // and takes in the rect's content, which Render does not write.
        if (!selfClosing) {
            // Its content (a title, say) goes with it.
            const size_t close = text.find("</rect", end);
            const size_t gt = close == std::string::npos ? close : text.find('>', close);
            if (gt == std::string::npos ||
                Trimmed(text.substr(close + 6, gt - close - 6)).size() != 0) {
                return fail(i, what + "the rect is not closed");
            }
            end = gt + 1;
        }
        endText(i);
        spans.push_back(Span{Piece::Kind::Code, i, end, std::move(code)});
        i = textStart = end;
    }
    endText(text.size());
    // Code rects are part of this text, so braces in their other attributes or their content must
    // be valid too, although Render drops that text.
    if (!LabelTemplate::Parse(fieldText, source, error)) return std::nullopt;
    for (Span& span : spans) {
        Piece piece;
        piece.kind = span.kind;
        if (span.kind == Piece::Kind::Verbatim) {
            piece.verbatim = text.substr(span.begin, span.end - span.begin);
        } else if (span.kind == Piece::Kind::Code) {
            piece.code = std::move(span.code);
        } else {
            // A field cannot straddle a comment or a rect: the check above
            // saw them as blanks or markup.
            std::optional<LabelTemplate> part =
                LabelTemplate::Parse(text.substr(span.begin, span.end - span.begin), source, error);
            if (!part) return fail(span.begin, error);
            piece.text = std::move(*part);
        }
        result.pieces_.push_back(std::move(piece));
    }

    std::string sampleError;
    // Drawing every code once at start reports any value DrawCode refuses for the sample fields
    // before any adapter is labelled; in a build without libzint, any template with a code fails
    // here.
    if (!result.Render(sample, sampleError)) {
        error = "label " + source + ": " + sampleError;
        return std::nullopt;
    }
    return result;
}

bool SvgLabel::UsesUnit() const {
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Text && piece.text.UsesUnit()) return true;
        if (piece.kind == Piece::Kind::Code && piece.code.value.UsesUnit()) return true;
    }
    return false;
}

std::optional<std::string> SvgLabel::Render(const LabelFields& fields, std::string& error) const {
    // In the text, every value escaped; the address names files and holds
    // none of those characters, so the tails {lap} and {addr4} stay whole.
    LabelFields escaped = fields;
    escaped.name = base::XmlText(fields.name);
    // Replacing character by character keeps the address the same length, so Tail's count still
    // takes the same characters.
    for (char& c : escaped.address) {
        if (base::XmlText(std::string(1, c)).size() != 1) c = '?';
    }
    escaped.firmware = base::XmlText(fields.firmware);
    escaped.date = base::XmlText(fields.date);
    escaped.profile = base::XmlText(fields.profile);
    escaped.unit = base::XmlText(fields.unit);
    std::string document;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Text) {
            document += piece.text.Render(escaped);
            continue;
        }
        if (piece.kind == Piece::Kind::Verbatim) {
            document += piece.verbatim;
            continue;
        }
        const Code& code = piece.code;
        std::string why;
        const std::optional<CodeSymbol> symbol =
            DrawCode(code.symbology, code.value.Render(fields), why);
        if (!symbol) {
            error = "line " + std::to_string(code.line) + ": data-code=\"" + Shown(code.attribute) +
                    "\": " + why;
            return std::nullopt;
        }
        // The viewBox spans the whole symbol in modules, quiet zone included: 25 modules in a
        // 20mm-wide rect make each module 0.8mm.
        const std::string width = std::to_string(symbol->width);
        const std::string height = std::to_string(symbol->height);
        // A viewport of the rect's place and size, the symbol scaled into it
        // whole and centred: square modules, whatever the rect's shape.
        document += "<g" + Attribute("data-code", code.attribute);
        if (!code.id.empty()) document += Attribute("id", code.id);
        if (!code.transform.empty()) document += Attribute("transform", code.transform);
        document += "><svg";
        if (!code.x.empty()) document += Attribute("x", code.x);
        if (!code.y.empty()) document += Attribute("y", code.y);
        document += Attribute("width", code.width) + Attribute("height", code.height) +
                    Attribute("viewBox", "0 0 " + width + " " + height) +
                    " preserveAspectRatio=\"xMidYMid meet\" shape-rendering=\"crispEdges\">" +
                    "<rect" + Attribute("width", width) + Attribute("height", height) +
                    " fill=\"#fff\"/><path fill=\"#000\"" + Attribute("d", symbol->path) +
                    "/></svg></g>";
    }
    return document;
}

}  // namespace labels
