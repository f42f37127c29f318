#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "cli/LedgerFilters.h"
#include "connection/LineSpeeds.h"
#include "web/PageLimits.h"

namespace cli {

namespace {

const char kDescription[] =
    "Reads, writes, backs up and restores the configuration of Bluetooth RS-232 serial "
    "adapters, one or many at once.";

const char kFooter[] = R"help(Output (standard output; messages and warnings go to standard error):
  read      one "SETTING: VALUE" line a setting, in the order name, pin, baud,
            parity, stop-bits, flow-control, role, peer, discoverable,
            reconnect, at-response, handshake, deep-sleep, address, firmware.
            Texts are quoted; "unknown (WORDS)" for words that fit no value,
            "unreadable" for a key that could not be read (exit status 1).
            The PIN shows as "pin: set, N characters" (or "pin: not set")
            unless --show-pin.
  write, restore, default
            "backup: PATH", then one line a change, for example
            name: "Wireless 2.4G RS-232" -> "Pump-7"  and  pin: changed,
            then "verified: N keys" (or "not verified"); "no changes" when
            the adapter already holds every value.
  diff      the change lines that write would print; nothing is written.
  backup    "backup: FILE" once the file is saved.
  reset     "reset: done".
  key get   "&KEY = WORD ..." in hexadecimal, as in backup files.
  key set, key clear
            "backup: PATH", then "written: &KEY, N words, verified" or
            "cleared: &KEY".
  ports     one block a port: "DEVICE  location:LOCATION  serial:SERIAL"
            (the -p names that pick it), then "  FIELD: VALUE" lines: by-id,
            by-path, name (Windows), vendor-product, serial, manufacturer,
            product, location, driver. --watch: "present: ...", then
            "added: ..." and "removed: ..." lines (JSON Lines with --json).
  pair      each side's write lines, prefixed with its port, then
            "pair: MASTER_ADDRESS -> SLAVE_ADDRESS".
  ledger list
            a table, newest row last; --json an array of objects, --csv the
            --report columns and then the ledger's own.
  station   on a terminal a board (a line a slot: state, keys done/total,
            result) and a counter line (adapters an hour over the last 15
            minutes, "—" until three results are in); in a pipe "SLOT: STATE" or
            "SLOT: RESULT ADDRESS \"NAME\": MESSAGE" a change; -q results
            only; --json one object a line ("schema": 1). Its data baud is
            auto unless --data-baud is given.
  With --data-baud auto: "data baud: N (...)" once the link is up, or
            "data baud: not needed, the adapter was already in configuration
            mode".
  With several -p: each line is prefixed "PORT: ", and a summary table
  follows (port, address, result, changed settings, seconds). --json prints
  one object, or an array in port order with several ports.

  ledger push
            "sent N rows; M wait": the rows a ledger server could not take,
            sent now in order; then "set aside: TIME SLOT ADDRESS RESULT:
            REASON" for each row the server refused for good (a permission,
            a value it rejects), which --retry-refused sends again; exit 1
            while some still wait or are set aside.

Environment:
  KESTRUNE_PORT   stands for one -p when no -p is given.
  KESTRUNE_LEDGER stands for --ledger when it is not given: a file, or
                  postgresql://USER@HOST[:PORT]/DB (the password from
                  ~/.pgpass or PGPASSWORD, never in the URI); rows the server
                  cannot take wait in $XDG_STATE_HOME/kestrune/ledger-spool.sqlite3.
  XDG_STATE_HOME  backups go to $XDG_STATE_HOME/kestrune/backups/ (default
                  ~/.local/state/kestrune/backups/; on Windows
                  %LOCALAPPDATA%\Kestrune\backups\), one file a write, mode 0600;
                  the ledger is $XDG_STATE_HOME/kestrune/ledger.sqlite3.

Exit status:
  0  every adapter did what was asked (and verified)
  1  at least one adapter failed (no link, a key, a verification)
  2  bad usage or input; nothing was sent)help";

// --data-baud: a speed of the list, or auto.
std::string CheckDataBaud(const std::string& text) {
    if (text == "auto" || connection::ParseLineSpeed(text)) return {};
    return text + " is not allowed; allowed: auto, " + connection::LineSpeedList();
}

std::string CheckLineSpeed(const std::string& text) {
    return connection::ParseLineSpeed(text)
               ? std::string()
               : text + " is not allowed; allowed: " + connection::LineSpeedList();
}

std::string CheckAddress(const std::string& text) {
    return NormalLedgerAddress(text) ? std::string()
                                     : "'" + text + "' is not an address NNNN:UU:LLLLLL";
}

