#include "cli/StationCommand.h"

namespace cli {

int RunStation(const Invocation&, std::istream&, std::ostream&, std::ostream& err, bool) {
    err << "kestrune-cli: station needs the Linux build of kestrune-cli\n";
    return 2;
}

}  // namespace cli
