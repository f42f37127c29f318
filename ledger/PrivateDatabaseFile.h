// The ledger's file on disk: made readable by its owner alone before SQLite
// first opens it.
#pragma once

#include <string>

namespace ledger {

// Creates path when missing, with its missing parent folders, all of them
// for the user alone. An existing file is left as it is. False with the
// reason in error.
bool CreatePrivateDatabaseFile(const std::string& path, std::string& error);

// Creates path, which must not exist yet, for the user alone; its folder
// must exist. False with the reason in error (also when something is there).
bool CreateNewPrivateFile(const std::string& path, std::string& error);

// Removes the file at path (UTF-8); nothing when it is not there.
void RemoveDatabaseFile(const std::string& path);

// Whether something exists at path (UTF-8), as SQLite would open it.
bool DatabaseFileExists(const std::string& path);

}  // namespace ledger
