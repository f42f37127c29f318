#include "cli/StationCommand.h"

namespace cli {

ExitStatus RunStation(const StationRequest&, std::istream&, std::ostream&, std::ostream& err,
                      bool) {
    err << "kestrune-cli: station needs the Linux build of kestrune-cli\n";
    return ExitStatus::Usage;
}

}  // namespace cli
