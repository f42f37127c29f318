// The label of each ok or unchanged result: the template rendered with the
// result's fields, written as a file, then handed to the line's print
// command.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "station/LabelTemplate.h"
#include "station/Station.h"

namespace station {

// A label command that hangs is given this long before it is killed.
constexpr int kLabelCommandMs = 30000;

class Labeller {
public:
    // command empty: none. profile is the {profile} field.
    Labeller(LabelTemplate label, std::string dir, std::vector<std::string> command,
             std::string profile, int commandTimeoutMs = kLabelCommandMs);

    // Sets result.label to the file written, or result.labelMessage to why
    // the label or its command failed. nowSeconds gives {date}.
    void Label(Result& result, int64_t nowSeconds) const;

private:
    LabelTemplate label_;
    std::string dir_;
    std::vector<std::string> command_;
    std::string profile_;
    int commandTimeoutMs_;
};

}  // namespace station
