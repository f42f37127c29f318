#include "station/SlotWatch.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station {

SlotWatch::~SlotWatch() {
    if (fd_ >= 0) close(fd_);
}

bool SlotWatch::Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
                      std::string& error) {
    ports_ = ports;
    dirs_ = dirs;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("cannot watch for devices: ") + strerror(errno);
        return false;
    }
    for (const std::string& dir : dirs_) {
        uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
        if (inotify_add_watch(fd_, dir.c_str(), mask) < 0) {
            error = "cannot watch " + dir + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

void SlotWatch::ScanDir(const std::string& dir, std::map<std::string, SlotPresence>& now) const {
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    while (dirent* entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
        now[name] = {name, path, true};
    }
    closedir(handle);
}

std::vector<SlotPresence> SlotWatch::Changes() {
    // The events only say that something changed; the directories' own
    // listing says what is there.
    char buffer[4096];
    while (fd_ >= 0 && read(fd_, buffer, sizeof buffer) > 0) {
    }
    std::map<std::string, SlotPresence> now;
    for (const std::string& dir : dirs_) ScanDir(dir, now);
    for (const std::string& port : ports_) {
        struct stat info;
        now[port] = {port, port, stat(port.c_str(), &info) == 0};
    }
    std::vector<SlotPresence> changes;
    for (auto& [slot, presence] : known_) {
        if (presence.present && !now.count(slot)) {
            presence.present = false;
            changes.push_back(presence);
        }
    }
    for (const auto& [slot, presence] : now) {
        auto known = known_.find(slot);
        if (known == known_.end() || known->second.present != presence.present) {
            known_[slot] = presence;
            changes.push_back(presence);
        }
    }
    return changes;
}

}  // namespace station
