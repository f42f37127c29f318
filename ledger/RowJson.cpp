/*
 * Converts a ledger Row to and from the JSON object in which the spool stores it. RowToJson writes
 * every field under a fixed key, writes a missing seq as null, and adds the two proof keys only
 * when they are set. RowFromJson reads the same keys into a fresh Row and copies it into the
 * caller's row only after every field has parsed, so a failed read leaves the caller's row
 * unchanged. The keys "unit", "operator" and both proof keys may be absent. Any other missing key,
 * a wrong type, or an unknown result name makes it return false.
 */
#include "ledger/RowJson.h"

namespace ledger {

// The field operatorName is stored under the key "operator", and result is stored by name through
// OutcomeName so that OutcomeOfName can map it back.
nlohmann::json RowToJson(const Row& row) {
    nlohmann::json json = {
        {"time", row.time},
        {"station", row.station},
        {"slot", row.slot},
        {"port", row.port},
        {"usbId", row.usbId},
        {"usbSerial", row.usbSerial},
        {"usbLocation", row.usbLocation},
        {"address", row.address},
        {"firmware", row.firmware},
        {"command", row.command},
        {"profile", row.profile},
        {"profileSha256", row.profileSha256},
        {"seq", row.seq ? nlohmann::json(*row.seq) : nlohmann::json()},
        {"name", row.name},
        {"unit", row.unit},
        {"operator", row.operatorName},
        {"result", OutcomeName(row.result)},
        {"changes", row.changes},
        {"pinChanged", row.pinChanged},
        {"message", row.message},
        {"backup", row.backup},
        {"seconds", row.seconds},
    };
    // Only rows with a proof carry it, so an older program reads them too.
    if (row.proofSeconds) json["proofSeconds"] = *row.proofSeconds;
    if (row.proofBytes) json["proofBytes"] = *row.proofBytes;
    return json;
}

bool RowFromJson(const nlohmann::json& json, Row& row) {
    // A value that is not an object, such as the discarded value from a failed parse, is turned
    // down before any key is looked up.
    if (!json.is_object()) return false;
    try {
        // Fields are filled into a local Row so that an exception partway through never leaves the
        // caller with half a row.
        Row parsed;
        parsed.time = json.at("time").get<std::string>();
        parsed.station = json.at("station").get<std::string>();
        parsed.slot = json.at("slot").get<std::string>();
        parsed.port = json.at("port").get<std::string>();
        parsed.usbId = json.at("usbId").get<std::string>();
        parsed.usbSerial = json.at("usbSerial").get<std::string>();
        parsed.usbLocation = json.at("usbLocation").get<std::string>();
        parsed.address = json.at("address").get<std::string>();
        parsed.firmware = json.at("firmware").get<std::string>();
        parsed.command = json.at("command").get<std::string>();
        parsed.profile = json.at("profile").get<std::string>();
        parsed.profileSha256 = json.at("profileSha256").get<std::string>();
        const nlohmann::json& seq = json.at("seq");
        // Both {"seq": null} and a key with a null value leave seq unset; {"seq": 7} sets it to 7.
        // A missing "seq" key still throws and fails the read.
        if (!seq.is_null()) parsed.seq = seq.get<int64_t>();
        parsed.name = json.at("name").get<std::string>();
        // Rows kept by an older program have neither.
        if (json.contains("unit")) parsed.unit = json.at("unit").get<std::string>();
        if (json.contains("operator")) parsed.operatorName = json.at("operator").get<std::string>();
        // A result name this program does not know makes the whole row unreadable rather than
        // guessing an outcome.
        const std::optional<Outcome> result = OutcomeOfName(json.at("result").get<std::string>());
        if (!result) return false;
        parsed.result = *result;
        // changes must be an array made only of strings, or get throws a type error.
        parsed.changes = json.at("changes").get<std::vector<std::string>>();
        parsed.pinChanged = json.at("pinChanged").get<bool>();
        parsed.message = json.at("message").get<std::string>();
        parsed.backup = json.at("backup").get<std::string>();
        parsed.seconds = json.at("seconds").get<double>();
        if (json.contains("proofSeconds"))
            parsed.proofSeconds = json.at("proofSeconds").get<double>();
        if (json.contains("proofBytes")) parsed.proofBytes = json.at("proofBytes").get<int64_t>();
        row = std::move(parsed);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace ledger
