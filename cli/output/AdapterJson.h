// --json of a command on adapters: one object per adapter, a view of its
// record and of what the command itself found (a read's settings, a key's
// words, a write's changes).
#pragma once

#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "station/AdapterRecord.h"

namespace cli {

using base::kJsonSchema;

// "schema", a pair's "side", "port", "address" and "firmware" once known,
// the command's own fields (which win), "backup" when one was saved,
// "result" ("ok" or "failed") and, when it failed, "message".
nlohmann::ordered_json AdapterJson(const station::AdapterRecord& record,
                                   const nlohmann::ordered_json& data);

}  // namespace cli
