#include "cli/output/StationBoard.h"

#include <algorithm>
#include <cstdio>

#include "base/JsonText.h"

namespace cli {

std::string ResultText(const station::AdapterRecord& result) {
    std::string text = station::OutcomeName(result.outcome);
    if (!result.address.empty()) text += " " + result.address;
    if (!result.name.empty()) text += " \"" + result.name + "\"";
    if (!result.unit.empty()) text += " unit " + result.unit;
    if (!result.message.empty()) text += ": " + result.message;
    if (!result.backup.empty() && result.outcome == station::Outcome::Failed) {
        text += " (backup: " + result.backup + ")";
    }
    if (!result.label.empty()) text += " (label: " + result.label + ")";
    if (!result.labelMessage.empty()) text += " (label: " + result.labelMessage + ")";
    if (!result.hookMessage.empty()) text += " (on-result: " + result.hookMessage + ")";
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

namespace {

std::string StateText(const station::Event& event) {
    std::string text = station::StageName(event.stage);
    if (event.total > 0) {
        text += " " + std::to_string(event.done) + "/" + std::to_string(event.total);
    }
    if (event.ledgerWait > 0) text += ", " + station::LedgerWaitText(event.ledgerWait);
    return text;
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

void StationBoard::Show(const station::Event& event, const station::Snapshot& snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    if (mode_ == Mode::Board) {
        note_ = text;
        Redraw(snapshot);
    } else if (notes_) {
        *notes_ << "kestrune-cli: " << text << std::endl;
    }
}

void StationBoard::Redraw(const station::Snapshot& snapshot) {
    size_t slotWidth = 4;
    for (const station::SlotView& view : snapshot.slots) {
        slotWidth = std::max(slotWidth, view.slot.size());
    }
    std::vector<std::string> lines;
    for (const station::SlotView& view : snapshot.slots) {
        std::string state = station::StageName(view.stage);
        if (view.total > 0) {
            state += " " + std::to_string(view.done) + "/" + std::to_string(view.total);
        }
        if (view.ledgerWait > 0) state += ", " + station::LedgerWaitText(view.ledgerWait);
        std::string line = Padded(view.slot, slotWidth) + "  " + Padded(state, 16);
        // The unit of the adapter in its cycle; a result names its own.
        if (!view.unit.empty() && view.stage != station::Stage::Unplug) {
            line += "unit " + view.unit + "  ";
        }
        if (view.last) line += ResultText(*view.last);
        lines.push_back(line);
    }
    const station::Counters& c = snapshot.counters;
    // Until the rate means something (three results), a dash.
    char perHour[32] = "\u2014";
    if (c.perHour) std::snprintf(perHour, sizeof perHour, "%.0f", *c.perHour);
    std::string counters = "ok " + std::to_string(c.ok) + ", unchanged " +
                           std::to_string(c.unchanged) + ", failed " + std::to_string(c.failed);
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
    if (snapshot.paused) counters += " (paused)";
    if (snapshot.stopping) counters += " (stopping)";
    lines.push_back(counters);
    if (!note_.empty()) lines.push_back(note_);
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << "A";
    for (const std::string& line : lines) out_ << "\r" << line << "\x1b[K\n";
    out_ << std::flush;
    drawn_ = lines.size();
}

void StationBoard::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << std::flush;
}

}  // namespace cli
