// An SVG label template: an SVG document with the label fields ({name},
// {addr}, ... as in a text label), filled and escaped for XML, and rect
// elements with data-code="qr:FIELD" or data-code="datamatrix:FIELD"
// replaced by that symbol of the field, drawn within the rect. Comments are
// copied as they are. Checked whole at start, against sample fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "labels/CodeSymbol.h"
#include "labels/LabelTemplate.h"

namespace labels {

class SvgLabel {
public:
    // source names the template in messages. sample holds what the
    // station knows before any adapter (no seq without a ledger): a code
    // of it that libzint refuses is refused here, not on every label.
    // Nothing, with the reason in error, for an unknown field or
    // symbology, a data-code rect without a numeric size, an unclosed
    // comment or tag.
    static std::optional<SvgLabel> Parse(const std::string& text, const std::string& source,
                                         const LabelFields& sample, std::string& error);

    // The document. Nothing, with the reason, when libzint refuses a
    // field's value (an empty seq, say).
    std::optional<std::string> Render(const LabelFields& fields, std::string& error) const;
    // A {unit} in its text or a code of the unit.
    bool UsesUnit() const;

private:
    struct Code {
        Symbology symbology = Symbology::Qr;
        std::string attribute;  // "qr:addr", for messages and the output
        LabelTemplate value;    // the one field
        // Attributes, as the template wrote them, kept on the drawing.
        std::string x, y, width, height, id, transform;
        size_t line = 0;
    };
    struct Piece {
        enum class Kind { Text, Verbatim, Code } kind = Kind::Text;
        LabelTemplate text;
        std::string verbatim;
        Code code;
    };
    std::vector<Piece> pieces_;
};

}  // namespace labels
