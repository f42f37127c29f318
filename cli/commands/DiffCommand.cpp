// `diff`: the change lines that write would print; nothing is written.
#include <CLI/CLI.hpp>

#include "cli/ChangeInput.h"
#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

// Runs write's own task with dryRun set, so its change lines match what write would print.
class DiffCommand : public Command {
public:
    void AddOptions(CLI::App& command) override { AddSettings(command, settings_); }

    ExitStatus Run(const CommandContext& context) const override {
        jobs::WriteRequest request;
        // The write task only compares; nothing is sent as a change.
        request.dryRun = true;
        std::string error;
        std::string profileSha256;
        // Can read standard input (pin=-); a bad setting or file is a usage error before any port
        // is opened.
        if (!CollectChanges(settings_.assignments, settings_.fromFiles, context.in, request.changes,
                            profileSha256, error)) {
            return UsageError(context, error);
        }
        AdapterRun run("diff");
        // Keeps ledger rows out, and CommonRecord turns the report's command into "diff
        // --dry-run".
        run.dryRun = true;
        run.fromFiles = settings_.fromFiles;
        run.profileSha256 = profileSha256;
        // Empty when neither name= nor a profile gave a name.
        run.askedName = request.changes.name.value_or("");
        return RunOnAdapters(context, run, MakeWriteTask(request));
    }

private:
    SettingsOptions settings_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<DiffCommand>();
}

}  // namespace cli
