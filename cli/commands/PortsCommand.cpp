// `ports`: the serial ports that exist, or with --watch each one added or
// removed.
#include <CLI/CLI.hpp>

#include <chrono>
#include <thread>

#include "cli/commands/Commands.h"
#include "cli/ports/PortListing.h"

namespace cli {

namespace {

class PortsCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        command.add_flag("--watch", watch_,
                         "go on and print each port added or removed, until interrupted");
    }

    ExitStatus Run(const CommandContext& context) const override {
        const bool json = context.options.output.json;
        if (watch_) {
            // Until interrupted; a scan a quarter second is quick enough to
            // see a plug and light enough to leave running.
            WatchPorts(context.console, json, ScanSerialPorts, [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return true;
            });
            return ExitStatus::Ok;
        }
        PrintPorts(context.console, json, ScanSerialPorts());
        return ExitStatus::Ok;
    }

private:
    bool watch_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePortsCommand() {
    return std::make_unique<PortsCommand>();
}

}  // namespace cli
