/*
 * Builds the published JSON object of one ledger row, its keys in a fixed insertion order that
 * ordered_json keeps when the object is written out.
 */
#include "station/LedgerRowJson.h"

#include "base/JsonText.h"

namespace station {

nlohmann::ordered_json LedgerRowJson(const ledger::Row& row) {
    // These keys are always present and in this order; seq is written as null when the row has
    // none rather than left out.
    nlohmann::ordered_json json = {{"schema", base::kJsonSchema},
                                   {"id", row.id},
                                   {"time", row.time},
                                   {"station", row.station},
                                   {"slot", row.slot},
                                   {"port", row.port},
                                   {"usb-id", row.usbId},
                                   {"usb-serial", row.usbSerial},
                                   {"usb-location", row.usbLocation},
                                   {"address", row.address},
                                   {"firmware", row.firmware},
                                   {"command", row.command},
                                   {"profile", row.profile},
                                   {"profile-sha256", row.profileSha256},
                                   {"seq", row.seq ? nlohmann::ordered_json(*row.seq) : nullptr},
                                   {"name", row.name},
                                   {"unit", row.unit},
                                   {"operator", row.operatorName},
                                   {"result", ledger::OutcomeName(row.result)},
                                   {"changes", row.changes},
                                   {"pin-changed", row.pinChanged},
                                   {"message", row.message},
                                   {"backup", row.backup},
                                   {"seconds", row.seconds}};
    // Rows with a proof over the air.
    if (row.proofSeconds) json["proof-seconds"] = *row.proofSeconds;
    // Like proof-seconds, proof-bytes is added only when set, so a row without a proof lacks both
    // keys rather than holding null.
    if (row.proofBytes) json["proof-bytes"] = *row.proofBytes;
    return json;
}

}  // namespace station
