/*
 * Renders station events in four modes and keeps the terminal board in place. Each public
 * StationBoard member takes mutex_, because events arrive from the station's thread while notes
 * and resizes come from others; Redraw, Draw and Lines run with it held. In board mode Redraw
 * keeps the snapshot in shown_. Draw then moves the cursor up over the rows it drew last time,
 * rewrites every line, clears what is left below, and records the lines in drawn_ so that the next
 * draw knows how far to go up. After End the board is not drawn again.
 */
#include "cli/output/StationBoard.h"

#include <algorithm>
#include <cstdio>

#include "base/JsonText.h"
#include "cli/output/TerminalText.h"

namespace cli {

// snprintf truncates to the buffer rather than overrunning it; 512 bytes and 1.43 s give "512
// bytes over the air in 1.4 s".
std::string ProofText(const station::ProofFigures& proof) {
    char text[96];
    std::snprintf(text, sizeof text, "%zu bytes over the air in %.1f s", proof.bytes,
                  proof.seconds);
    return text;
}

// Each part is added only when it is set, in a fixed order: the outcome, the address, the quoted
// name, the unit and the message, then the parenthesised extras.
std::string ResultText(const station::AdapterRecord& result) {
    std::string text = station::OutcomeName(result.outcome);
    if (!result.address.empty()) text += " " + result.address;
    if (!result.name.empty()) text += " \"" + result.name + "\"";
    if (!result.unit.empty()) text += " unit " + result.unit;
    if (!result.message.empty()) text += ": " + result.message;
    if (result.proof) text += " (proof: " + ProofText(*result.proof) + ")";
    // The backup is shown only for a failed outcome.
    if (!result.backup.empty() && result.outcome == station::Outcome::Failed) {
        text += " (backup: " + result.backup + ")";
    }
    if (!result.label.empty()) text += " (label: " + result.label + ")";
    if (!result.labelMessage.empty()) text += " (label: " + result.labelMessage + ")";
    if (!result.hookMessage.empty()) text += " (on-result: " + result.hookMessage + ")";
    // The count picks the wording: 1 gives "(1 row waits for the ledger)" and 3 give "(3 rows wait
    // for the ledger)".
    if (result.ledgerWaiting > 0) {
        text += " (" + std::to_string(result.ledgerWaiting) +
                (result.ledgerWaiting == 1 ? " row waits" : " rows wait") + " for the ledger)";
    }
    if (result.ledgerRefused > 0) {
        text += " (" + std::to_string(result.ledgerRefused) +
                (result.ledgerRefused == 1 ? " row" : " rows") + " set aside by the ledger)";
    }
    return text;
}

std::string StateWord(station::Stage stage) {
    if (stage == station::Stage::Unplug) return "done: remove it";
    return station::StageName(stage);
}

namespace {

// Used by the Lines mode for events that are not results; unlike SlotLine it uses the plain stage
// name, not StateWord.
std::string StateText(const station::Event& event) {
    std::string text = station::StageName(event.stage);
    if (event.total > 0) {
        text += " " + std::to_string(event.done) + "/" + std::to_string(event.total);
    }
    if (event.ledgerWait > 0) text += ", " + station::LedgerWaitText(event.ledgerWait);
    return text;
}

// Printable text padded to width columns.
std::string Padded(std::string text, size_t width) {
    const size_t columns = Columns(text);
    if (columns < width) text.append(width - columns, ' ');
    return text;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A slot's line in width columns: its label path is shortened first (to
// no less than its file name), then the line's end is cut.
std::string SlotLine(const station::SlotView& view, size_t slotWidth, size_t width) {
    std::string state = StateWord(view.stage);
    if (view.total > 0) {
        state += " " + std::to_string(view.done) + "/" + std::to_string(view.total);
    }
    if (view.ledgerWait > 0) state += ", " + station::LedgerWaitText(view.ledgerWait);
    // The state is padded to 17 columns so that the unit and the result start in the same column
    // on every slot's line.
    std::string head = Padded(Printable(view.slot), slotWidth) + "  " + Padded(state, 17);
    // The unit of the adapter in its cycle; a result names its own.
    if (!view.unit.empty() && view.stage != station::Stage::Unplug) {
        head += Printable("unit " + view.unit) + "  ";
    }
    // With no result yet, only the head is shown, cut to the width.
    if (!view.last) return CutToWidth(head, width);
    std::string line = head + Printable(ResultText(*view.last));
    const size_t columns = Columns(line);
    // Example: width 60 and an 80-column line whose label is 30 columns and ends in a 10-column
    // file name. Here over is 20 and least is min(30, 11) = 11, so the label keeps max(10, 11) =
    // 11 columns: the ellipsis plus the whole file name. The +1 is room for that ellipsis.
    if (columns > width && !view.last->label.empty()) {
        station::AdapterRecord shorter = *view.last;
        const std::string label = Printable(shorter.label);
        const size_t labelColumns = Columns(label);
        const size_t over = columns - width;
        const size_t least = std::min(labelColumns, Columns(FileName(label)) + 1);
        // When the label is narrower than the excess, the guard gives 0 instead of a wrapped
        // subtraction, and least decides the width.
        shorter.label =
            PathTail(label, std::max(labelColumns > over ? labelColumns - over : 0, least));
        line = head + Printable(ResultText(shorter));
    }
    // Shortening the label may not be enough, so the line is still cut at the end.
    return CutToWidth(line, width);
}

}  // namespace

void StationBoard::Show(const station::Event& event, const station::Snapshot& snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Json and Lines write every event, Results writes only result events, and Board ignores the
    // event and draws the snapshot. Each line is flushed at once so that a reader on a pipe sees
    // it without delay.
    switch (mode_) {
        case Mode::Json:
            out_ << base::JsonText(station::EventJson(event)) << "\n" << std::flush;
            return;
        case Mode::Results:
            if (event.kind != station::Event::Kind::Result) return;
            out_ << event.slot << ": " << ResultText(event.result) << "\n" << std::flush;
            return;
        case Mode::Lines:
            out_ << event.slot << ": "
                 << (event.kind == station::Event::Kind::Result ? ResultText(event.result)
                                                                : StateText(event))
                 << "\n"
                 << std::flush;
            return;
        case Mode::Board:
            Redraw(snapshot);
            return;
    }
}

void StationBoard::ShowCounters(const station::Snapshot& snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == Mode::Board) Redraw(snapshot);
}

void StationBoard::Note(const std::string& text, const station::Snapshot& snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A board note replaces the previous one as the last line. Outside the board it goes to
    // notes_, and it is dropped when notes_ is null.
    if (mode_ == Mode::Board) {
        note_ = text;
        Redraw(snapshot);
    } else if (notes_) {
        *notes_ << "kestrune-cli: " << text << std::endl;
    }
}

void StationBoard::Begin(const station::Snapshot& snapshot, const std::string& waitingFor,
                         size_t columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    // These are set before the first draw. drawn_ is still empty, so the cursor moves up zero
    // rows.
    waitingFor_ = waitingFor;
    columns_ = columns;
    if (mode_ == Mode::Board) Redraw(snapshot);
}

void StationBoard::Resized(size_t columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ != Mode::Board || ended_ || columns == columns_) return;
    // A terminal that wraps its lines again at the new width (most do) gives
    // a drawn line as many rows as it takes there; one that does not leaves
    // it one row, and a few rows above the board are drawn over.
    size_t rows = 0;
    for (const std::string& line : drawn_) {
        const size_t taken = Columns(line);
        // Example: a 100-column line on a terminal now 40 wide takes (100 + 39) / 40 = 3 rows. An
        // unknown width of 0 counts one row for each line.
        rows += columns == 0 || taken <= columns ? 1 : (taken + columns - 1) / columns;
    }
    // columns_ is set before Draw so that Lines lays out at the new width. With no snapshot shown
    // yet, only the width is kept.
    columns_ = columns;
    if (shown_) Draw(rows);
}

