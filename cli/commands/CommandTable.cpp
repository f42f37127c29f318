/*
 * Holds the single list of commands in help order, with each entry's name, help text, whether it
 * needs a port, whether it searches the data baud rate, and its factory. The table is a
 * function-local static built on the first call; C++11 makes that first build thread-safe. Each
 * factory makes a new Command whenever it is called, so the table itself holds no command state.
 */
#include "cli/commands/CommandTable.h"

#include "cli/commands/Commands.h"

namespace cli {

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> table = {
        {"ports", "list the serial ports that exist", false, false, MakePortsCommand},
        {"read", "show the adapter's configuration", true, false, MakeReadCommand},
        {"write", "change settings: write only the keys whose words differ, then read them back",
         true, false, MakeWriteCommand},
        {"diff", "show what write would change; write nothing", true, false, MakeDiffCommand},
        {"default", "store the factory configuration, as the form's Default", true, false,
         MakeDefaultCommand},
        {"backup", "save the configuration keys in the chip's text form", true, false,
         MakeBackupCommand},
        {"restore", "write a backup back: only what differs, then read it back", true, false,
         MakeRestoreCommand},
        {"reset", "cold reset, so that new settings take effect", true, false, MakeResetCommand},
        // Adapters on a line come at any speed: the station searches unless told.
        {"station",
         "a production line: configure, check, record and label every adapter plugged in", false,
         true, MakeStationCommand},
        {"key", "one persistent-store key, raw (hexadecimal)", true, false, MakeKeyCommand},
        {"pair",
         "make two adapters a fixed pair: the slave's address as the master's peer, the same "
         "PIN, the given settings on both",
         false, false, MakePairCommand},
        {"ledger", "the production line's record", false, false, MakeLedgerCommand},
    };
    // A reference to the static, valid for the whole program.
    return table;
}

}  // namespace cli
