/*
 * Creates owner-only files on POSIX without ever overwriting one, and flushes the data and the
 * directory entry to disk. CreatePrivateFileIn tries numbered names from 1 to 999.
 * ReplacePrivateFile writes a temporary named with the process id and renames it over the target.
 */
#include "jobs/PrivateFile.h"

#include "jobs/BackupLocation.h"

#include "base/PrivateFolders_posix.h"
#include "base/SyncDirectory_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jobs {

namespace {

// Reads errno at the time of the call, so it must come straight after the call that failed.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool MakeDirectories(const std::string& dir, std::string& error) {
    std::string failed;
    if (base::MakePrivateFolders(dir, failed)) return true;
    error = Reason("cannot create the directory", failed);
    return false;
}

// O_EXCL with mode 0600: the file never exists with wider rights.
bool WriteNewFile(const std::string& path, const std::string& contents, std::string& error) {
    // O_EXCL makes an existing name fail with EEXIST, which the caller uses to try the next
    // number. O_NOFOLLOW refuses a symbolic link at the path.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = Reason("cannot create", path);
        return false;
    }
    bool written = base::WriteAllSynced(fd, contents);
    if (!written) error = Reason("cannot write", path);
    // A failed close is reported only when the write succeeded, so the first error is the one
    // kept.
    if (::close(fd) != 0 && written) {
        error = Reason("cannot write", path);
        written = false;
    }
    // Removes a partly written file so no incomplete copy is left behind.
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace

std::string CreatePrivateFileIn(const std::string& dir, const std::string& fileName,
                                const std::string& contents, std::string& error) {
    if (!MakeDirectories(dir, error)) return {};
    // Number 1 is the plain name; 2 to 999 get a -NUMBER suffix.
    for (int number = 1; number < 1000; ++number) {
        std::string path = dir + "/" + NumberedFileName(fileName, number);
        if (WriteNewFile(path, contents, error)) {
            // What is written next relies on this backup: it must outlast a power cut.
            if (base::SyncDirectory(dir)) return path;
            error = Reason("cannot write", path);
            return {};
        }
        // Only a name that already exists moves on to the next number; any other failure ends with
        // WriteNewFile's error.
        if (errno != EEXIST) return {};
    }
    error = "too many backups named " + fileName + " in " + dir;
    return {};
}

bool ReplacePrivateFile(const std::string& path, const std::string& contents, std::string& error) {
    // The process id keeps temporaries of different processes apart. The unlink removes any file
    // left at this name, so the O_EXCL create can succeed.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (!WriteNewFile(temporary, contents, error)) return false;
    // rename replaces path in one step, so readers see either the old contents or the new ones.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The directory is synced so that the rename survives a power cut. A path without a slash uses
    // "." and otherwise the part up to its last slash: "/a/b" gives "/a/".
    const size_t slash = path.find_last_of('/');
    if (!base::SyncDirectory(slash == std::string::npos ? "." : path.substr(0, slash + 1))) {
        error = Reason("cannot replace", path);
        return false;
    }
    return true;
}

}  // namespace jobs
