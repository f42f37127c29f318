/*
 * Builds the record's JSON object with its keys in a fixed order, since ordered_json keeps them in
 * the order they are set. The plain fields always appear, even when empty. Label-message,
 * hook-message, the proof block and the ledger figures appear only when they hold something.
 */
#include "station/RecordJson.h"

namespace station {

nlohmann::ordered_json RecordJson(const AdapterRecord& record) {
    nlohmann::ordered_json json;
    json["result"] = OutcomeName(record.outcome);
    json["port"] = record.port;
    json["address"] = record.address;
    json["name"] = record.name;
    // A record without a seq gets a JSON null, so the key is always there.
    json["seq"] = record.seq ? nlohmann::ordered_json(*record.seq) : nlohmann::ordered_json();
    json["changes"] = record.changes;
    json["pin-changed"] = record.pinChanged;
    json["message"] = record.message;
    json["backup"] = record.backup;
    json["label"] = record.label;
    if (!record.labelMessage.empty()) json["label-message"] = record.labelMessage;
    json["seconds"] = record.seconds;
    if (record.proof) {
        // The proof's three figures nest under one key, and only when the record carries a proof.
        json["proof"] = {{"seconds", record.proof->seconds},
                         {"connect-seconds", record.proof->connectSeconds},
                         {"bytes", record.proof->bytes}};
    }
    json["unit"] = record.unit;
    json["operator"] = record.operatorName;
    if (!record.hookMessage.empty()) json["hook-message"] = record.hookMessage;
    // Only a ledger server's spool holds rows back.
    if (record.ledgerWaiting > 0) json["ledger-waiting"] = record.ledgerWaiting;
    if (record.ledgerRefused > 0) json["ledger-refused"] = record.ledgerRefused;
    // ledger-seconds appears whenever it holds a value, zero included, unlike the two counters
    // above, which must be above zero.
    if (record.ledgerSeconds) json["ledger-seconds"] = *record.ledgerSeconds;
    return json;
}

}  // namespace station
