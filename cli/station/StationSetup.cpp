/*
 * Turns the station command's options into the line's options in two steps. CheckStationInput
 * reads the profile and its name template, checks --prove, opens the --report file, builds the
 * labeller, sets up --scan, --operator and --on-result, and reads the --slots file. It stops at
 * the first problem with Usage. OpenStation must follow it on the same StationSetup. It resolves
 * each -p port to a device, opens the ledger, pushes whatever the ledger holds waiting, then
 * copies the options and installs the callbacks the line calls for each adapter. Those callbacks
 * hold raw pointers into StationSetup and a reference to the error stream, so both must outlive
 * the line.
 */
#include "cli/station/StationSetup.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "base/HostName.h"
#include "base/UtcTime.h"
#include "cli/ChangeInput.h"
#include "cli/ports/PortDetails.h"
#include "cli/ports/PortSelection.h"
#include "cli/ports/SetupIdentity.h"
#include "cli/station/SlotNames.h"
#include "base/Environment.h"
#include "labels/LabelOutput.h"
#include "labels/LabelTemplate.h"
#include "labels/SvgLabel.h"
#include "ledger/LedgerLocation.h"
#include "ledger/OpenLedger.h"
#include "programs/CommandWords.h"
#include "settings/MessageText.h"
#include "station/OperatorName.h"