std::string CheckSince(const std::string& text) {
    return NormalLedgerTime(text)
               ? std::string()
               : "'" + text + "' is not a UTC time such as 2026-12-17, 2026-12-17T09:30 or " +
                     "2026-12-17T09:30:00Z";
}

std::string CheckHexWord(const std::string& text) {
    return ParseHexWord(text) ? std::string() : "'" + text + "' is not 1 to 4 hexadecimal digits";
}

// The long notes on output and exit status belong to the program's help only.
CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description) {
    CLI::App* command = parent.add_subcommand(name, description);
    command->footer("");
    return command;
}

void AddLedgerOption(CLI::App& command, Invocation& invocation, const std::string& description) {
    command.add_option("--ledger", invocation.ledger, description)->type_name("FILE|URI");
}

void AddWriteOptions(CLI::App& command, Invocation& invocation, bool withDryRun) {
    command.add_flag("--reset", invocation.resetAfter, "cold reset after a verified write");
    command.add_flag("--no-verify", invocation.noVerify, "do not read the written keys back");
    if (withDryRun) {
        command.add_flag("--dry-run", invocation.dryRun, "show what would change; write nothing");
    }
    AddLedgerOption(command, invocation, "store one ledger row per adapter in FILE");
}

void AddSettings(CLI::App& command, Invocation& invocation) {
    command
        .add_option("settings", invocation.assignments,
                    "SETTING=VALUE, for example name=Pump-7 baud=115200 pin=- (pin from "
                    "standard input)")
        ->type_name("SETTING=VALUE");
    command
        .add_option("--from", invocation.fromFiles,
                    "a TOML file of settings; repeat it for several (later files win); the "
                    "command line wins over them")
        ->type_name("FILE")
        // One file each: the settings after it are settings, not files.
        ->allow_extra_args(false)
        ->check(CLI::ExistingFile.description(""));
}

}  // namespace

