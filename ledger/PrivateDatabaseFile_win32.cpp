/*
 * Creates ledger database files on Windows, and any parent folders they lack, with rights for the
 * owner alone; it can also remove a file or test whether one is there. Each create function first
 * builds a base::OwnerOnlyRights. It passes that object's attributes to the Win32 create call,
 * then applies its descriptor again through Restrict, but only to a file or folder the call
 * actually made. A file or folder that was already there keeps the rights it had. A failure
 * returns false and leaves a message naming the path and the Win32 error code.
 */
#include "ledger/PrivateDatabaseFile.h"

#include <windows.h>

#include <algorithm>
#include <string>

// SQLite takes file names in UTF-8; the wide calls see the same file.
#include "base/OwnerOnlyRights_win32.h"
#include "base/WideText_win32.h"

namespace ledger {
namespace {

// For example, Reason("cannot create", "a.db", 80) gives "cannot create a.db (error 80)".
std::string Reason(const std::string& what, const std::string& path, DWORD code) {
    return what + " " + path + " (error " + std::to_string(code) + ")";
}

// Given again once made: not every file system keeps the rights given at
// creation (Wine's drives among them).
bool Restrict(const std::string& path, const base::OwnerOnlyRights& rights, std::string& error) {
    if (!SetFileSecurityW(base::WideText(path).c_str(), base::kOwnerOnlyInformation,
                          rights.Descriptor())) {
        error = Reason("cannot make private", path, GetLastError());
        return false;
    }
    return true;
}

bool MakeParentDirectories(const std::string& path, base::OwnerOnlyRights& rights,
                           std::string& error) {
    // Only the folders before the last separator are made, so a bare file name needs none. For
    // "C:\a\b\f.db", last is 6, from is 2, and the loop makes "C:\a" and then "C:\a\b".
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return true;
    // Past a drive ("C:\") or a share's root ("\\server\share\").
    size_t from = 0;
    // For "\\srv\sh\d\f.db", from ends on the separator after "sh" (8), so the first folder made
    // is "\\srv\sh\d". A path whose last separator is the share's own returns at once with nothing
    // to make.
    if (path.rfind("\\\\", 0) == 0) {
        from = path.find_first_of("\\/", 2);
        if (from != std::string::npos) from = path.find_first_of("\\/", from + 1);
        if (from == std::string::npos || from >= last) return true;
    } else if (path.size() > 2 && path[1] == ':') {
        from = 2;
    }
    // The search starts past from, so a drive's root, or a leading separator in a relative path,
    // is never made itself.
    for (size_t slash = path.find_first_of("\\/", from + 1);;
         slash = path.find_first_of("\\/", slash + 1)) {
        const std::string part = path.substr(0, std::min(slash, last));
        // A folder that already exists is used as it is, and its rights are not changed.
        if (CreateDirectoryW(base::WideText(part).c_str(), rights.Attributes())) {
            if (!Restrict(part, rights, error)) return false;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create the directory", part, GetLastError());
            return false;
        }
        if (slash >= last) return true;
    }
}

}  // namespace

bool CreatePrivateDatabaseFile(const std::string& path, std::string& error) {
    base::OwnerOnlyRights rights;
    if (!rights.Make(error)) return false;
    if (!MakeParentDirectories(path, rights, error)) return false;
    // Shared: another station may have the ledger open.
    HANDLE file = CreateFileW(base::WideText(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              rights.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create the ledger", path, GetLastError());
        return false;
    }
    // With OPEN_ALWAYS, a call that succeeds sets ERROR_ALREADY_EXISTS when the file was already
    // there. It is read before CloseHandle can change the last error.
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    // Rights are applied again only to a file made by this call; an existing ledger keeps its own.
    return !made || Restrict(path, rights, error);
}

bool CreateNewPrivateFile(const std::string& path, std::string& error) {
    base::OwnerOnlyRights rights;
    if (!rights.Make(error)) return false;
    // CREATE_NEW fails if the file already exists, so this never opens or changes someone else's
    // file.
    HANDLE file = CreateFileW(base::WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              rights.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create", path, GetLastError());
        return false;
    }
    CloseHandle(file);
    return Restrict(path, rights, error);
}

void RemoveDatabaseFile(const std::string& path) {
    // The result is ignored, so removing a missing file is silent.
    DeleteFileW(base::WideText(path).c_str());
}

bool DatabaseFileExists(const std::string& path) {
    // A file is counted as present when its attributes can be read, and a directory passes too.
    return GetFileAttributesW(base::WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace ledger