void StationBoard::Redraw(const station::Snapshot& snapshot) {
    if (ended_) return;
    // shown_ keeps the snapshot so that a resize can redraw without a new event.
    shown_ = snapshot;
    Draw(drawn_.size());
}

std::vector<std::string> StationBoard::Lines(const station::Snapshot& snapshot) const {
    // The last column is left free: a line that fills it puts some terminals
    // on the next row.
    const size_t width = columns_ > 1 ? columns_ - 1 : static_cast<size_t>(-1);
    std::vector<std::string> lines;
    const bool anyAdapter = std::any_of(
        snapshot.slots.begin(), snapshot.slots.end(),
        [](const station::SlotView& view) { return view.stage != station::Stage::Waiting; });
    // The waiting line appears only while every slot is still Waiting.
    if (!anyAdapter && !waitingFor_.empty()) {
        lines.push_back(CutToWidth(Printable(waitingFor_), width));
    }
    // Slot names are padded to the widest one, and to no less than 4 columns.
    size_t slotWidth = 4;
    for (const station::SlotView& view : snapshot.slots) {
        slotWidth = std::max(slotWidth, Columns(Printable(view.slot)));
    }
    for (const station::SlotView& view : snapshot.slots) {
        lines.push_back(SlotLine(view, slotWidth, width));
    }
    const station::Counters& c = snapshot.counters;
    // Until the rate means something (three results), a dash.
    char perHour[32] = "\u2014";
    // perHour is unset until the station has a rate; once set, it is printed rounded to whole
    // adapters.
    if (c.perHour) std::snprintf(perHour, sizeof perHour, "%.0f", *c.perHour);
    std::string counters = "ok " + std::to_string(c.ok) + ", unchanged " +
                           std::to_string(c.unchanged) + ", failed " + std::to_string(c.failed);
    // Pass and fail appear only once either has counted something.
    if (c.pass + c.fail > 0) {
        counters += ", pass " + std::to_string(c.pass) + ", fail " + std::to_string(c.fail);
    }
    counters += ", " + std::string(perHour) + " adapters an hour";
    if (c.ledgerWaiting > 0) {
        counters += ", " + std::to_string(c.ledgerWaiting) +
                    (c.ledgerWaiting == 1 ? " row waits" : " rows wait") + " for the ledger";
    }
    if (c.ledgerRefused > 0) {
        counters += ", " + std::to_string(c.ledgerRefused) +
                    (c.ledgerRefused == 1 ? " row" : " rows") +
                    " set aside by the ledger (kestrune-cli ledger push)";
    }
    if (!snapshot.operatorName.empty()) counters += ", operator " + snapshot.operatorName;
    if (snapshot.codesKept > 0) {
        counters += ", " + std::to_string(snapshot.codesKept) +
                    (snapshot.codesKept == 1 ? " code waits" : " codes wait") + " for an adapter";
    }
    size_t goldensOut = 0;
    for (const station::GoldenView& golden : snapshot.goldens) goldensOut += golden.inPool ? 0 : 1;
    // The count is shown only when some, but not all, golden adapters are out. When all are out,
    // only the pause text below can say so.
    if (goldensOut > 0 && goldensOut < snapshot.goldens.size()) {
        counters += ", " + std::to_string(goldensOut) + " of " +
                    std::to_string(snapshot.goldens.size()) + " golden adapters out of the pool";
    }
    if (snapshot.paused) {
        counters += goldensOut > 0 && goldensOut == snapshot.goldens.size()
                        ? " (paused: no golden adapter left)"
                        : " (paused)";
    }
    if (snapshot.stopping) counters += " (stopping)";
    lines.push_back(CutToWidth(Printable(counters), width));
    if (!note_.empty()) lines.push_back(CutToWidth(Printable(note_), width));
    return lines;
}

void StationBoard::Draw(size_t up) {
    std::vector<std::string> lines = Lines(*shown_);
    // ESC [ n A moves the cursor up n rows, back to the board's first row.
    if (up > 0) out_ << "\x1b[" << up << "A";
    // Each row cleared whole before it is written: a terminal that wrapped a
    // line on a resize may keep the row marked as wrapped otherwise, and
    // join it with the next on the next resize.
    for (const std::string& line : lines) out_ << "\r\x1b[2K" << line << "\n";
    // What is left below of a longer board, or of one drawn at another width.
    out_ << "\r\x1b[J" << std::flush;
    // drawn_ keeps the lines as written at this width, for the next Draw's move up and for
    // Resized's row count.
    drawn_ = std::move(lines);
}

void StationBoard::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    // ended_ stops Redraw and Resized, so the last board stays on screen with the cursor below it.
    // Json, Lines and Results output does not check it.
    ended_ = true;
    out_ << std::flush;
}

}  // namespace cli
