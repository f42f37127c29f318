// The texts of several adapters at once: progress lines and the summary
// table. Pure formatting, so its columns can be checked.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "connection/AdapterOutput.h"
#include "station/AdapterRecord.h"

namespace cli {

// "reading", "writing", ...: the stage as progress lines show it.
const char* StageWord(connection::WorkStage stage);

// "PORT  STAGE  DONE/TOTAL keys", the port padded to portWidth; the count is
// left out until the total is known.
std::string FormatProgressLine(const std::string& port, size_t portWidth, const std::string& stage,
                               size_t done, size_t total);

// A header row and one row a result, columns padded to their widest cell:
// port, address, result ("ok" or "failed", as --json says it), changed
// settings (comma-separated, "-" for none), seconds with one decimal.
std::vector<std::string> FormatSummaryTable(const std::vector<station::AdapterRecord>& records);

}  // namespace cli
