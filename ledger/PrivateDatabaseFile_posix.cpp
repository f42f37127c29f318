/*
 * Gives the ledger's private-file helpers on POSIX, opening each file with mode 0600 and
 * O_NOFOLLOW and reporting failures with strerror.
 */
#include "ledger/PrivateDatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/PrivateFolders_posix.h"

namespace ledger {
namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool MakeParentDirectories(const std::string& path, std::string& error) {
    std::string failed;
    // On failure, failed holds the folder that could not be made.
    if (base::MakePrivateFoldersAbove(path, failed)) return true;
    error = Reason("cannot create the directory", failed);
    return false;
}

}  // namespace

// Owner-only from the first moment: SQLite gives its -wal and -shm files
// the rights of the database file.
bool CreatePrivateDatabaseFile(const std::string& path, std::string& error) {
    if (!MakeParentDirectories(path, error)) return false;
    // The 0600 mode applies only when the file is created here, and a symbolic link at path makes
    // the open fail.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = Reason("cannot create the ledger", path);
        return false;
    }
    ::close(fd);
    return true;
}

bool CreateNewPrivateFile(const std::string& path, std::string& error) {
    // O_EXCL fails on anything at path, even a dangling link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = Reason("cannot create", path);
        return false;
    }
    ::close(fd);
    return true;
}

void RemoveDatabaseFile(const std::string& path) {
    ::unlink(path.c_str());
}

bool DatabaseFileExists(const std::string& path) {
    struct stat info;
    // stat follows links, so a dangling link counts as missing.
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ledger
