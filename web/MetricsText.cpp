/*
 * Renders a station snapshot as Prometheus exposition text. Families accumulates the text: Family
 * writes each metric family's HELP and TYPE lines, then Sample writes its samples, with the
 * station label first on every sample. MetricsText writes the families in a fixed order. The
 * per-hour family appears only when that counter has a value.
 */
#include "web/MetricsText.h"

#include <stdio.h>

namespace web {
namespace {

// A label's value as the format quotes it: a backslash, a quote or a line
// break in a station's or slot's name cannot end the value or the line.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '"') {
            quoted += "\\\"";
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Text only grows by appending, so each Family call must come before the samples it heads.
class Families {
public:
    explicit Families(const std::string& station) : station_("station=" + Quoted(station)) {}

    void Family(const char* name, const char* type, const char* help) {
        text_ +=
            std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    // labels: more labels after the station's, each name="value".
    void Sample(const char* name, const std::string& labels, double value) {
        char number[32];
        // %.17g prints a double so that it reads back as the same value, and whole counts print
        // without a fraction: 3.0 prints as 3.
        snprintf(number, sizeof number, "%.17g", value);
        // With name kestrune_paused, empty labels and value 0, this writes
        // kestrune_paused{station="A"} 0.
        text_ += std::string(name) + "{" + station_ + (labels.empty() ? "" : "," + labels) + "} " +
                 number + "\n";
    }
    const std::string& Text() const { return text_; }

private:
    // The station label, quoted once here and reused by every sample.
    const std::string station_;
    std::string text_;
};

}  // namespace

std::string MetricsText(const station::Snapshot& snapshot) {
    Families out(snapshot.station);
    const station::Counters& c = snapshot.counters;
    out.Family("kestrune_results_total", "counter", "Results since the station started.");
    // Five results share one counter family and are told apart by the result label.
    const std::pair<const char*, size_t> results[] = {{"ok", c.ok},
                                                      {"unchanged", c.unchanged},
                                                      {"failed", c.failed},
                                                      {"pass", c.pass},
                                                      {"fail", c.fail}};
    for (const auto& [result, count] : results) {
        out.Sample("kestrune_results_total", "result=" + Quoted(result),
                   static_cast<double>(count));
    }
    // With no per-hour value the family is left out entirely rather than written as 0.
    if (c.perHour) {
        out.Family("kestrune_results_per_hour", "gauge",
                   "Results an hour over the last 15 minutes.");
        out.Sample("kestrune_results_per_hour", "", *c.perHour);
    }
    out.Family("kestrune_slot_state", "gauge", "1 for the state each slot is in.");
    // Each slot gets one sample valued 1, with its stage's name as the state label.
    for (const station::SlotView& view : snapshot.slots) {
        out.Sample("kestrune_slot_state",
                   "slot=" + Quoted(view.slot) + ",state=" + Quoted(station::StageName(view.stage)),
                   1);
    }
    out.Family("kestrune_slot_ledger_wait_seconds", "gauge",
               "How long each slot's ledger call has waited, from 2 s on; 0 otherwise.");
    for (const station::SlotView& view : snapshot.slots) {
        out.Sample("kestrune_slot_ledger_wait_seconds", "slot=" + Quoted(view.slot),
                   static_cast<double>(view.ledgerWait));
    }
    out.Family("kestrune_ledger_seconds", "summary",
               "What each result's ledger calls took: its number, its name and its row.");
    // A summary with only _sum and _count, no quantiles: the sum divided by the count is the mean
    // ledger time per timed result.
    out.Sample("kestrune_ledger_seconds_sum", "", c.ledgerSeconds);
    out.Sample("kestrune_ledger_seconds_count", "", static_cast<double>(c.ledgerTimed));
    out.Family("kestrune_ledger_spool_rows", "gauge",
               "Rows kept in the spool: waiting for the ledger server, or set aside as refused.");
    // These label values are fixed, so they are written already quoted.
    out.Sample("kestrune_ledger_spool_rows", "state=\"waiting\"",
               static_cast<double>(c.ledgerWaiting));
    out.Sample("kestrune_ledger_spool_rows", "state=\"refused\"",
               static_cast<double>(c.ledgerRefused));
    out.Family("kestrune_paused", "gauge", "1 while the station takes no new adapters.");
    // The paused flag becomes 1 or 0, as the format carries numbers only.
    out.Sample("kestrune_paused", "", snapshot.paused ? 1 : 0);
    return out.Text();
}

}  // namespace web
