// The work of one slot's cycle on its adapter, run on a thread of its own:
// connect, read the address, name it, write what differs (or only compare,
// for a retest), verify, reset. It blocks; what it does goes out as stages.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "connection/LinkOptions.h"
#include "jobs/GoldenPeer.h"
#include "ledger/Ledger.h"
#include "settings/NameTemplate.h"
#include "settings/SettingChanges.h"
#include "station/LineRunner.h"
#include "station/ProofCore.h"
#include "station/Station.h"

namespace station {

struct CycleProfile {
    settings::SettingChanges changes;
    // A name with fields, rendered per adapter; nothing: changes.name as is.
    std::optional<settings::NameTemplate> nameTemplate;
    connection::LinkOptions link;
    bool retest = false;
    bool resetAfter = false;
    // --prove: a unit written (or already as asked) is warm reset into data
    // mode with its settings, for a golden to prove it.
    bool prove = false;
};

// What a golden needs to prove a unit: its data line and, as its peer, its
// address and PIN. Held in memory alone: the PIN is never recorded.
struct ProofNeed {
    DataLine unitLine;
    jobs::GoldenPeer peer;
};

// Stages, keys done of total. Called from the work's thread.
using StageReport = std::function<void(Stage stage, size_t done, size_t total)>;
// The backup path as soon as it is saved, so an unfinished adapter's
// backup is known.
using BackupReport = std::function<void(const std::string& path)>;
// The address as soon as it is read: the slot that works on that address
// already (the work then writes nothing), or nothing to go on.
using AddressReport = std::function<std::optional<std::string>(const std::string& address)>;

// ledger may be null when the profile's name needs none. unit: the code
// scanned for the adapter ({unit} of the name), empty without --scan.
// need: set when the result succeeded and the unit waits in data mode for
// its proof (with profile.prove).
AdapterRecord RunAdapterCycle(const std::string& port, const CycleProfile& profile,
                              ledger::Ledger* ledger, const std::string& unit,
                              const StageReport& stage, const BackupReport& backup,
                              const AddressReport& address,
                              std::optional<ProofNeed>* need = nullptr);

// The bytes each way of a unit's proof.
constexpr size_t kProofBlockBytes = 256;

// The unit on unitPort, in data mode, proven by the golden on goldenPort
// (reached over link), which is let go again after.
ProofVerdict ProveUnit(const ProofNeed& need, const std::string& unitPort,
                       const std::string& goldenPort, const connection::LinkOptions& link);

}  // namespace station
