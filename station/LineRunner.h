// What the line's core asks of the world: the work on an adapter, the slow
// part of each result, a push of the ledger's spool. The driver does each
// on a thread and tells the core when it is back; the core's tests answer
// by hand, so they start no process and no thread.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "station/Station.h"

namespace station {

// How one golden's proof of a unit ended, as the line decides on it.
struct ProofVerdict {
    bool proven = false;
    // The proof ran to its end and the unit's side failed it: why, as the
    // record says it. Another golden may still prove the unit.
    std::string unitFailed;
    // The unit's port could not be opened or failed: the unit fails.
    std::string unitPortFailed;
    // The golden could not be reached, taken or let go: it leaves the pool.
    std::string goldenFailed;
    std::optional<ProofFigures> figures;  // when a proof ran to its end
};

// A result on its way to its label and its ledger row.
struct RecordJob {
    uint64_t id = 0;  // told back with LineCore::Recorded
    std::string slot;
    std::string port;
    AdapterRecord result;
};

class LineRunner {
public:
    virtual ~LineRunner() = default;
    // Connect, read, write, verify, reset on port; its stages, its backup
    // and its result come back as LineCore::WorkStage, BackupSaved and
    // WorkDone. unit: the code scanned for the adapter, empty without --scan.
    virtual void StartWork(const std::string& slot, const std::string& port,
                           const std::string& unit) = 0;
    // Proves the unit on port, written and in data mode, with golden
    // (goldenPort); its verdict comes back as LineCore::ProofDone.
    virtual void StartProof(const std::string& slot, const std::string& port, size_t golden,
                            const std::string& goldenPort) = 0;
    // Labels and records the result, then LineCore::Recorded with it as it
    // is finally told. Jobs are done in the order handed.
    virtual void Record(RecordJob job) = 0;
    // Sends what waits in the ledger's spool, then LineCore::Pushed.
    virtual void PushSpool() = 0;
};

}  // namespace station
