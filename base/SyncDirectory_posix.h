// What is written survives a power cut only once it is synced: a file's
// bytes with the file, a file made or renamed in a folder with the folder
// itself, as its entry lives there.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace base {

// Writes all of text to fd and syncs it; false when either failed, errno
// saying why.
inline bool WriteAllSynced(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// False when the folder could not be synced; errno says why.
inline bool SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace base
