/*
 * Builds one adapter's JSON object by placing record fields around the command's own data, with
 * ordered_json keeping the order keys were first set.
 */
#include "cli/output/AdapterJson.h"

namespace cli {

nlohmann::ordered_json AdapterJson(const station::AdapterRecord& record,
                                   const nlohmann::ordered_json& data) {
    nlohmann::ordered_json json = {{"schema", kJsonSchema}};
    // side is set before port so a pair's side leads the object; the loop over data later assigns
    // it again in the same place.
    if (data.contains("side")) json["side"] = data["side"];
    json["port"] = record.port;
    if (!record.address.empty()) json["address"] = record.address;
    if (!record.firmware.empty()) json["firmware"] = record.firmware;
    // Keys of data already present, such as port or address, are overwritten and keep their
    // earlier position; new keys follow them.
    for (const auto& [key, value] : data.items()) json[key] = value;
    if (!record.backup.empty()) json["backup"] = record.backup;
    if (record.proof) {
        json["proof"] = {{"seconds", record.proof->seconds},
                         {"connect-seconds", record.proof->connectSeconds},
                         {"bytes", record.proof->bytes}};
    }
    const bool ok = station::Succeeded(record.outcome);
    json["result"] = ok ? "ok" : "failed";
    if (!ok && !record.message.empty()) json["message"] = record.message;
    return json;
}

}  // namespace cli
