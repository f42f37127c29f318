// `read`: every setting of the adapter.
#include <CLI/CLI.hpp>

#include "cli/commands/AdapterRun.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

class ReadCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        command.add_flag("--show-pin", showPin_, "show the PIN code itself");
    }

    ExitStatus Run(const CommandContext& context) const override {
        // The whole read is one task handed to RunOnAdapters under the run name "read"; showPin_
        // is fixed into the task when it is built.
        return RunOnAdapters(context, AdapterRun("read"), MakeReadTask(showPin_));
    }

private:
    // Set only by --show-pin.
    bool showPin_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeReadCommand() {
    return std::make_unique<ReadCommand>();
}

}  // namespace cli
