// `default`: the factory configuration, as the form's Default stores it.
#include <CLI/CLI.hpp>

#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "settings/FactoryPin.h"

namespace cli {

namespace {

// Writes the factory configuration through the same write path as write, with dry run, verify,
// reset and ledger available.
class DefaultCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        // true: default offers --dry-run.
        AddWriteOptions(command, write_, true);
        command.add_flag("--keep-pairings", keepPairings_,
                         "do not clear the nine pairing keys, even when the PIN changes");
    }

    ExitStatus Run(const CommandContext& context) const override {
        jobs::WriteRequest request;
        // No settings from the user: the write's source is the factory set, with the PIN supplied
        // separately.
        request.source = jobs::WriteRequest::Source::FactorySet;
        request.factoryPin = settings::FactoryPinSetting();
        // Off by default, so the pairing keys are cleared.
        request.keepPairings = keepPairings_;
        return RunWriteOnAdapters(context, write_, request, AdapterRun("default"));
    }

private:
    WriteOptions write_;
    // Bound to the flag by CLI11; false unless --keep-pairings is given.
    bool keepPairings_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDefaultCommand() {
    return std::make_unique<DefaultCommand>();
}

}  // namespace cli
