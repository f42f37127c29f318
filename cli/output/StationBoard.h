// What the station shows while it runs: on a terminal a board redrawn in
// place (a line a slot and a counter line), in a pipe one line a change
// prefixed with the slot, with -q the results only, with --json one JSON
// line an event.
#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "station/Station.h"

namespace cli {

class StationBoard {
public:
    enum class Mode { Board, Lines, Results, Json };
    // notes: where a note goes outside the board (standard error); none:
    // notes go nowhere but the board.
    StationBoard(Mode mode, std::ostream& out, std::ostream* notes = nullptr)
        : mode_(mode), out_(out), notes_(notes) {}

    // Called by the station, one event at a time; the snapshot gives the
    // board's counters.
    void Show(const station::Event& event, const station::Snapshot& snapshot);
    // The counters changed with no event (rows that waited for the ledger
    // went): the board redraws, the lines say nothing.
    void ShowCounters(const station::Snapshot& snapshot);
    // A word for the one at the terminal (what became of a code typed):
    // the board's last line, else a line on notes. From any thread.
    void Note(const std::string& text, const station::Snapshot& snapshot);
    // Leaves the board's lines as they are, below them the cursor.
    void End();

private:
    void Redraw(const station::Snapshot& snapshot);

    Mode mode_;
    std::ostream& out_;
    std::ostream* notes_;
    std::mutex mutex_;  // Show from the station's thread, Note from the terminal's
    std::string note_;  // the board's last line
    size_t drawn_ = 0;
};

// "ok 0002:5B:12A1B2 Unit-0007: message" as the lines and the board show it.
std::string ResultText(const station::AdapterRecord& result);

}  // namespace cli
