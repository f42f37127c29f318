// Where a command's records go besides its output: the ledger's rows
// (--ledger) and the report's (--report). Both are opened before any
// adapter is reached, so that a place that cannot take the rows stops the
// run before anything is written. Every command ends its run the same way:
// the ledger's rows first, so that nothing after them can lose them, then
// the report's rows, then the results shown (a standard output that is
// gone ends the program), then the exit status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/console/Console.h"
#include "cli/ledger/ResultLedger.h"
#include "cli/output/ReportFile.h"
#include "station/AdapterRecord.h"

namespace cli {

class RunRecording {
public:
    // Either may be empty: no ledger rows, no report. False with the reason
    // when one cannot be opened.
    bool Open(const std::string& ledger, const std::string& report, std::string& error);

    // allOk: every adapter did what was asked. show prints the results.
    // Failed when an adapter failed or a place did not take its rows, each
    // such place named on the console.
    ExitStatus End(const std::vector<station::AdapterRecord>& records, bool allOk, Console& console,
                   const std::function<void()>& show);

private:
    std::unique_ptr<ResultLedger> ledger_;
    std::unique_ptr<ReportFile> report_;
};

}  // namespace cli
