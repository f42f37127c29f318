// The work of one slot's cycle on its adapter, run on a thread of its own:
// connect, read the address, name it, write what differs (or only compare,
// for a retest), verify, reset. It blocks; what it does goes out as stages.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "connection/LinkOptions.h"
#include "ledger/Ledger.h"
#include "settings/NameTemplate.h"
#include "settings/SettingChanges.h"
#include "station/Station.h"

namespace station {

struct CycleProfile {
    settings::SettingChanges changes;
    // A name with fields, rendered per adapter; nothing: changes.name as is.
    std::optional<settings::NameTemplate> nameTemplate;
    connection::LinkOptions link;
    bool retest = false;
    bool resetAfter = false;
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
AdapterRecord RunAdapterCycle(const std::string& port, const CycleProfile& profile,
                              ledger::Ledger* ledger, const std::string& unit,
                              const StageReport& stage, const BackupReport& backup,
                              const AddressReport& address);

}  // namespace station
