// `write`: the settings asked for, only the keys whose words differ, then
// read back.
#include <CLI/CLI.hpp>

#include "cli/ChangeInput.h"
#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"

namespace cli {

namespace {

class WriteCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        AddSettings(command, settings_);
        AddWriteOptions(command, write_, true);
    }

    // CollectChanges gathers the assignments and the files in fromFiles, reading through
    // context.in, into request.changes and a profile SHA-256; any failure is a usage error before
    // an adapter is reached.
    ExitStatus Run(const CommandContext& context) const override {
        jobs::WriteRequest request;
        std::string error;
        std::string profileSha256;
        if (!CollectChanges(settings_.assignments, settings_.fromFiles, context.in, request.changes,
                            profileSha256, error)) {
            return UsageError(context, error);
        }
        // The run record carries the files, the profile hash and the asked-for name, which is left
        // empty when the changes name nothing.
        AdapterRun run("write");
        run.fromFiles = settings_.fromFiles;
        run.profileSha256 = profileSha256;
        run.askedName = request.changes.name.value_or("");
        return RunWriteOnAdapters(context, write_, request, run);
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
