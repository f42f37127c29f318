// What the station command shows and keeps of a running line, the same on
// every system: the board, the lines or the JSON Lines on standard output,
// a CSV row a result for --report, and whether any adapter failed.
#pragma once

#include <stddef.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/GlobalOptions.h"
#include "cli/output/ReportFile.h"
#include "cli/output/StationBoard.h"
#include "station/Line.h"

namespace cli {

class StationOutput {
public:
    // terminal: standard output takes the board's cursor moves. report:
    // none without --report.
    StationOutput(const OutputOptions& options, ReportFile* report, std::ostream& out,
                  std::ostream& err, bool terminal);
    StationOutput(const StationOutput&) = delete;
    StationOutput& operator=(const StationOutput&) = delete;

    // Listens to the line from now on; before it runs.
    void Follow(station::Line& line);
    // The board's first screen, before the line runs: what the station
    // waits for. columns: the terminal's width, 0 when not known.
    void Begin(const station::Line& line, const std::string& waitingFor, size_t columns) {
        board_.Begin(line.State(), waitingFor, columns);
    }
    // The terminal's width changed. From any thread.
    void Resized(size_t columns) { board_.Resized(columns); }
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

// "waiting for adapters in DIR" for the folders and ports the station
// watches; on Windows with neither, its COM ports of USB devices.
std::string WaitingText(const std::vector<std::string>& watchDirs,
                        const std::vector<std::string>& ports);

}  // namespace cli
