/*
 * Turns the station's events and snapshots into the JSON objects that --json prints and the page
 * receives, and gives each stage its name. Both builders set their keys in the order the header
 * documents, and ordered_json keeps that insertion order in the output. Results are written
 * through RecordJson, so a result event and a slot's "last" carry the same fields.
 */
#include "station/Station.h"

#include "base/JsonText.h"
#include "station/RecordJson.h"

namespace station {

// Each Stage value returns its own name; "?" is reached only for a value outside the enum, such as
// an integer cast to Stage.
const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::Waiting:
            return "waiting";
        case Stage::Scan:
            return "scan";
        case Stage::Settling:
            return "settling";
        case Stage::Connecting:
            return "connecting";
        case Stage::Reading:
            return "reading";
        case Stage::Writing:
            return "writing";
        case Stage::Verifying:
            return "verifying";
        case Stage::Resetting:
            return "resetting";
        case Stage::Proving:
            return "proving";
        case Stage::Unplug:
            return "unplug";
    }
    return "?";
}

std::string LedgerWaitText(int64_t seconds) {
    return "waiting for the ledger (" + std::to_string(seconds) + " s)";
}

nlohmann::ordered_json EventJson(const Event& event) {
    nlohmann::ordered_json json = {
        {"schema", base::kJsonSchema}, {"time", event.time}, {"slot", event.slot}};
    if (event.kind == Event::Kind::State) {
        json["event"] = "state";
        json["state"] = StageName(event.stage);
        json["done"] = event.done;
        json["total"] = event.total;
        // In an event, "unit" appears only once a code is bound, so a state line from a station
        // without --scan never has it.
        if (!event.unit.empty()) json["unit"] = event.unit;
        // Both keys come together: a ledgerWait of 12 gives "ledger-wait": 12 and "note": "waiting
        // for the ledger (12 s)". A value of zero or below shows neither key.
        if (event.ledgerWait > 0) {
            json["ledger-wait"] = event.ledgerWait;
            json["note"] = LedgerWaitText(event.ledgerWait);
        }
        return json;
    }
    json["event"] = "result";
    nlohmann::ordered_json result = RecordJson(event.result);
    // The record's fields are copied to the top level after "event". A record key with the same
    // name as an earlier key replaces that key's value in place.
    for (auto& [key, value] : result.items()) json[key] = value;
    return json;
}

nlohmann::ordered_json SnapshotJson(const Snapshot& snapshot) {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // Settings go into an object keyed by name. A repeated name keeps its first position but takes
    // the later value.
    for (const auto& [name, value] : snapshot.settings) settings[name] = value;
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (const SlotView& view : snapshot.slots) {
        // Unlike an event, a snapshot slot always carries "unit", "ledger-wait" and "last"; an
        // empty string, 0 and null stand for none.
        nlohmann::ordered_json slot = {
            {"slot", view.slot}, {"port", view.port},   {"state", StageName(view.stage)},
            {"done", view.done}, {"total", view.total}, {"unit", view.unit}};
        slot["ledger-wait"] = view.ledgerWait;
        slot["last"] = view.last ? RecordJson(*view.last) : nlohmann::ordered_json();
        slots.push_back(slot);
    }
    const Counters& c = snapshot.counters;
    // "per-hour" is null while Counters has no rate yet, which is before three results are in.
    nlohmann::ordered_json json = {
        {"schema", base::kJsonSchema},
        {"station", snapshot.station},
        {"profile", snapshot.profile},
        {"settings", settings},
        {"slots", slots},
        {"counters",
         {{"ok", c.ok},
          {"unchanged", c.unchanged},
          {"failed", c.failed},
          {"pass", c.pass},
          {"fail", c.fail},
          {"per-hour", c.perHour ? nlohmann::ordered_json(*c.perHour) : nlohmann::ordered_json()},
          {"ledger-waiting", c.ledgerWaiting},
          {"ledger-refused", c.ledgerRefused}}},
        {"paused", snapshot.paused},
        {"stopping", snapshot.stopping},
        {"operator", snapshot.operatorName},
        {"scan", snapshot.scanning},
        {"codes-kept", snapshot.codesKept}};
    // The "goldens" key is present only when the list holds at least one adapter, so the page can
    // tell a station without --prove by its absence.
    if (!snapshot.goldens.empty()) {
        nlohmann::ordered_json goldens = nlohmann::ordered_json::array();
        for (const GoldenView& golden : snapshot.goldens) {
            // "out" wins whenever the adapter is out of the pool, whatever busy says; otherwise it
            // is "proving" while busy and "free" otherwise.
            goldens.push_back({{"port", golden.port},
                               {"state", !golden.inPool ? "out"
                                         : golden.busy  ? "proving"
                                                        : "free"},
                               {"message", golden.message}});
        }
        json["goldens"] = goldens;
    }
    return json;
}

}  // namespace station
