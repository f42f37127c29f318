// `pair --slave S --master M`: two adapters as a fixed pair.
#include <CLI/CLI.hpp>

#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/pair/PairRun.h"

namespace cli {

namespace {

class PairCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("--slave", slavePort_, "the slave's port (as -p takes it)")
            ->type_name("PORT")
            ->required();
        command.add_option("--master", masterPort_, "the master's port (as -p takes it)")
            ->type_name("PORT")
            ->required();
        AddSettings(command, settings_);
        AddWriteOptions(command, write_, false);
        command.add_flag("--prove", prove_,
                         "warm reset both into data mode, then send data over the air both "
                         "ways through both ports: ok only once it came through");
    }

    std::string Check() const override {
        return slavePort_ == masterPort_ ? "pair: --slave and --master are the same port" : "";
    }

    ExitStatus Run(const CommandContext& context) const override {
        PairRequest request;
        request.slavePort = slavePort_;
        request.masterPort = masterPort_;
        request.assignments = settings_.assignments;
        request.fromFiles = settings_.fromFiles;
        request.resetAfter = write_.resetAfter || prove_;
        request.prove = prove_;
        request.noVerify = write_.noVerify;
        request.ledger = context.Ledger(write_.ledger);
        request.link = context.options.link;
        request.output = context.options.output;
        return RunPair(request, context.in, context.console);
    }

private:
    std::string slavePort_;
    std::string masterPort_;
    SettingsOptions settings_;
    WriteOptions write_;
    bool prove_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePairCommand() {
    return std::make_unique<PairCommand>();
}

}  // namespace cli
