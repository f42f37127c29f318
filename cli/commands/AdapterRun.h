// The run every command on adapters shares: the report and the ledger
// opened first, the ports picked, the task on every port at once, then the
// run's end (RunRecording) with JSON or the summary as its results.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandOptions.h"
#include "cli/tasks/PortRunner.h"
#include "jobs/WriteRun.h"

namespace cli {

// What the report and the ledger say of the run.
struct AdapterRun {
    explicit AdapterRun(std::string name) : command(std::move(name)) {}

    std::string command;  // as the report names it: "write", "key get"
    bool dryRun = false;  // a dry run writes nothing, so it records nothing
    std::string ledger;   // empty: no ledger rows
    std::vector<std::string> fromFiles;
    std::string profileSha256;  // of the files' bytes as parsed
    std::string askedName;      // from name= or the profile
};

ExitStatus RunOnAdapters(const CommandContext& context, const AdapterRun& run,
                         const AdapterTask& task);

// write, default and restore: the request and the run as --reset,
// --no-verify, --dry-run and --ledger ask, then the run.
ExitStatus RunWriteOnAdapters(const CommandContext& context, const WriteOptions& write,
                              jobs::WriteRequest request, AdapterRun run);

// The message on standard error; a usage error: nothing was sent.
ExitStatus UsageError(const CommandContext& context, const std::string& message);

}  // namespace cli
