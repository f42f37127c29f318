/*
 * Writes a label on Windows. CreateDirectoryW makes the folder and each missing parent, and the
 * text goes in chunks to a temporary file named by process and thread id. The file is flushed and
 * moved over the target with MoveFileExW. Reasons carry the Win32 error number, and any failure
 * deletes the temporary file and returns an empty path.
 */
#include <windows.h>

#include <algorithm>

#include "base/WideText_win32.h"
#include "labels/LabelFile.h"
#include "labels/LabelOutput.h"

namespace labels {
namespace {

std::string Reason(const std::string& what, const std::string& path, DWORD code) {
    return what + " " + path + " (error " + std::to_string(code) + ")";
}

// Creates each prefix of dir that ends before a separator, shortest first; one that already exists
// is fine. Example: "C:\a\b" starts from 2, so the search from 3 finds "C:\a", and then npos gives
// the whole "C:\a\b".
bool MakeDirectories(const std::string& dir, std::string& error) {
    // Past a drive ("C:\") or a share's root ("\\server\share\").
    size_t from = 0;
    // A share path skips past its server and share names; a path that ends at the share itself has
    // nothing to create.
    if (dir.rfind("\\\\", 0) == 0) {
        from = dir.find_first_of("\\/", 2);
        if (from != std::string::npos) from = dir.find_first_of("\\/", from + 1);
        if (from == std::string::npos) return true;
    } else if (dir.size() > 2 && dir[1] == ':') {
        from = 2;
    }
    for (size_t slash = dir.find_first_of("\\/", from + 1);;
         slash = dir.find_first_of("\\/", slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && part.back() != ':' &&
            !CreateDirectoryW(base::WideText(part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create the directory", part, GetLastError());
            return false;
        }
        // A trailing separator ends the loop once the prefix before it is made, so "C:\a\" creates
        // "C:\a" only once.
        if (slash == std::string::npos || slash + 1 == dir.size()) return true;
    }
}

}  // namespace

std::optional<std::string> DefaultLabelDirectory(const base::Environment& environment) {
    std::optional<std::string> state = base::StateDirectory(environment, true);
    if (!state) return std::nullopt;
    return *state + "\\labels";
}

std::string WriteLabelFile(const std::string& dir, const std::string& fileName,
                           const std::string& text, std::string& error) {
    if (!MakeDirectories(dir, error)) return {};
    // A dir that already ends in a separator gets none added: "C:\labels\" gives "C:\labels\NAME".
    const bool separated = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    const std::string path = dir + (separated ? "" : "\\") + fileName;
    // A name of its own, so two slots never write into one temporary file.
    const std::string temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetCurrentThreadId());
    HANDLE file = CreateFileW(base::WideText(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create the label", temporary, GetLastError());
        return {};
    }
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        // WriteFile takes a DWORD count, so the text goes in pieces of at most 1 << 20 bytes. A
        // call that writes nothing ends the loop as a failure.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
        DWORD wrote = 0;
        written = WriteFile(file, text.data() + done, chunk, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    if (written) written = FlushFileBuffers(file) != 0;
    if (!written) error = Reason("cannot write the label", temporary, GetLastError());
    CloseHandle(file);
    // MOVEFILE_REPLACE_EXISTING lets the new label replace the old in one step;
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (written && !MoveFileExW(base::WideText(temporary).c_str(), base::WideText(path).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Reason("cannot write the label", path, GetLastError());
        written = false;
    }
    if (!written) {
        DeleteFileW(base::WideText(temporary).c_str());
        return {};
    }
    return path;
}

}  // namespace labels
