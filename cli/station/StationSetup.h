// What the station command prepares before the line starts, the same on
// every system: the profile and its names, the labels, the slots' ports,
// the ledger. The input is checked whole before anything is opened.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/station/StationRun.h"
#include "cli/output/ReportFile.h"
#include "labels/Labeller.h"
#include "ledger/Ledger.h"
#include "settings/SettingChanges.h"
#include "station/Line.h"
#include "station/SlotsFile.h"

namespace cli {

struct StationSetup {
    station::LineOptions options;
    std::unique_ptr<ledger::Ledger> ledger;
    // Held apart so that options.label may point at it.
    std::unique_ptr<labels::Labeller> labeller;
    std::string ledgerPath;
    std::vector<station::NamedSlot> namedSlots;  // --slots
    std::unique_ptr<ReportFile> report;          // --report; none without it
};

// The profile as the page and the snapshot show it; the PIN only as "set".
std::vector<std::pair<std::string, std::string>> ShownSettings(
    const settings::SettingChanges& changes);

// Reads and checks what needs no device, file or ledger opened: the
// profile, its name template, the report's file, the labels. Ok, or Usage
// with the message on standard error.
ExitStatus CheckStationInput(const CommandContext& context, const StationOptions& given,
                             StationSetup& setup);

// Then picks the -p ports' devices (serial:, location:), opens the ledger
// and fills the rest of the line's options. Ok, or the status with the
// message on standard error.
ExitStatus OpenStation(const CommandContext& context, const StationOptions& given,
                       StationSetup& setup);

}  // namespace cli
