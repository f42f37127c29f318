// The line's system part: where devices come and go, the wake-up, and the
// wait for either with a time-out. inotify, a pipe and poll() on Linux;
// the registry's COM ports, their device notification, an event and
// WaitForMultipleObjects on Windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/PortPresence.h"
#include "station/SlotWatch.h"

namespace station {

class LineWatch {
public:
    LineWatch();
    ~LineWatch();
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    // ports: the ports named; dirs: folders whose entries are slots (Linux
    // alone). On Windows, no port and no folder means every COM port but
    // the PC's own, which ownPort tells. False with the reason when the
    // wake-up cannot be made or the watch fails.
    bool Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
               const OwnPortTest& ownPort, std::string& error);
    // Every slot whose presence differs from what was last told.
    std::vector<SlotPresence> Changes();
    // What the watch left out, once each (a second path to a slot's device,
    // one of the PC's own ports).
    std::vector<std::string> TakeNotes();
    // Safe in a signal handler and from any thread: ends a Wait under way,
    // or the next one at once.
    void Wake();
    // Until the watch may have news, Wake() was called, or timeoutMs passed
    // (-1: no limit but the watch's own looking interval).
    void Wait(int timeoutMs);

private:
    struct System;
    std::unique_ptr<System> system_;
};

}  // namespace station
