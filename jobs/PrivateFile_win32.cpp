#include "jobs/PrivateFile.h"

#include "jobs/BackupLocation.h"

#include <windows.h>

namespace jobs {

namespace {

// Files under the user's profile inherit its owner-only rights.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + " (error " + std::to_string(GetLastError()) + ")";
}

bool MakeDirectories(const std::string& dir, std::string& error) {
    for (size_t slash = dir.find_first_of("\\/", 3);; slash = dir.find_first_of("\\/", slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create the directory", part);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

// 0: written; otherwise the error code, with error set.
DWORD WriteNewFile(const std::string& path, const std::string& contents, std::string& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        error = Reason("cannot create", path);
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
    if (!MakeDirectories(dir, error)) return {};
    for (int number = 1; number < 1000; ++number) {
        std::string path = dir + "\\" + NumberedFileName(fileName, number);
        DWORD code = WriteNewFile(path, contents, error);
        if (code == 0) return path;
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return {};
    }
    error = "too many backups named " + fileName + " in " + dir;
    return {};
}

bool ReplacePrivateFile(const std::string& path, const std::string& contents, std::string& error) {
    std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(temporary.c_str());
    if (WriteNewFile(temporary, contents, error) != 0) return false;
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Reason("cannot replace", path);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace jobs
