/*
 * Builds the kestrune-cli command line with CLI11 and returns either an Invocation ready to run or
 * the exit status to end with. Global options are declared on the top-level app, and each
 * CommandTable entry adds a subcommand whose Command object adds its own options. The app, the
 * Command objects and their subcommands are built in the same order as the table, so one index
 * picks all three. After CLI11 has parsed, checks that span several options produce usage errors.
 * The speed texts then become line speeds, and the chosen Command is moved into the result.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "cli/commands/CommandTable.h"
#include "connection/LineSpeeds.h"

namespace cli {

namespace {

// Shown by CLI11 at the top of --help.
const char kDescription[] =
    "Reads, writes, backs up and restores the configuration of Bluetooth RS-232 serial "
    "adapters, one or many at once.";

// Adjacent raw string literals join into one footer, and #ifdef picks each platform's part. Each
// piece must start where the one before it stops, for example "FIELD: VALUE lines: " followed by
// "name," on Windows or "by-id," elsewhere.
const char kFooter[] =
    R"help(Output (standard output; messages and warnings go to standard error):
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
            (the -p names that pick it), then "  FIELD: VALUE" lines: )help"
#ifdef _WIN32
    R"help(name,
            vendor-product, serial, manufacturer, product, location, driver.
)help"
#else
    R"help(by-id,
            by-path, vendor-product, serial, manufacturer, product,
            location, driver.
)help"
#endif
    R"help(            --watch: "present: ...", then "added: ..." and "removed: ..."
            lines (JSON Lines with --json).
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
)help"
    R"help(  KESTRUNE_LEDGER stands for --ledger when it is not given: a file, or
                  postgresql://USER@HOST[:PORT]/DB (the password from
)help"
#ifdef _WIN32
    R"help(                  %APPDATA%\postgresql\pgpass.conf or PGPASSWORD, never in
                  the URI); rows the server cannot take wait in
                  %LOCALAPPDATA%\Kestrune\ledger-spool.sqlite3.
)help"
#else
    R"help(                  ~/.pgpass or PGPASSWORD, never in the URI); rows the server
                  cannot take wait in $XDG_STATE_HOME/kestrune/ledger-spool.sqlite3.
)help"
#endif
    R"help(                  A program opens at most 2 connections to the server (a
                  station's slots and its page among them; the second while
                  calls overlap, closed after 30 s unused; a server with none
                  to spare leaves the calls to take turns). A statement may
                  take 5 s on the server, a lock it waits for 4 s; a server
                  that has not answered 7 s after a statement is "ledger
                  unreachable" as a stopped one is.
)help"
#ifdef _WIN32
    R"help(  LOCALAPPDATA    backups go to %LOCALAPPDATA%\Kestrune\backups\, one file a
                  write, readable by you alone; the ledger is
                  %LOCALAPPDATA%\Kestrune\ledger.sqlite3.

In this Windows build the station's page gets its events by long poll, not
as a stream, and ports are COM ports: there are no by-id or by-path names,
and a USB location reads as the hub's number and its port (location:3-2).
)help"
#else
    R"help(  XDG_STATE_HOME  backups go to $XDG_STATE_HOME/kestrune/backups/ (default
                  ~/.local/state/kestrune/backups/), one file a write, mode
                  0600; the ledger is $XDG_STATE_HOME/kestrune/ledger.sqlite3.
)help"
#endif
    R"help(
Exit status:
  0  every adapter did what was asked (and verified)
  1  at least one adapter failed (no link, a key, a verification)
  2  bad usage or input; nothing was sent)help";

// --data-baud: a speed of the list, or auto.
std::string CheckDataBaud(const std::string& text) {
    // A CLI11 Validator treats an empty return as a pass and any text as the error it prints.
    // "auto" is accepted here before ParseLineSpeed is asked.
    if (text == "auto" || connection::ParseLineSpeed(text)) return {};
    return text + " is not allowed; allowed: auto, " + connection::LineSpeedList();
}

// Same rule as CheckDataBaud but with no auto, because the link speed must be a real line speed.
std::string CheckLineSpeed(const std::string& text) {
    return connection::ParseLineSpeed(text)
               ? std::string()
               : text + " is not allowed; allowed: " + connection::LineSpeedList();
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    GlobalOptions options;
    // The second argument is the program name CLI11 shows in usage and help.
    CLI::App app(kDescription, "kestrune-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("kestrune-cli ") + KESTRUNE_VERSION);
    // Exactly one subcommand is required; the lookup after parsing depends on this.
    app.require_subcommand(1);
    // Lets options the subcommand does not know fall through to the parent, so global options such
    // as -p can follow the subcommand name.
    app.fallthrough();

    // CLI11 fills ports from KESTRUNE_PORT only when no -p is given, which yields a single port.
    app.add_option("-p,--port", options.ports,
                   "serial port: a device path on Linux, COMn on Windows, or serial:SERIAL or "
                   "location:LOCATION as ports shows them; repeat it for several adapters at once")
        ->type_name("PORT")
        ->envname("KESTRUNE_PORT");
    // The default stays in the help through capture_default_str. For commands that search the data
    // baud it is dropped later unless --data-baud is given.
    std::string dataBaud = "9600";
    app.add_option("--data-baud", dataBaud,
                   "speed of the adapter's data mode, for the switch into configuration mode "
                   "(8N1); auto first tries the link without a switch, then 9600, 115200 and the "
                   "rest of the list")
        ->capture_default_str()
        ->type_name("BAUD|auto")
        ->check(CLI::Validator(CheckDataBaud, ""));
    app.add_flag("--no-switch", options.link.noSwitch,
                 "the adapter is already in configuration mode: send no pre-open command");
    std::string linkBaud = "9600";
    app.add_option("--link-baud", linkBaud, "speed of the chip's link once switched (8E1)")
        ->capture_default_str()
        ->type_name("BAUD")
        ->check(CLI::Validator(CheckLineSpeed, ""));
    app.add_option("--timeout", options.link.timeoutMs,
                   "time-out of link establishment and of each operation, in ms")
        ->capture_default_str()
        ->type_name("MS")
        ->check(CLI::Range(1u, 600000u).description(""));
    app.add_flag("--json", options.output.json, "machine-readable output on standard output");
    app.add_option("--report", options.output.reportFile,
                   "append one CSV row per adapter to FILE (a header row when it is new)")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", options.output.verbose,
                 "the link's frames and chip commands on standard error, PIN words hidden");
    app.add_flag("-q,--quiet", options.output.quiet,
                 "no progress, notes or change lines: errors and what read, key get, diff and "
                 "ports show");

    // commands[i], subcommands[i] and table[i] stay parallel, so the index found after parsing
    // selects the entry, its Command and its subcommand together.
    const std::vector<CommandEntry>& table = CommandTable();
    std::vector<std::unique_ptr<Command>> commands;
    std::vector<CLI::App*> subcommands;
    for (const CommandEntry& entry : table) {
        commands.push_back(entry.make());
        subcommands.push_back(AddSubcommand(app, entry.name, entry.help));
        commands.back()->AddOptions(*subcommands.back());
    }

    // Left without an invocation whenever the function returns early. The caller then uses only
    // exitStatus.
    ParsedCommandLine parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the parse error, and returns 0 only for help
        // and version. Those end with Ok; every other parse error ends with Usage.
        parsed.exitStatus = app.exit(e) == 0 ? ExitStatus::Ok : ExitStatus::Usage;
        return parsed;
    }
    // One command is required, so one was parsed.
    size_t given = 0;
    while (given + 1 < table.size() && !subcommands[given]->parsed()) ++given;
    // The loop above stops at the first parsed subcommand, or at the last entry without testing
    // it. Since exactly one was parsed, that last entry is the right one. With three entries and
    // the third parsed, given goes 0, 1, 2 and stops because 2 + 1 < 3 is false.
    const CommandEntry& entry = table[given];
    const Command& command = *commands[given];

    // Each check returns through this, printing one line to standard error and leaving parsed with
    // Usage and no invocation.
    auto usageError = [&](const std::string& message) {
        std::cerr << "kestrune-cli: " << message << "\n";
        parsed.exitStatus = ExitStatus::Usage;
        return parsed;
    };
    // The subcommand's own cross-option rules run first, so its message wins over the global ones
    // below.
    const std::string commandError = command.Check();
    if (!commandError.empty()) return usageError(commandError);
    if (entry.needsPort && options.ports.empty()) {
        return usageError("no port: give -p PORT (or set KESTRUNE_PORT)");
    }
    // Compares port texts exactly, each against every earlier one. "-p COM3 -p COM3" is refused,
    // but two different spellings of the same adapter pass.
    for (size_t i = 0; i < options.ports.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (options.ports[i] == options.ports[j]) {
                return usageError("port " + options.ports[i] + " is given twice");
            }
        }
    }
    if (options.output.quiet && options.output.verbose) {
        return usageError("--quiet and --verbose cannot go together");
    }
    // Gives 9600 for the default, or the speed given, and is empty for auto.
    options.link.dataBaud = connection::ParseLineSpeed(dataBaud);
    // count() is zero when --data-baud was not given on the command line. Such commands then
    // search, for example a station started without --data-baud.
    if (entry.searchesDataBaud && app.get_option("--data-baud")->count() == 0) {
        options.link.dataBaud.reset();
    }
    // The dereference relies on CheckLineSpeed having refused any given text that ParseLineSpeed
    // rejects.
    options.link.linkBaud = *connection::ParseLineSpeed(linkBaud);

    Invocation invocation;
    // Only the chosen Command is kept. The others are destroyed with the vector when the function
    // returns.
    invocation.command = std::move(commands[given]);
    invocation.options = options;
    // Read here, not as each --ledger's own environment variable, which
    // would show in the help.
    const char* ledgerVariable = std::getenv("KESTRUNE_LEDGER");
    // Left empty when KESTRUNE_LEDGER is unset; the ledger option's own value is chosen elsewhere.
    if (ledgerVariable) invocation.ledgerVariable = ledgerVariable;
    parsed.invocation = std::move(invocation);
    return parsed;
}

}  // namespace cli
