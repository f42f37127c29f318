/*
 * Checks a device-name template once and renders names from it. Parse splits the text with
 * base::SplitTemplate and turns each field into a Piece. It adds up the longest name each piece
 * can give, so a template that could exceed 40 characters is refused before use, and it works out
 * how many characters each {unit} value may take. Render then joins the pieces with the given
 * address, sequence number and unit, with no further checks.
 */
#include "settings/NameTemplate.h"

#include <algorithm>

#include "base/FieldTemplate.h"
#include "settings/MessageText.h"

namespace settings {
namespace {

constexpr size_t kNameMaxChars = 40;
// Numbers up to 999999 take six digits, which is the length counted for a {seq} field.
constexpr int kSequenceDigits = 6;    // the ledger gives out 1 to 999999
// The whole address; {lap} and {addr4} take its last 6 and 4 characters.
constexpr size_t kAddressChars = 14;  // NNNN:UU:LLLLLL

const char kFields[] = "{seq}, {seq:N}, {addr}, {lap}, {addr4}, {unit}; {{ and }} for braces";

// The template goes into messages: keep it printable.
std::string Quote(const std::string& text) {
    // Messages show at most 64 characters of the template.
    return QuoteForMessage(text, 64);
}

bool Fail(const std::string& text, const std::string& what, std::string& error) {
    error = "name: " + Quote(text) + ": " + what;
    return false;
}

// "4" or "04": 1 to 40 digits of width; nothing otherwise.
int ParseWidth(const std::string& digits) {
    // More than two digits is refused. "04" gives 4, while "0" and "41" give 0, which means
    // refused.
    if (digits.empty() || digits.size() > 2) return 0;
    int width = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        width = width * 10 + (c - '0');
    }
    return width >= 1 && width <= static_cast<int>(kNameMaxChars) ? width : 0;
}

std::string Padded(int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        // For example, 7 with width 4 gives "0007". A plain {seq} has width 0 and is not padded,
        // and a longer number is never cut.
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    return digits;
}

std::string Tail(const std::string& text, size_t count) {
    // The last count characters, or the whole text when it is shorter.
    return text.size() <= count ? text : text.substr(text.size() - count);
}

}  // namespace

std::optional<NameTemplate> NameTemplate::Parse(const std::string& text, std::string& error) {
    NameTemplate result;
    result.text_ = text;
    // The sum of the longest text each piece can produce.
    size_t longest = 0;
    size_t units = 0;  // {unit} fields, each counted at one character in longest
    base::TemplateFault fault;
    const std::vector<base::TemplatePiece> pieces = base::SplitTemplate(text, fault);
    for (const base::TemplatePiece& split : pieces) {
        if (split.kind == base::TemplatePiece::Kind::Literal) {
            for (size_t i = split.begin; i < split.end; ++i) {
                const unsigned char byte = static_cast<unsigned char>(text[i]);
                // Checked byte by byte, and the position is reported counting from one.
                if (byte < 0x20 || byte > 0x7E) {
                    Fail(text, "character " + std::to_string(i + 1) + " is not printable ASCII",
                         error);
                    return std::nullopt;
                }
            }
            result.pieces_.push_back(Piece{Piece::Kind::Literal, split.text, 0});
            longest += split.text.size();
            continue;
        }
        const std::string& field = split.text;
        Piece piece;
        if (field == "seq") {
            piece.kind = Piece::Kind::Seq;
            longest += kSequenceDigits;
        } else if (field.compare(0, 4, "seq:") == 0) {
            piece.kind = Piece::Kind::Seq;
            piece.width = ParseWidth(field.substr(4));
            if (piece.width == 0) {
                Fail(text, "{" + field + "}: the width is 1 to 40 digits, as in {seq:04}", error);
                return std::nullopt;
            }
            // {seq:04} counts 6 and {seq:08} counts 8, since the number can be longer than its
            // width.
            longest += static_cast<size_t>(std::max(piece.width, kSequenceDigits));
        } else if (field == "addr") {
            piece.kind = Piece::Kind::Addr;
            longest += kAddressChars;
        } else if (field == "lap") {
            piece.kind = Piece::Kind::Lap;
            longest += 6;
        } else if (field == "addr4") {
            piece.kind = Piece::Kind::Addr4;
            longest += 4;
        } else if (field == "unit") {
            piece.kind = Piece::Kind::Unit;
            // A unit counts as one character here; its real room is worked out at the end.
            longest += 1;
            ++units;
        } else {
            Fail(text, "unknown field {" + field + "}; fields: " + kFields, error);
            return std::nullopt;
        }
        result.pieces_.push_back(piece);
    }
    // The pieces end at a brace fault: what comes before it was checked first.
    if (fault.kind == base::TemplateFault::Kind::StrayClose) {
        Fail(text,
             "'}' at character " + std::to_string(fault.at + 1) +
                 " closes no field (write }} for a brace)",
             error);
        return std::nullopt;
    }
    if (fault.kind == base::TemplateFault::Kind::Unclosed) {
        Fail(text,
             "'{' at character " + std::to_string(fault.at + 1) +
                 " is not closed (write {{ for a brace)",
             error);
        return std::nullopt;
    }
    // For example, the empty template, or one made only of empty pieces.
    if (longest == 0) {
        Fail(text, "the name is empty; allowed: 1 to 40 printable ASCII characters", error);
        return std::nullopt;
    }
    if (longest > kNameMaxChars) {
        Fail(text,
             "the longest name it gives has " + std::to_string(longest) +
                 (units > 0 ? " characters with a unit code of one" : " characters") +
                 "; allowed: 1 to 40 printable ASCII characters",
             error);
        return std::nullopt;
    }
    // "Pump-{unit}-{seq}" gives 5+1+1+6 = 13, or 12 without units, so each unit may take (40-12)/1
    // = 28 characters; with two units the room is shared and rounded down. Because longest is at
    // most 40, the room is at least 1.
    if (units > 0) result.unitRoom_ = (kNameMaxChars - (longest - units)) / units;
    return result;
}

bool NameTemplate::HasFields() const {
    for (const Piece& piece : pieces_) {
        if (piece.kind != Piece::Kind::Literal) return true;
    }
    return false;
}

bool NameTemplate::NeedsSequence() const {
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Seq) return true;
    }
    return false;
}

bool NameTemplate::NeedsUnit() const {
    // Because the room is at least 1 whenever a {unit} field exists, this is true exactly when the
    // template has one.
    return unitRoom_ > 0;
}

size_t NameTemplate::UnitRoom() const {
    return unitRoom_;
}

std::string NameTemplate::Render(const std::string& address, int64_t seq,
                                 const std::string& unit) const {
    std::string name;
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
            case Piece::Kind::Literal:
                name += piece.literal;
                break;
            case Piece::Kind::Seq:
                // A plain {seq} has width 0, so the digits are not padded.
                name += Padded(seq, piece.width);
                break;
            case Piece::Kind::Addr:
                name += address;
                break;
            case Piece::Kind::Lap:
                // Taken from the address text as given, whatever its length.
                name += Tail(address, 6);
                break;
            case Piece::Kind::Addr4:
                name += Tail(address, 4);
                break;
            case Piece::Kind::Unit:
                name += unit;
                break;
        }
    }
    return name;
}

}  // namespace settings
