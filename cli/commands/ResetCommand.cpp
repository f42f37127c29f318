// `reset`: a cold reset, so that new settings take effect.
#include "cli/commands/AdapterRun.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

class ResetCommand : public Command {
public:
    void AddOptions(CLI::App&) override {}

    ExitStatus Run(const CommandContext& context) const override {
        return RunOnAdapters(context, AdapterRun("reset"), MakeResetTask());
    }
};

}  // namespace

std::unique_ptr<Command> MakeResetCommand() {
    return std::make_unique<ResetCommand>();
}

}  // namespace cli
