/*
 * Compiles a text label template into a list of pieces, literal text and the fields it names, and
 * renders that list for one adapter. Parse leaves brace handling to base::SplitTemplate and maps
 * each field name to a piece kind. It reports the first problem with its line and notes whether
 * the literal text holds ^ or ~. Render then only joins pieces, each value passed through
 * base::LabelText and, in such a template, with ^ and ~ as '?'.
 */
#include "labels/LabelTemplate.h"

#include <algorithm>
#include <utility>

#include "base/FieldTemplate.h"
#include "base/TextEscaping.h"

namespace labels {
namespace {

// The list quoted in the unknown-field message; it names the same fields as the kinds table in
// Parse.
const char kFields[] =
    "{name}, {addr}, {lap}, {addr4}, {seq}, {firmware}, {date}, {profile}, {unit}; {{ and }} for "
    "braces";

// The characters that start a command in ZPL and its kin.
bool IsCommandMark(char c) {
    return c == '^' || c == '~';
}

// The last count characters, or all of a shorter text: for "0001:02:ABCDEF", 6 gives "ABCDEF" and
// 4 gives "CDEF".
std::string Tail(const std::string& text, size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

}  // namespace

std::optional<LabelTemplate> LabelTemplate::Parse(const std::string& text,
                                                  const std::string& source, std::string& error) {
    LabelTemplate result;
    size_t line = 1;
    auto fail = [&](const std::string& what) {
        error = "label " + source + ": line " + std::to_string(line) + ": " + what;
        return std::nullopt;
    };
    // Counts the newlines before offset, so the message names the line where the bad field or
    // brace starts.
    auto lineAt = [&](size_t offset) {
        line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    };
    base::TemplateFault fault;
    // The fault is looked at only after the pieces, so an unknown field among them is the one
    // reported.
    for (const base::TemplatePiece& split : base::SplitTemplate(text, fault)) {
        if (split.kind == base::TemplatePiece::Kind::Literal) {
            result.pieces_.push_back(Piece{Piece::Kind::Literal, split.text});
            // One ^ or ~ anywhere in the literal text is enough for Render to replace those
            // characters in every value.
            if (std::any_of(split.text.begin(), split.text.end(), IsCommandMark)) {
                result.commandMarks_ = true;
            }
            continue;
        }
        const std::string& field = split.text;
        lineAt(split.begin);
        // A field stays on its line and holds no brace.
        if (field.find_first_of("{\n") != std::string::npos) {
            return fail("'{' is not closed (write {{ for a brace)");
        }
        static const std::pair<const char*, Piece::Kind> kinds[] = {
            {"name", Piece::Kind::Name}, {"addr", Piece::Kind::Addr},
            {"lap", Piece::Kind::Lap},   {"addr4", Piece::Kind::Addr4},
            {"seq", Piece::Kind::Seq},   {"firmware", Piece::Kind::Firmware},
            {"date", Piece::Kind::Date}, {"profile", Piece::Kind::Profile},
            {"unit", Piece::Kind::Unit},
        };
        // piece starts as Literal; if no name matches exactly, it stays Literal, and that marks
        // the field as unknown.
        Piece piece;
        for (const auto& [fieldName, kind] : kinds) {
            if (field == fieldName) piece.kind = kind;
        }
        if (piece.kind == Piece::Kind::Literal) {
            // The field goes through LabelText so the message stays printable.
            return fail("unknown field {" + base::LabelText(field) + "}; fields: " + kFields);
        }
        result.pieces_.push_back(piece);
    }
    if (fault.kind != base::TemplateFault::Kind::None) {
        lineAt(fault.at);
        return fail(fault.kind == base::TemplateFault::Kind::StrayClose
                        ? "'}' closes no field (write }} for a brace)"
                        : "'{' is not closed (write {{ for a brace)");
    }
    return result;
}

std::string LabelTemplate::Render(const LabelFields& fields) const {
    // ZPL's command characters in a value would be commands to the printer.
    auto Value = [this](const std::string& text) {
        std::string value = base::LabelText(text);
        if (commandMarks_) std::replace_if(value.begin(), value.end(), IsCommandMark, '?');
        return value;
    };
    std::string label;
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
            case Piece::Kind::Literal:
                label += piece.literal;
                break;
            case Piece::Kind::Name:
                label += Value(fields.name);
                break;
            case Piece::Kind::Addr:
                label += Value(fields.address);
                break;
            case Piece::Kind::Lap:
                label += Value(Tail(fields.address, 6));
                break;
            case Piece::Kind::Addr4:
                label += Value(Tail(fields.address, 4));
                break;
            case Piece::Kind::Seq:
                // Seq needs no cleaning: a number's digits and minus sign are neither unprintable
                // nor command marks. An empty seq adds nothing.
                if (fields.seq) label += std::to_string(*fields.seq);
                break;
            case Piece::Kind::Firmware:
                label += Value(fields.firmware);
                break;
            case Piece::Kind::Date:
                label += Value(fields.date);
                break;
            case Piece::Kind::Profile:
                label += Value(fields.profile);
                break;
            case Piece::Kind::Unit:
                label += Value(fields.unit);
                break;
        }
    }
    return label;
}

// Labeller::UsesUnit asks this to learn whether the template takes a unit code.
bool LabelTemplate::UsesUnit() const {
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Unit) return true;
    }
    return false;
}

}  // namespace labels
