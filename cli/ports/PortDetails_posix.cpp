/*
 * Scans the system's own /sys and /dev for serial ports.
 */
#include "cli/ports/PortDetails.h"

namespace cli {

std::vector<PortDetails> ScanSerialPorts() {
    return ScanSysfsPorts("/sys", "/dev");
}

}  // namespace cli
