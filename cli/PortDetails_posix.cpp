/*
 * Serial ports are scanned from sysfs under /sys, with devices under /dev.
 */
#include "cli/PortDetails.h"

namespace cli {

std::vector<PortDetails> ScanSerialPorts() {
    return ScanSysfsPorts("/sys", "/dev");
}

}  // namespace cli
