// Which ports are there, from the system's list of them, as the changes
// that the line takes: a port that appears, one that goes. The list comes
// from elsewhere (the registry on Windows), so this is tested anywhere.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "station/SlotWatch.h"

namespace station {

class PortPresence {
public:
    // Only the ports named (compared without case, as Windows names them);
    // every listed port when none is named.
    explicit PortPresence(std::vector<std::string> only = {});

    // The ports whose presence differs from what was last told; all the
    // named ones (present or not) the first time.
    std::vector<SlotPresence> Update(const std::vector<std::string>& listed);

private:
    bool first_ = true;
    std::vector<std::string> only_;  // upper case
    std::map<std::string, SlotPresence> known_;
};

}  // namespace station
