// What the station command shows and keeps of a running line, the same on
// every system: the board, the lines or the JSON Lines on standard output,
// a CSV row a result for --report, and whether any adapter failed.
#pragma once

#include <ostream>
#include <string>

#include "cli/StationCommand.h"
#include "cli/output/ReportFile.h"
#include "cli/output/StationBoard.h"
#include "station/Line.h"

namespace cli {

class StationOutput {
public:
    // terminal: standard output takes the board's cursor moves. report:
    // none without --report.
    StationOutput(const StationRequest& request, ReportFile* report, std::ostream& out,
                  std::ostream& err, bool terminal);
    StationOutput(const StationOutput&) = delete;
    StationOutput& operator=(const StationOutput&) = delete;

    // Listens to the line from now on; before it runs.
    void Follow(station::Line& line);
    // A word for the one at the terminal (what became of a code typed):
    // the board's last line, else a line on standard error. From any thread.
    void Note(const std::string& text, const station::Line& line) {
        board_.Note(text, line.State());
    }
    // Once the line has run: leaves the board as it stands.
    void End() { board_.End(); }
    // An adapter failed, or its result was not recorded or reported.
    bool AnyFailed() const { return anyFailed_; }

private:
    StationBoard::Mode mode_;
    StationBoard board_;
    std::ostream& err_;
    ReportFile* report_;
    bool anyFailed_ = false;
};

}  // namespace cli
