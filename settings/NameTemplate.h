// A device name with fields: {seq}, {seq:N}, {addr}, {lap}, {addr4}, {unit}
// (the unit's code scanned for the adapter); {{ and }} for braces. Checked whole at start, so every
// adapter's name is known to meet the name's rules before any port is opened.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace settings {

class NameTemplate {
public:
    // Nothing, with the reason in error, for an unknown field, an unmatched
    // brace, or a longest expansion that breaks the name's rules (1 to 40
    // printable ASCII characters).
    static std::optional<NameTemplate> Parse(const std::string& text, std::string& error);

    // A name without fields: the line's choice, for any number of adapters.
    bool HasFields() const;
    bool NeedsSequence() const;
    bool NeedsUnit() const;
    // The longest unit code that keeps every name within the rules; the
    // template checks the rest, so codes are checked against this when
    // they are scanned. 0 without {unit}.
    size_t UnitRoom() const;
    // address: NNNN:UU:LLLLLL. seq is ignored unless NeedsSequence().
    std::string Render(const std::string& address, int64_t seq, const std::string& unit = "") const;
    const std::string& Text() const { return text_; }

private:
    struct Piece {
        enum class Kind { Literal, Seq, Addr, Lap, Addr4, Unit };
        Kind kind = Kind::Literal;
        std::string literal;
        int width = 0;  // {seq:N}
    };
    std::string text_;
    std::vector<Piece> pieces_;
    size_t unitRoom_ = 0;
};

}  // namespace settings
