#include "base/PrivateFolders_posix.h"

#include <sys/stat.h>

#include <cerrno>

namespace base {
namespace {

bool MakeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    // mkdir says EEXIST for a file of that name too: what follows would
    // fail further on with a less clear reason.
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace

bool MakePrivateFolders(const std::string& dir, std::string& failed) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!MakeFolder(part)) {
            failed = part;
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

bool MakePrivateFoldersAbove(const std::string& path, std::string& failed) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    return MakePrivateFolders(path.substr(0, last), failed);
}

}  // namespace base
