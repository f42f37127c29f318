// What the station shows while it runs: on a terminal a board redrawn in
// place (a line a slot and a counter line), in a pipe one line a change
// prefixed with the slot, with -q the results only, with --json one JSON
// line an event.
#pragma once

#include <stddef.h>

#include <map>
#include <mutex>
#include <optional>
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

    // The board's first screen, before any event: while no slot holds an
    // adapter its first line is waitingFor ("waiting for adapters in DIR").
    // columns: the terminal's width, 0 when not known.
    void Begin(const station::Snapshot& snapshot, const std::string& waitingFor, size_t columns);
    // The terminal's width changed: the board is drawn again to fit it.
    // From any thread.
    void Resized(size_t columns);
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
    // The lines of the last snapshot, drawn from up rows above the cursor.
    void Draw(size_t up);
    std::vector<std::string> Lines(const station::Snapshot& snapshot) const;

    Mode mode_;
    std::ostream& out_;
    std::ostream* notes_;
    std::mutex mutex_;  // Show from the station's thread, Note from the terminal's
    std::string note_;  // the board's last line
    std::string waitingFor_;
    size_t columns_ = 0;
    std::optional<station::Snapshot> shown_;
    std::vector<std::string> drawn_;  // the lines on the terminal, one row each
    bool ended_ = false;
};

// The state as the board shows it: what the person does where there is
// something to do ("done: remove it" for unplug).
std::string StateWord(station::Stage stage);

// "ok 0002:5B:12A1B2 Unit-0007: message" as the lines and the board show it.
std::string ResultText(const station::AdapterRecord& result);
// "512 bytes over the air in 1.4 s".
std::string ProofText(const station::ProofFigures& proof);

}  // namespace cli
