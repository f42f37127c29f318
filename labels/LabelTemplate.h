// A label template: plain text or a printer's own language, with the
// fields {name}, {addr}, {lap}, {addr4}, {seq}, {firmware}, {date},
// {profile}, {unit}; {{ and }} for braces. No PIN field, ever. Checked whole at
// start; rendering cannot fail.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace labels {

struct LabelFields {
    std::string name;
    std::string address;         // NNNN:UU:LLLLLL
    std::optional<int64_t> seq;  // empty text when none
    std::string firmware;
    std::string date;  // UTC, YYYY-MM-DD
    std::string profile;
    std::string unit;  // the unit's code scanned for the adapter
};

class LabelTemplate {
public:
    // source names the template in messages ("label pump.zpl: line 3: ...").
    // Nothing, with the reason in error, for an unknown field or an
    // unmatched brace.
    static std::optional<LabelTemplate> Parse(const std::string& text, const std::string& source,
                                              std::string& error);

    // The label. Values go in with anything unprintable as '?', and in a
    // template that uses ZPL's command characters (^ and ~) those too, so
    // neither a device's firmware text nor a scanned code can add a line or
    // a printer command.
    std::string Render(const LabelFields& fields) const;
    bool UsesUnit() const;

private:
    struct Piece {
        enum class Kind { Literal, Name, Addr, Lap, Addr4, Seq, Firmware, Date, Profile, Unit };
        Kind kind = Kind::Literal;
        std::string literal;
    };
    std::vector<Piece> pieces_;
    bool commandMarks_ = false;  // the template's own text holds ^ or ~
};

}  // namespace labels
