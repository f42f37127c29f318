// What the line adds to a cycle's result as it records it: whether it gets
// a label, and the ledger's answer in its message.
#pragma once

#include <string>

#include "station/AdapterRecord.h"

namespace station {

// Ok and unchanged: an adapter configured by this cycle; a test (pass,
// fail) or a failure gets none.
bool GetsLabel(const AdapterRecord& result);

// The ledger's answer to the result's row: stored (with a word on where,
// when error is not empty: the row waits in the spool), or not recorded
// with its reason. Each word joins the message after a "; ".
void NoteLedgerAnswer(AdapterRecord& result, bool stored, const std::string& error);

}  // namespace station
