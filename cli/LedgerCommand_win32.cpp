#include "cli/LedgerCommand.h"

namespace cli {

namespace {
const char kLinuxOnly[] = "needs the Linux build of kestrune-cli";
}

int RunLedgerList(const Invocation&, Console& console) {
    console.Error(std::string("ledger ") + kLinuxOnly);
    return 2;
}

std::unique_ptr<ResultLedger> OpenResultLedger(const std::string&, std::string& error) {
    error = std::string("--ledger ") + kLinuxOnly;
    return nullptr;
}

}  // namespace cli
