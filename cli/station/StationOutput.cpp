/*
 * Connects a running line's events to the board and to an optional CSV report, and records whether
 * any adapter failed. Follow must be called before the line runs. The display mode is chosen once,
 * from the options and from whether output goes to a terminal.
 */
#include "cli/station/StationOutput.h"

#include "base/Join.h"

namespace cli {

namespace {

StationBoard::Mode BoardMode(const OutputOptions& output, bool terminal) {
    // JSON wins over quiet, and quiet wins over the terminal, so json together with quiet gives
    // Json.
    return output.json    ? StationBoard::Mode::Json
           : output.quiet ? StationBoard::Mode::Results
           : terminal     ? StationBoard::Mode::Board
                          : StationBoard::Mode::Lines;
}

}  // namespace

StationOutput::StationOutput(const OutputOptions& options, ReportFile* report, std::ostream& out,
                             std::ostream& err, bool terminal)
    : mode_(BoardMode(options, terminal)), board_(mode_, out, &err), err_(err), report_(report) {}

void StationOutput::Follow(station::Line& line) {
    line.Listen([this, &line](const station::Event& event) {
        if (event.kind == station::Event::Kind::Result) {
            station::Outcome outcome = event.result.outcome;
            // A failed outcome, or a result that was not recorded, marks the run as failed.
            if (outcome == station::Outcome::Failed || outcome == station::Outcome::Fail ||
                !event.result.recorded) {
                anyFailed_ = true;
            }
            if (report_) {
                std::string reportError;
                // A report that cannot be appended is also a failure, and the error is written to
                // standard error.
                if (!report_->Append({event.result}, reportError)) {
                    err_ << "kestrune-cli: " << reportError << "\n";
                    anyFailed_ = true;
                }
            }
        }
        // Only Board mode takes a snapshot of the line's state; the other modes get an empty one.
        board_.Show(event, mode_ == StationBoard::Mode::Board ? line.State() : station::Snapshot{});
    });
    // While the ledger is waiting, the board's counters are redrawn from the line's state.
    line.OnLedgerWaiting([this, &line] { board_.ShowCounters(line.State()); });
}

std::string WaitingText(const std::vector<std::string>& watchDirs,
                        const std::vector<std::string>& ports) {
    std::string text = "waiting for adapters";
    if (!watchDirs.empty()) text += " in " + base::Join(watchDirs, ", ");
    if (!watchDirs.empty() && !ports.empty()) text += " and";
    if (!ports.empty()) text += " on " + base::Join(ports, ", ");
    // For example, watchDirs {"/dev/serial/by-path"} with no ports gives "waiting for adapters in
    // /dev/serial/by-path". With neither, the text names USB COM ports instead.
    if (watchDirs.empty() && ports.empty()) text += " on the COM ports of USB devices";
    return text;
}

}  // namespace cli
