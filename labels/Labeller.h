// The label of each ok or unchanged result: the template rendered with the
// result's fields, written as a file, then handed to the line's print
// command.
#pragma once

#include <stdint.h>

#include <string>
#include <variant>
#include <vector>

#include "labels/LabelTemplate.h"
#include "labels/SvgLabel.h"
#include "station/AdapterRecord.h"

namespace labels {

// A label command that hangs is given this long before it is killed.
constexpr int kLabelCommandMs = 30000;

class Labeller {
public:
    // A text label goes to ADDRESS.txt, an SVG label to ADDRESS.svg.
    using Template = std::variant<LabelTemplate, SvgLabel>;

    // command empty: none. profile is the {profile} field.
    Labeller(Template label, std::string dir, std::vector<std::string> command, std::string profile,
             int commandTimeoutMs = kLabelCommandMs);

    // Sets result.label to the file written, or result.labelMessage to why
    // the label or its command failed. nowSeconds gives {date}.
    void Label(station::AdapterRecord& result, int64_t nowSeconds) const;
    // Its template has a {unit} field or a code of the unit.
    bool UsesUnit() const;

private:
    Template label_;
    std::string dir_;
    std::vector<std::string> command_;
    std::string profile_;
    int commandTimeoutMs_;
};

}  // namespace labels