namespace cli {

namespace {

#ifdef _WIN32
// Named in the messages given when no default place for labels or the ledger can be found.
constexpr const char* kNoStateFolder = "set LOCALAPPDATA";
#else
constexpr const char* kNoStateFolder = "set XDG_STATE_HOME or HOME";
#endif

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// A label template or a slots file, whole.
bool ReadInputFile(const std::string& path, std::string& text, std::string& error) {
    // Opened in binary so the text reaches the parsers byte for byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    // A file that cannot be opened leaves the stream failed, so a missing path ends here with
    // "cannot read PATH" and leaves text untouched.
    if (!file || file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    text = contents.str();
    return true;
}

// Any single brace counts, escaped or not. Telling fields from escapes is left to
// NameTemplate::Parse.
bool NameHasFields(const std::string& name) {
    return name.find('{') != std::string::npos || name.find('}') != std::string::npos;
}

// The labeller that --label, --label-dir and --label-command ask for:
// nothing without --label.
bool PrepareLabels(const StationOptions& given, std::unique_ptr<labels::Labeller>& labeller,
                   std::string& error) {
    // Without --label, leaving labeller null means no labels. Giving only the directory or the
    // command is refused rather than ignored.
    if (given.labelFile.empty()) {
        if (!given.labelDir.empty() || !given.labelCommand.empty()) {
            error = "--label-dir and --label-command need --label FILE";
            return false;
        }
        return true;
    }
    std::string text;
    if (!ReadInputFile(given.labelFile, text, error)) return false;
    const std::string& file = given.labelFile;
    std::optional<labels::Labeller::Template> label;
    // The suffix check is case-sensitive and needs a stem. For "tag.svg" (7 chars) the last 4
    // match, so it is parsed as SVG. A bare ".svg" (4 chars) or "TAG.SVG" goes to the plain
    // template parser.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".svg") == 0) {
        // What is known before any adapter: a code of it libzint refuses
        // is refused now. The ledger gives every adapter a seq.
        labels::LabelFields sample;
        sample.name = "sample";
        sample.address = "0000:00:000000";
        sample.seq = 1;
        sample.firmware = "0";
        sample.date = base::UtcDate(time(nullptr));
        // The last --from file stands as the profile, the same one the labeller is given below.
        sample.profile = given.settings.fromFiles.empty() ? "" : given.settings.fromFiles.back();
        std::optional<labels::SvgLabel> svg = labels::SvgLabel::Parse(text, file, sample, error);
        if (!svg) return false;
        label.emplace(std::move(*svg));
    } else {
        std::optional<labels::LabelTemplate> plain =
            labels::LabelTemplate::Parse(text, file, error);
        if (!plain) return false;
        label.emplace(std::move(*plain));
    }
    // An explicit --label-dir wins. Otherwise the default comes from the environment, and with
    // neither the command stops here.
    std::string dir = given.labelDir;
    if (dir.empty()) {
        std::optional<std::string> state =
            labels::DefaultLabelDirectory(base::ProcessEnvironment());
        if (!state) {
            error =
                std::string("no place for labels: ") + kNoStateFolder + ", or give --label-dir DIR";
            return false;
        }
        dir = *state;
    }
    std::vector<std::string> command;
    if (!given.labelCommand.empty()) {
        std::optional<std::vector<std::string>> words =
            programs::SplitCommand(given.labelCommand, error);
        if (!words) {
            error = "--label-command: " + error;
            return false;
        }
        command = *words;
    }
    // fromFiles.back() is safe only because CheckStationInput refuses an empty --from list before
    // calling this.
    labeller = std::make_unique<labels::Labeller>(std::move(*label), dir, command,
                                                  given.settings.fromFiles.back());
    return true;
}

// --scan with its pattern and the {unit} of the name and the label,
// --operator, --on-result: checked whole before any port is opened.
bool PrepareTraceability(const StationOptions& given, const labels::Labeller* labeller,
                         station::LineOptions& options, std::string& error) {
    if (std::optional<std::string> problem = station::OperatorNameProblem(given.operatorName)) {
        error = "--operator: " + *problem;
        return false;
    }
    // The check runs on the name as given, but the line keeps the trimmed form.
    options.operatorName = station::UnitScan::Trimmed(given.operatorName);
    const std::optional<settings::NameTemplate>& name = options.profile.nameTemplate;
    const bool nameUsesUnit = name && name->NeedsUnit();
    if (!given.scan) {
        // Without --scan no unit code exists, so a name template or label that uses {unit} could
        // never be filled. The name is blamed first when both use it.
        if (nameUsesUnit || (labeller && labeller->UsesUnit())) {
            error = std::string(nameUsesUnit ? "name" : "--label") +
                    ": {unit} is the code scanned for each adapter: give --scan";
            return false;
        }
    } else {
        for (const std::string& assignment : given.settings.assignments) {
            // Only the exact assignment "pin=-" is refused, because with --scan standard input
            // carries the scanned codes.
            if (assignment == "pin=-") {
                error =
                    "pin=-: with --scan, standard input is the scanner's; give the PIN in "
                    "the profile or as pin=VALUE";
                return false;
            }
        }
        // The room for a unit code is the smaller of kMaxUnitChars and what the name template
        // leaves. roomReason is set only when the name is the tighter limit, so the message can
        // cite it.
        size_t room = station::kMaxUnitChars;
        std::string roomReason;
        if (nameUsesUnit && name->UnitRoom() < room) {
            room = name->UnitRoom();
            roomReason = "the name " + settings::QuoteForMessage(name->Text(), 64) +
                         " leaves a unit code that many";
        }
        options.unitScan = station::UnitScan::Make(given.scanPattern, room, roomReason, error);
        if (!options.unitScan) return false;
    }
    if (!given.onResult.empty()) {
        std::optional<std::vector<std::string>> words =
            programs::SplitCommand(given.onResult, error);
        if (!words) {
            error = "--on-result: " + error;
            return false;
        }
        // The timeout goes in milliseconds and is truncated. The default 30 gives 30000, and
        // 0.0015 gives 1.
        options.hook.emplace(*words, static_cast<int>(given.onResultSeconds * 1000));
    }
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ShownSettings(
    const settings::SettingChanges& changes) {
    std::vector<std::pair<std::string, std::string>> shown;
    // Each entry pairs the setting's name with its shown value, in this fixed order, and only
    // settings the profile changes appear.
    auto add = [&](settings::Setting setting, const std::string& value) {
        shown.emplace_back(settings::SettingName(setting), value);
    };
    if (changes.name) add(settings::Setting::Name, Quoted(*changes.name));
    if (changes.pin) add(settings::Setting::Pin, "set");
    if (changes.baud) add(settings::Setting::Baud, std::to_string(*changes.baud));
    if (changes.parity) {
        const char* parities[] = {"none", "odd", "even"};
        // The parity value indexes the names, so 2 shows "even". Any value from 3 up shows "?"
        // rather than reading past the array.
        add(settings::Setting::Parity, *changes.parity < 3 ? parities[*changes.parity] : "?");
    }
    if (changes.stopBits) add(settings::Setting::StopBits, *changes.stopBits ? "2" : "1");
    if (changes.rtsCts) add(settings::Setting::FlowControl, *changes.rtsCts ? "rts-cts" : "none");
    if (changes.role) {
        add(settings::Setting::Role, *changes.role == settings::Role::Master ? "master" : "slave");
    }
    // A peer is shown only as "none" or "set", never its value.
    if (changes.peer) add(settings::Setting::Peer, changes.peer->none ? "none" : "set");
    if (changes.discoverable) add(settings::Setting::Discoverable, OnOff(*changes.discoverable));
    if (changes.atResponse) add(settings::Setting::AtResponse, OnOff(*changes.atResponse));
    if (changes.handshake) add(settings::Setting::Handshake, OnOff(*changes.handshake));
    if (changes.deepSleep) add(settings::Setting::DeepSleep, OnOff(*changes.deepSleep));
    return shown;
}

ExitStatus CheckStationInput(const CommandContext& context, const StationOptions& given,
                             StationSetup& setup) {
    std::ostream& err = context.err;
    auto usage = [&](const std::string& message) {
        err << "kestrune-cli: " << message << "\n";
        return ExitStatus::Usage;
    };
    // Every later step, and the fromFiles.back() calls, rely on at least one profile.
    if (given.settings.fromFiles.empty()) {
        return usage("station needs a profile: --from PROFILE.toml");
    }

    station::LineOptions& options = setup.options;
    std::string error;
    // Reads the assignments and profile files, possibly from context.in. This fills the profile's
    // changes and its SHA-256, and must come first since every check below reads them.
    if (!CollectChanges(given.settings.assignments, given.settings.fromFiles, context.in,
                        options.profile.changes, options.profileSha256, error)) {
        return usage(error);
    }
    // Only names containing braces are parsed. A plain name goes to the units as it is.
    if (options.profile.changes.name && NameHasFields(*options.profile.changes.name)) {
        std::optional<settings::NameTemplate> name =
            settings::NameTemplate::Parse(*options.profile.changes.name, error);
        if (!name) return usage(error);  // it names the setting itself
        if (name->HasFields()) {
            options.profile.nameTemplate = std::move(name);
        } else {
            // Only braces: {{ and }} stand for one each.
            options.profile.changes.name = name->Render("0000:00:000000", 0);
        }
    }
    if (!given.prove.empty()) {
        if (options.profile.changes.role == settings::Role::Master) {
            return usage(
                "--prove: the profile makes units masters, which call their own peer; prove "
                "such sets with pair --prove");
        }
        if (given.retest) return usage("--prove: a retest writes nothing, so it proves nothing");
        // Each golden port is compared with every earlier one, so a port repeated anywhere in
        // --prove is refused at its second use.
        for (size_t i = 0; i < given.prove.size(); ++i) {
            const std::string& golden = given.prove[i];
            for (size_t j = 0; j < i; ++j) {
                if (given.prove[j] == golden) return usage("--prove " + golden + " is given twice");
            }
            for (const std::string& port : context.options.ports) {
                // A golden in a slot would be written as a unit.
                if (port == golden) return usage(golden + " is a golden adapter and a slot");
            }
        }
    }
    const std::string& report = context.options.output.reportFile;
    if (!report.empty()) {
        setup.report = ReportFile::Open(report, error);
        if (!setup.report) return usage(error);
    }

    // Labels come before traceability because PrepareTraceability asks the labeller whether it
    // uses {unit}.
    if (!PrepareLabels(given, setup.labeller, error)) return usage(error);
    if (!PrepareTraceability(given, setup.labeller.get(), options, error)) {
        return usage(error);
    }

    if (!given.slotsFile.empty()) {
        // The slots file names the ports itself, so -p and --slots exclude each other.
        if (!context.options.ports.empty()) {
            return usage("--slots names the slots: give no -p with it");
        }
        std::string text;
        if (!ReadInputFile(given.slotsFile, text, error)) return usage(error);
        std::optional<std::vector<station::NamedSlot>> slots =
            station::ParseSlotsFile(text, given.slotsFile, error);
        if (!slots) return usage(error);
        setup.namedSlots = std::move(*slots);
    }
    return ExitStatus::Ok;
}

ExitStatus OpenStation(const CommandContext& context, const StationOptions& given,
                       StationSetup& setup) {
    std::ostream& err = context.err;
    station::LineOptions& options = setup.options;
    std::string error;
    // serial:... and location:... pick their device now, before anything is
    // opened; the slot is that device.
    std::vector<std::string> ports;
    // Every port must resolve before the ledger is touched. One unresolved name fails the whole
    // station with Failed, not Usage.
    for (const std::string& name : context.options.ports) {
        std::string device;
        if (!SelectPort(name, device, error)) {
            err << "kestrune-cli: " << error << "\n";
            return ExitStatus::Failed;
        }
        ports.push_back(device);
    }

    // --ledger, or what the context supplies, wins. Otherwise the default path comes from the
    // environment.
    setup.ledgerPath = context.Ledger(given.ledger);
    if (setup.ledgerPath.empty()) {
        std::optional<std::string> path = ledger::DefaultLedgerPath(base::ProcessEnvironment());
        if (!path) {
            err << "kestrune-cli: no place for the ledger: " << kNoStateFolder
                << ", or give --ledger FILE\n";
            return ExitStatus::Usage;
        }
        setup.ledgerPath = *path;
    }
    setup.ledger = ledger::OpenLedger(setup.ledgerPath, error);
    if (!setup.ledger) {
        err << "kestrune-cli: " << error << "\n";
        return ExitStatus::Usage;
    }
    // The line borrows the ledger, so setup.ledger must stay alive for as long as the line runs.
    options.ledger = setup.ledger.get();
    {
        // What an earlier run left waiting for a ledger server goes first.
        size_t sent = 0;
        // Entries an earlier run could not deliver are pushed before this run adds any. A failed
        // push is only reported, and the station still opens.
        if (setup.ledger->Waiting() > 0 && !setup.ledger->Push(sent, error)) {
            err << "kestrune-cli: " << error << "\n";
        }
    }

    // An empty --station-name falls back to the host name.
    options.station = given.stationName.empty() ? base::HostName() : given.stationName;
    options.profilePath = given.settings.fromFiles.back();
    options.profileFiles = given.settings.fromFiles;
    options.shownSettings = ShownSettings(options.profile.changes);
    options.ports = ports;
    options.watchDirs = given.watchDirs;
    options.profile.link = context.options.link;
    options.profile.retest = given.retest;
    options.profile.resetAfter = given.resetAfter;
    options.profile.prove = !given.prove.empty();
    options.goldens = given.prove;
    options.count = given.count;
    if (setup.labeller) {
        labels::Labeller* labeller = setup.labeller.get();
        // Captures the raw labeller pointer, so setup.labeller must outlive the line. Each result
        // is labelled with the current time.
        options.label = [labeller](station::AdapterRecord& result) {
            labeller->Label(result, base::SecondsSinceEpoch());
        };
    }

    // Rescans the system's serial ports on each call, so a port plugged in after start is still
    // found. An unknown port gets an empty identity.
    options.identify = [](const std::string& port) {
        const std::vector<PortDetails> known = ScanSerialPorts();
        const PortDetails* details = FindPort(port, known);
        if (!details) return station::PortIdentity{};
        return station::PortIdentity{details->vendorProduct, details->serial, details->location};
    };

    // The PC's own ports by what SetupAPI knows of them, asked as each
    // port appears.
    options.ownPort = [](const station::ListedPort& listed) {
        const std::vector<PortDetails> known = ScanSerialPorts();
        const PortDetails* details = FindPort(listed.port, known);
        PortDetails port = details ? *details : PortDetails{};
        // When the scan has no system name for the port, the one the line listed is used, so
        // IsOwnPort still has a name to judge.
        if (port.systemName.empty()) port.systemName = listed.systemName;
        return IsOwnPort(port);
    };

    if (!setup.namedSlots.empty()) {
        // The slots are copied into the callback, so later changes to setup.namedSlots do not
        // reach it. A port not found in the scan has no slot name.
        options.slotName = [slots = setup.namedSlots](const std::string& port) {
            const std::vector<PortDetails> known = ScanSerialPorts();
            const PortDetails* details = FindPort(port, known);
            return details ? SlotNamed(*details, slots) : std::nullopt;
        };
    }

    // Captures the error stream by reference and flushes each note, so the stream must outlive the
    // line.
    options.note = [&err](const std::string& text) {
        err << "kestrune-cli: " << text << std::endl;
    };
    return ExitStatus::Ok;
}

}  // namespace cli
