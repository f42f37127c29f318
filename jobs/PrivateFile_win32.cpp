#include "jobs/PrivateFile.h"

#include "jobs/BackupLocation.h"

#include <windows.h>

#include "base/OwnerOnlyRights_win32.h"

namespace jobs {

namespace {

// Paths here are in the system's code page, as the command line and the
// environment give them; a backup may be put in any folder the user names,
// so its rights are made the user's alone rather than taken from there.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + " (error " + std::to_string(GetLastError()) + ")";
}

// False only when the volume is known to keep rights of its own: one that
// has none (a FAT stick) cannot be asked to keep a file private.
bool KeepsRights(HANDLE file) {
    const DWORD failure = GetLastError();
    DWORD flags = 0;
    const bool known =
        GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    SetLastError(failure);
    return !known || (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool KeepsRights(const std::string& path) {
    const DWORD failure = GetLastError();
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetLastError(failure);
        return true;
    }
    const bool keeps = KeepsRights(handle);
    CloseHandle(handle);
    SetLastError(failure);
    return keeps;
}

// Given again once made: not every file system keeps the rights given at
// creation (Wine's drives among them).
bool Restrict(const std::string& path, const base::OwnerOnlyRights& rights, std::string& error) {
    if (!SetFileSecurityA(path.c_str(), base::kOwnerOnlyInformation, rights.Descriptor()) &&
        KeepsRights(path)) {
        error = Reason("cannot make private", path);
        return false;
    }
    return true;
}

bool MakeDirectories(const std::string& dir, base::OwnerOnlyRights& rights, std::string& error) {
    for (size_t slash = dir.find_first_of("\\/", 3);; slash = dir.find_first_of("\\/", slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (CreateDirectoryA(part.c_str(), rights.Attributes())) {
            if (!Restrict(part, rights, error)) return false;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create the directory", part);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

// 0: written; otherwise the error code, with error set.
// Made the user's alone before a byte of the PIN is in it.
DWORD WriteNewFile(const std::string& path, const std::string& contents,
                   base::OwnerOnlyRights& rights, std::string& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, rights.Attributes(),
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        error = Reason("cannot create", path);
        return code == 0 ? ERROR_GEN_FAILURE : code;
    }
    // Through the handle: the file is open for us alone.
    if (!SetKernelObjectSecurity(file, base::kOwnerOnlyInformation, rights.Descriptor()) &&
        KeepsRights(file)) {
        DWORD code = GetLastError();
        error = Reason("cannot make private", path);
        CloseHandle(file);
        DeleteFileA(path.c_str());
        return code == 0 ? ERROR_GEN_FAILURE : code;
    }
    DWORD written = 0;
    bool ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size() && FlushFileBuffers(file);
    DWORD code = ok ? 0 : GetLastError();
    if (!ok) error = Reason("cannot write", path);
    CloseHandle(file);
    if (!ok) DeleteFileA(path.c_str());
    return ok ? 0 : (code == 0 ? ERROR_GEN_FAILURE : code);
}

}  // namespace

std::string CreatePrivateFileIn(const std::string& dir, const std::string& fileName,
                                const std::string& contents, std::string& error) {
    base::OwnerOnlyRights rights;
    if (!rights.Make(error) || !MakeDirectories(dir, rights, error)) return {};
    for (int number = 1; number < 1000; ++number) {
        std::string path = dir + "\\" + NumberedFileName(fileName, number);
        DWORD code = WriteNewFile(path, contents, rights, error);
        if (code == 0) return path;
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return {};
    }
    error = "too many backups named " + fileName + " in " + dir;
    return {};
}

bool ReplacePrivateFile(const std::string& path, const std::string& contents, std::string& error) {
    base::OwnerOnlyRights rights;
    if (!rights.Make(error)) return false;
    std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(temporary.c_str());
    if (WriteNewFile(temporary, contents, rights, error) != 0) return false;
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Reason("cannot replace", path);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace jobs
