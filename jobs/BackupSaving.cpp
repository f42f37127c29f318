/*
 * Saves a backup text as a new owner-only file in this platform's backup directory, named from the
 * adapter's address and the compact form of the time.
 */
#include "jobs/BackupSaving.h"

#include <ctime>

#include "jobs/BackupLocation.h"
#include "jobs/PrivateFile.h"

namespace jobs {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

}  // namespace

std::string SaveBackup(const std::string& address, const base::UtcTime& time,
                       const std::string& text, std::string& error) {
    // The directory comes from the live process environment, and kWindows picks which variables
    // are consulted.
    std::optional<std::string> dir = BackupDirectory(base::ProcessEnvironment(), kWindows);
    if (!dir) {
        // The message names exactly the variables this platform consults.
        error = kWindows ? "no backup directory: LOCALAPPDATA is not set"
                         : "no backup directory: neither XDG_STATE_HOME nor HOME is set";
        return {};
    }
    // Passes on CreatePrivateFileIn's result: the path, or empty with its error.
    return CreatePrivateFileIn(*dir, BackupFileName(address, time.compact), text, error);
}

}  // namespace jobs
