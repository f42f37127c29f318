// `pair --slave S --master M`: two adapters as a fixed pair.
#include <CLI/CLI.hpp>

#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/pair/PairRun.h"

namespace cli {

namespace {

// Options are bound into options_ as CLI11 parses, so by the time Run is called they hold what the
// command line gave, and Run hands them whole to RunPair.
class PairCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        // Both ports are required, so CLI11 rejects the command before Run when either is missing.
        command.add_option("--slave", options_.slavePort, "the slave's port (as -p takes it)")
            ->type_name("PORT")
            ->required();
        command.add_option("--master", options_.masterPort, "the master's port (as -p takes it)")
            ->type_name("PORT")
            ->required();
        AddSettings(command, options_.settings);
        AddWriteOptions(command, options_.write, false);
        command.add_flag("--prove", options_.prove,
                         "warm reset both into data mode, then send data over the air both "
                         "ways through both ports: ok only once it came through");
    }

    // An empty string means the options are acceptable; the two ports are compared exactly as
    // typed, so only identical spellings are refused.
    std::string Check() const override {
        return options_.slavePort == options_.masterPort
                   ? "pair: --slave and --master are the same port"
                   : "";
    }

    ExitStatus Run(const CommandContext& context) const override {
        return RunPair(context, options_);
    }

private:
    PairOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakePairCommand() {
    return std::make_unique<PairCommand>();
}

}  // namespace cli
