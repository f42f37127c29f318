// A file made or renamed in a folder survives a power cut only once the
// folder itself is synced: its entry lives there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace base {

// False when the folder could not be synced; errno says why.
inline bool SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace base
