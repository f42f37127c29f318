/*
 * On this build both ledger commands refuse with a usage status and OpenResultLedger gives
 * nothing, each message naming the Linux build.
 */
#include "cli/LedgerCommand.h"

namespace cli {

namespace {
const char kLinuxOnly[] = "needs the Linux build of kestrune-cli";
}

ExitStatus RunLedgerList(const LedgerRequest&, Console& console) {
    console.Error(std::string("ledger ") + kLinuxOnly);
    return ExitStatus::Usage;
}

ExitStatus RunLedgerPush(const LedgerRequest&, Console& console) {
    console.Error(std::string("ledger ") + kLinuxOnly);
    return ExitStatus::Usage;
}

std::unique_ptr<ResultLedger> OpenResultLedger(const std::string&, std::string& error) {
    error = std::string("--ledger ") + kLinuxOnly;
    return nullptr;
}

}  // namespace cli
