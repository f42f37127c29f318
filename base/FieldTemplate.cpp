/*
 * Splits a brace template into pieces in one left-to-right pass. Ordinary characters and doubled
 * braces are added to the current literal piece, and a single '{' takes everything up to the next
 * '}' as a field name. On the first fault it records the fault's kind and the brace's offset, and
 * returns the pieces made so far.
 */
#include "base/FieldTemplate.h"

namespace base {

std::vector<TemplatePiece> SplitTemplate(const std::string& text, TemplateFault& fault) {
    std::vector<TemplatePiece> pieces;
    fault = TemplateFault{};
    // Grows the last piece when it is a literal, and otherwise starts a new one at begin. So
    // "a{{b" makes the single literal "a{b" spanning [0,4).
    auto literal = [&](char c, size_t begin, size_t end) {
        if (pieces.empty() || pieces.back().kind != TemplatePiece::Kind::Literal) {
            pieces.push_back(TemplatePiece{TemplatePiece::Kind::Literal, "", begin, begin});
        }
        pieces.back().text += c;
        pieces.back().end = end;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            literal(c, i, i + 2);
            // Steps over the second brace of the pair, so "}}" is never seen as a stray '}'.
            ++i;
            continue;
        }
        if (c == '}') {
            fault = {TemplateFault::Kind::StrayClose, i};
            return pieces;
        }
        if (c != '{') {
            literal(c, i, i + 1);
            continue;
        }
        // A '{' inside a field is not looked at, so "{a{b}" gives the field "a{b" spanning [0,5).
        const size_t close = text.find('}', i + 1);
        if (close == std::string::npos) {
            fault = {TemplateFault::Kind::Unclosed, i};
            return pieces;
        }
        pieces.push_back(TemplatePiece{TemplatePiece::Kind::Field,
                                       text.substr(i + 1, close - i - 1), i, close + 1});
        i = close;
    }
    return pieces;
}

}  // namespace base
