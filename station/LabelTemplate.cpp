/*
 * Parses a label template into a list of pieces, each a run of literal text or a named field, and
 * reports the line of the first mistake. It then renders that list with a result's fields. Field
 * values are made printable and are cut where a field asks for an address's tail, while literal
 * text is copied as written. UtcDate gives the text for {date}.
 */
#include "station/LabelTemplate.h"

#include <time.h>

#include <utility>

namespace station {
namespace {

const char kFields[] =
    "{name}, {addr}, {lap}, {addr4}, {seq}, {firmware}, {date}, {profile}; {{ and }} for braces";

// Each byte outside printable ASCII becomes '?', tabs and newlines included.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return out;
}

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
    auto literal = [&](char c) {
        // Consecutive literal characters join the last literal piece, so "SN {{x}}" parses to the
        // single literal "SN {x}".
        if (result.pieces_.empty() || result.pieces_.back().kind != Piece::Kind::Literal) {
            result.pieces_.push_back(Piece{});
        }
        result.pieces_.back().literal += c;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                literal('}');
                ++i;
                continue;
            }
            return fail("'}' closes no field (write }} for a brace)");
        }
        if (c != '{') {
            literal(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            literal('{');
            ++i;
            continue;
        }
        // A field ends at the first brace or newline, so a name holds neither. This also keeps the
        // newline count right when i jumps to the close.
        const size_t close = text.find_first_of("{}\n", i + 1);
        // For example, "{seq" at the end, "{a{b}" or a field cut by a newline is each reported as
        // not closed.
        if (close == std::string::npos || text[close] != '}') {
            return fail("'{' is not closed (write {{ for a brace)");
        }
        const std::string field = text.substr(i + 1, close - i - 1);
        static const std::pair<const char*, Piece::Kind> kinds[] = {
            {"name", Piece::Kind::Name}, {"addr", Piece::Kind::Addr},
            {"lap", Piece::Kind::Lap},   {"addr4", Piece::Kind::Addr4},
            {"seq", Piece::Kind::Seq},   {"firmware", Piece::Kind::Firmware},
            {"date", Piece::Kind::Date}, {"profile", Piece::Kind::Profile},
        };
        Piece piece;
        for (const auto& [fieldName, kind] : kinds) {
            if (field == fieldName) piece.kind = kind;
        }
        // No name matched, so the piece kept its default kind, Literal.
        if (piece.kind == Piece::Kind::Literal) {
            return fail("unknown field {" + Printable(field) + "}; fields: " + kFields);
        }
        result.pieces_.push_back(piece);
        // The loop's ++i then steps past the closing brace.
        i = close;
    }
    return result;
}

std::string LabelTemplate::Render(const LabelFields& fields) const {
    std::string label;
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
            case Piece::Kind::Literal:
                label += piece.literal;
                break;
            case Piece::Kind::Name:
                label += Printable(fields.name);
                break;
            case Piece::Kind::Addr:
                label += Printable(fields.address);
                break;
            case Piece::Kind::Lap:
                // Address tails are taken as stored: "0011223344AB" gives {lap} "3344AB" and
                // {addr4} "44AB". An address shorter than the tail is given whole.
                label += Printable(Tail(fields.address, 6));
                break;
            case Piece::Kind::Addr4:
                label += Printable(Tail(fields.address, 4));
                break;
            case Piece::Kind::Seq:
                // Without a sequence number this field renders as nothing.
                if (fields.seq) label += std::to_string(*fields.seq);
                break;
            case Piece::Kind::Firmware:
                label += Printable(fields.firmware);
                break;
            case Piece::Kind::Date:
                label += Printable(fields.date);
                break;
            case Piece::Kind::Profile:
                label += Printable(fields.profile);
                break;
        }
    }
    return label;
}

std::string UtcDate(int64_t secondsSinceEpoch) {
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    struct tm utc;
    gmtime_r(&seconds, &utc);
    // Holds YYYY-MM-DD and its terminator with room to spare; 0 seconds gives "1970-01-01" and
    // 86400 gives "1970-01-02".
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

}  // namespace station
