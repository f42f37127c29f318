// Each command of the program, made by its own file.
#pragma once

#include <memory>

#include "cli/commands/Command.h"

namespace cli {

// Each factory returns a new object owned by the caller; CommandTable stores pointers to these
// functions, not command instances.
std::unique_ptr<Command> MakePortsCommand();
std::unique_ptr<Command> MakeReadCommand();
std::unique_ptr<Command> MakeWriteCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeDefaultCommand();
std::unique_ptr<Command> MakeBackupCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeResetCommand();
// Station input is checked whole before any port opens; its table entry needs no port up front.
std::unique_ptr<Command> MakeStationCommand();
std::unique_ptr<Command> MakeKeyCommand();
std::unique_ptr<Command> MakePairCommand();
std::unique_ptr<Command> MakeLedgerCommand();

}  // namespace cli
