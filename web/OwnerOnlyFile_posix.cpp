/*
 * Opens the path read-only, then judges the open descriptor rather than the path again, so the
 * file checked is the file read. Bytes are read into text only after it proves a regular file with
 * no group or other permission bits.
 */
#include "web/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>

namespace web {

bool ReadOwnerOnlyFile(const std::string& path, size_t maxSize, std::string& text,
                       std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "not a regular file";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        close(fd);
        error = "others may read or write it; make it mode 0600";
        return false;
    }
    text.clear();
    char buffer[512];
    ssize_t got;
    // The size is tested before each append, so text can end up to one 512-byte buffer past
    // maxSize.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= maxSize) {
        text.append(buffer, static_cast<size_t>(got));
    }
    const int readError = errno;
    close(fd);
    if (got < 0) {
        error = strerror(readError);
        return false;
    }
    return true;
}

}  // namespace web
