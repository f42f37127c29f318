// Folders that hold what is the user's alone (backups, the ledger, its
// spool, labels): each one missing is made with mode 0700.
#pragma once

#include <string>

namespace base {

// Makes every missing folder of dir, each 0700; those already there are
// left as they are. False with the folder that failed in failed and errno
// saying why (ENOTDIR where that path is a file).
bool MakePrivateFolders(const std::string& dir, std::string& failed);

// The folders above the file at path, as MakePrivateFolders.
bool MakePrivateFoldersAbove(const std::string& path, std::string& failed);

}  // namespace base
