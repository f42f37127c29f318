// `backup FILE`: the configuration keys in the chip's text form.
#include <CLI/CLI.hpp>

#include "cli/commands/AdapterRun.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

// Writes one file, so exactly one port is allowed.
class BackupCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        // A required positional: CLI11 rejects the command line without it before Run is called.
        command.add_option("file", file_, "the backup file to write")
            ->type_name("FILE")
            ->required();
    }

    ExitStatus Run(const CommandContext& context) const override {
        // Refused before RunOnAdapters is called, so no ledger, report or port is opened.
        if (context.options.ports.size() > 1) {
            return UsageError(context, "backup writes one file: give one port");
        }
        return RunOnAdapters(context, AdapterRun("backup"), MakeBackupTask(file_));
    }

private:
    // Filled in by CLI11 during parsing; Run only reads it.
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeBackupCommand() {
    return std::make_unique<BackupCommand>();
}

}  // namespace cli
