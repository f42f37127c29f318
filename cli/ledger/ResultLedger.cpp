/*
 * Wraps a ledger::Ledger opened at a location so each adapter record becomes one row tagged with
 * this host's name. Record goes on storing the remaining records after one fails, and returns
 * false with the first failure's reason.
 */
#include "cli/ledger/ResultLedger.h"

#include "base/HostName.h"
#include "ledger/OpenLedger.h"
#include "station/RecordRow.h"

namespace cli {
namespace {

class RowLedger : public ResultLedger {
public:
    explicit RowLedger(std::unique_ptr<ledger::Ledger> ledger) : ledger_(std::move(ledger)) {}

    bool Record(const std::vector<station::AdapterRecord>& records, std::string& error,
                std::string& note) override {
        // The host name is looked up once per call and shared by every row of it.
        const std::string host = base::HostName();
        bool stored = true;
        for (const station::AdapterRecord& record : records) {
            std::string reason;
            // The others are still stored when one fails.
            if (!ledger_->Record(station::LedgerRow(record, host), reason)) {
                // Only the first failure's reason reaches error; later reasons are dropped.
                if (stored) error = reason;
                stored = false;
            } else if (!reason.empty()) {
                note = reason;  // the last says how many wait
            }
        }
        return stored;
    }

private:
    std::unique_ptr<ledger::Ledger> ledger_;
};

}  // namespace

std::unique_ptr<ResultLedger> OpenResultLedger(const std::string& location, std::string& error) {
    std::unique_ptr<ledger::Ledger> ledger = ledger::OpenLedger(location, error);
    if (!ledger) return nullptr;
    return std::make_unique<RowLedger>(std::move(ledger));
}

}  // namespace cli
