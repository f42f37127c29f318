#include "ledger/PrivateDatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ledger {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool MakeParentDirectories(const std::string& path, std::string& error) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, std::min(slash, last));
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Reason("cannot create the directory", part);
            return false;
        }
        if (slash >= last) return true;
    }
}

}  // namespace

// Owner-only from the first moment: SQLite gives its -wal and -shm files
// the rights of the database file.
bool CreatePrivateDatabaseFile(const std::string& path, std::string& error) {
    if (!MakeParentDirectories(path, error)) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = Reason("cannot create the ledger", path);
        return false;
    }
    ::close(fd);
    return true;
}

bool CreateNewPrivateFile(const std::string& path, std::string& error) {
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
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ledger
