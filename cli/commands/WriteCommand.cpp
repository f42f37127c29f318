// `write`: the settings asked for, only the keys whose words differ, then
// read back.
#include <CLI/CLI.hpp>

#include "cli/ChangeInput.h"
#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

class WriteCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        AddSettings(command, settings_);
        AddWriteOptions(command, write_, true);
    }

    ExitStatus Run(const CommandContext& context) const override {
        jobs::WriteRequest request;
        request.dryRun = write_.dryRun;
        request.verify = !write_.noVerify;
        request.resetAfter = write_.resetAfter;
        std::string error;
        std::string profileSha256;
        if (!CollectChanges(settings_.assignments, settings_.fromFiles, context.in, request.changes,
                            profileSha256, error)) {
            return UsageError(context, error);
        }
        AdapterRun run("write");
        run.dryRun = write_.dryRun;
        run.ledger = context.Ledger(write_.ledger);
        run.fromFiles = settings_.fromFiles;
        run.profileSha256 = profileSha256;
        run.askedName = request.changes.name.value_or("");
        return RunOnAdapters(context, run, MakeWriteTask(request));
    }

private:
    SettingsOptions settings_;
    WriteOptions write_;
};

}  // namespace

std::unique_ptr<Command> MakeWriteCommand() {
    return std::make_unique<WriteCommand>();
}

}  // namespace cli