std::optional<uint16_t> ParseHexWord(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    Invocation invocation;
    CLI::App app(kDescription, "kestrune-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("kestrune-cli ") + KESTRUNE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();

    app.add_option("-p,--port", invocation.ports,
                   "serial port: a device path on Linux, COMn on Windows, or serial:SERIAL or "
                   "location:LOCATION as ports shows them; repeat it for several adapters at once")
        ->type_name("PORT")
        ->envname("KESTRUNE_PORT");
    std::string dataBaud = "9600";
    app.add_option("--data-baud", dataBaud,
                   "speed of the adapter's data mode, for the switch into configuration mode "
                   "(8N1); auto first tries the link without a switch, then 9600, 115200 and the "
                   "rest of the list")
        ->capture_default_str()
        ->type_name("BAUD|auto")
        ->check(CLI::Validator(CheckDataBaud, ""));
    app.add_flag("--no-switch", invocation.link.noSwitch,
                 "the adapter is already in configuration mode: send no pre-open command");
    std::string linkBaud = "9600";
    app.add_option("--link-baud", linkBaud, "speed of the chip's link once switched (8E1)")
        ->capture_default_str()
        ->type_name("BAUD")
        ->check(CLI::Validator(CheckLineSpeed, ""));
    app.add_option("--timeout", invocation.link.timeoutMs,
                   "time-out of link establishment and of each operation, in ms")
        ->capture_default_str()
        ->type_name("MS")
        ->check(CLI::Range(1u, 600000u).description(""));
    app.add_flag("--json", invocation.output.json, "machine-readable output on standard output");
    app.add_option("--report", invocation.output.reportFile,
                   "append one CSV row per adapter to FILE (a header row when it is new)")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", invocation.output.verbose,
                 "the link's frames and chip commands on standard error, PIN words hidden");
    app.add_flag("-q,--quiet", invocation.output.quiet,
                 "no progress, notes or change lines: errors and what read, key get, diff and "
                 "ports show");

    CLI::App* ports = AddCommand(app, "ports", "list the serial ports that exist");
    ports->add_flag("--watch", invocation.watch,
                    "go on and print each port added or removed, until interrupted");
    CLI::App* read = AddCommand(app, "read", "show the adapter's configuration");
    read->add_flag("--show-pin", invocation.showPin, "show the PIN code itself");
    CLI::App* write =
        AddCommand(app, "write",
                   "change settings: write only the keys whose words differ, then read them back");
    AddSettings(*write, invocation);
    AddWriteOptions(*write, invocation, true);
    CLI::App* diff = AddCommand(app, "diff", "show what write would change; write nothing");
    AddSettings(*diff, invocation);
    CLI::App* factory =
        AddCommand(app, "default", "store the factory configuration, as the form's Default");
    AddWriteOptions(*factory, invocation, true);
    factory->add_flag("--keep-pairings", invocation.keepPairings,
                      "do not clear the nine pairing keys, even when the PIN changes");
    CLI::App* backup =
        AddCommand(app, "backup", "save the configuration keys in the chip's text form");
    backup->add_option("file", invocation.file, "the backup file to write")
        ->type_name("FILE")
        ->required();
    CLI::App* restore =
        AddCommand(app, "restore", "write a backup back: only what differs, then read it back");
    restore->add_option("file", invocation.file, "the backup file")
        ->type_name("FILE")
        ->required()
        ->check(CLI::ExistingFile.description(""));
    AddWriteOptions(*restore, invocation, true);
    restore->add_flag("--any-key", invocation.anyKey,
                      "accept every key of the file, not only the configuration keys");
    CLI::App* reset = AddCommand(app, "reset", "cold reset, so that new settings take effect");

    CLI::App* station = AddCommand(
        app, "station",
        "a production line: configure, check, record and label every adapter plugged in");
    AddSettings(*station, invocation);
    station
        ->add_option("--watch", invocation.watchDirs,
                     "every entry of DIR is a slot, DIR may come later (default "
                     "/dev/serial/by-path without -p)")
        ->type_name("DIR");
    station
        ->add_option("--count", invocation.count, "take N adapters, end once each has its result")
        ->type_name("N")
        ->check(CLI::Range(size_t{1}, size_t{1000000}).description(""));
    station->add_flag("--retest", invocation.retest,
                      "compare with the profile only: pass or fail, nothing written");
    station->add_flag("--reset", invocation.resetAfter, "cold reset after a verified write");
    station
        ->add_option("--ledger", invocation.ledger,
                     "the ledger: a file, or a postgresql:// URI shared by several stations")
        ->type_name("FILE|URI");
    station
        ->add_option("--station", invocation.stationName,
                     "the station's name in the ledger (default the host name)")
        ->type_name("NAME");
    station
        ->add_option("--label", invocation.labelFile,
                     "a label template: text, or SVG (FILE.svg) with QR and DataMatrix codes")
        ->type_name("FILE");
    station->add_option("--label-dir", invocation.labelDir, "where labels are written")
        ->type_name("DIR");
    station
        ->add_option("--label-command", invocation.labelCommand,
                     "a program run with each label file as its last argument (no shell)")
        ->type_name("CMD");
    CLI::Option* http = station->add_option(
        "--http", invocation.httpAddress,
        "serve the operator's page (ADDRESS: 127.0.0.1); it " + web::PageLimitsText());
    http->type_name("[ADDRESS:]PORT");
    station
        ->add_option("--http-token-file", invocation.httpTokenFile,
                     "the page's secret (16 characters or more, mode 0600); needed off loopback")
        ->type_name("FILE")
        ->needs(http);

    CLI::App* key = AddCommand(app, "key", "one persistent-store key, raw (hexadecimal)");
    key->require_subcommand(1);
    std::string storesText;
    key->add_option("--stores", storesText,
                    "store mask in hexadecimal (default: reads 0007, writes and clears 0001)")
        ->type_name("MASK")
        ->check(CLI::Validator(CheckHexWord, ""));
    std::string keyText;
    std::vector<std::string> wordTexts;
    CLI::App* keyGet = AddCommand(*key, "get", "show a key's words");
    keyGet->add_option("key", keyText, "the key, hexadecimal")
        ->type_name("KEY")
        ->required()
        ->check(CLI::Validator(CheckHexWord, ""));
    CLI::App* keySet = AddCommand(*key, "set", "write a key's words (after a backup)");
    keySet->add_option("key", keyText, "the key, hexadecimal")
        ->type_name("KEY")
        ->required()
        ->check(CLI::Validator(CheckHexWord, ""));
    keySet->add_option("words", wordTexts, "the words, hexadecimal")
        ->type_name("WORD")
        ->required()
        ->check(CLI::Validator(CheckHexWord, ""));
    CLI::App* keyClear = AddCommand(*key, "clear", "remove a key (after a backup)");
    keyClear->add_option("key", keyText, "the key, hexadecimal")
        ->type_name("KEY")
        ->required()
        ->check(CLI::Validator(CheckHexWord, ""));

    CLI::App* pair = AddCommand(app, "pair",
                                "make two adapters a fixed pair: the slave's address as the "
                                "master's peer, the same PIN, the given settings on both");
    pair->add_option("--slave", invocation.slavePort, "the slave's port (as -p takes it)")
        ->type_name("PORT")
        ->required();
    pair->add_option("--master", invocation.masterPort, "the master's port (as -p takes it)")
        ->type_name("PORT")
        ->required();
    AddSettings(*pair, invocation);
    AddWriteOptions(*pair, invocation, false);
    CLI::App* ledger = AddCommand(app, "ledger", "the production line's record (Linux)");
    ledger->require_subcommand(1);
    AddLedgerOption(*ledger, invocation,
                    "the ledger (default $XDG_STATE_HOME/kestrune/ledger.sqlite3)");
    CLI::App* ledgerList = AddCommand(*ledger, "list", "show the ledger's rows, newest last");
    ledgerList->add_option("--address", invocation.ledgerAddress, "only this adapter's rows")
        ->type_name("NNNN:UU:LLLLLL")
        ->check(CLI::Validator(CheckAddress, ""));
    ledgerList
        ->add_option("--since", invocation.ledgerSince,
                     "only rows from this time on (UTC): 2026-12-17, 2026-12-17T09:30 or "
                     "2026-12-17T09:30:00Z")
        ->type_name("TIME")
        ->check(CLI::Validator(CheckSince, ""));
    ledgerList->add_flag("--csv", invocation.csv, "CSV: the --report columns, then the ledger's");
    CLI::App* ledgerPush =
        AddCommand(*ledger, "push", "send the rows that wait for the ledger's server, in order");
    ledgerPush->add_flag("--retry-refused", invocation.retryRefused,
                         "send again the rows the server refused (once the cause is mended)");

    ParsedCommandLine parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        parsed.exitStatus = app.exit(e) == 0 ? 0 : 2;
        return parsed;
    }

    const std::pair<CLI::App*, Command> commands[] = {
        {ports, Command::Ports},           {read, Command::Read},
        {write, Command::Write},           {diff, Command::Diff},
        {factory, Command::Default},       {backup, Command::Backup},
        {restore, Command::Restore},       {reset, Command::Reset},
        {keyGet, Command::KeyGet},         {keySet, Command::KeySet},
        {keyClear, Command::KeyClear},     {pair, Command::Pair},
        {ledgerList, Command::LedgerList}, {station, Command::Station},
        {ledgerPush, Command::LedgerPush},
    };
    for (const auto& [subcommand, command] : commands) {
        if (subcommand->parsed()) invocation.command = command;
    }
    // Read here, not as each --ledger's own environment variable: those all
    // fill the one field, and the variable of a command not given would
    // overwrite the option of the one given.
    const char* ledgerVariable = std::getenv("KESTRUNE_LEDGER");
    if (invocation.ledger.empty() && ledgerVariable && *ledgerVariable) {
        switch (invocation.command) {
            case Command::Write:
            case Command::Default:
            case Command::Restore:
            case Command::Pair:
            case Command::Station:
            case Command::LedgerList:
            case Command::LedgerPush:
                invocation.ledger = ledgerVariable;
                break;
            default:
                break;
        }
    }

    auto usageError = [&](const std::string& message) {
        std::cerr << "kestrune-cli: " << message << "\n";
        parsed.exitStatus = 2;
        return parsed;
    };
    if (invocation.command == Command::Pair && invocation.slavePort == invocation.masterPort) {
        return usageError("pair: --slave and --master are the same port");
    }
    const bool needsPort =
        invocation.command != Command::Ports && invocation.command != Command::Pair &&
        invocation.command != Command::LedgerList && invocation.command != Command::Station &&
        invocation.command != Command::LedgerPush;
    if (needsPort && invocation.ports.empty()) {
        return usageError("no port: give -p PORT (or set KESTRUNE_PORT)");
    }
    for (size_t i = 0; i < invocation.ports.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (invocation.ports[i] == invocation.ports[j]) {
                return usageError("port " + invocation.ports[i] + " is given twice");
            }
        }
    }
    if (invocation.output.quiet && invocation.output.verbose) {
        return usageError("--quiet and --verbose cannot go together");
    }
    invocation.link.dataBaud = connection::ParseLineSpeed(dataBaud);
    // Adapters on a line come at any speed: the station searches unless told.
    if (invocation.command == Command::Station && app.get_option("--data-baud")->count() == 0) {
        invocation.link.dataBaud.reset();
    }
    invocation.link.linkBaud = *connection::ParseLineSpeed(linkBaud);
    if (!storesText.empty()) invocation.stores = ParseHexWord(storesText);
    if (!keyText.empty()) invocation.key = *ParseHexWord(keyText);
    for (const std::string& text : wordTexts) invocation.words.push_back(*ParseHexWord(text));
    if (invocation.command == Command::Diff) invocation.dryRun = true;
    if (invocation.csv && invocation.output.json) {
        return usageError("--csv and --json cannot go together");
    }
    invocation.ledgerAddress = *NormalLedgerAddress(invocation.ledgerAddress);
    invocation.ledgerSince = *NormalLedgerTime(invocation.ledgerSince);
    parsed.invocation = invocation;
    return parsed;
}

}  // namespace cli
