// The {field} text that names and labels are made from: literal text and
// fields in braces, with {{ and }} for one brace each. Only the splitting;
// which fields exist and what a mistake is called is each template's own.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace base {

struct TemplatePiece {
    enum class Kind { Literal, Field };
    Kind kind = Kind::Literal;
    std::string text;  // the literal with its braces undoubled, or the field's name
    // Where the piece stands in the template: [begin, end), braces included.
    size_t begin = 0;
    size_t end = 0;
};

struct TemplateFault {
    enum class Kind { None, StrayClose, Unclosed };
    Kind kind = Kind::None;
    size_t at = 0;  // the brace's offset
};

// Splits text up to its first fault. A field ends at the first '}' after
// its '{'; no '}' at all is Unclosed, a '}' that is not doubled and closes
// nothing is StrayClose. Neighbouring literal text is one piece.
std::vector<TemplatePiece> SplitTemplate(const std::string& text, TemplateFault& fault);

}  // namespace base
