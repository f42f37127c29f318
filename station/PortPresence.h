// Which ports are there, from the system's list of them, as the changes
// that the line takes: a port that appears, one that goes. The list comes
// from elsewhere (the registry on Windows), so this is tested anywhere.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "station/SlotWatch.h"

namespace station {

// One entry of the system's list: the kernel's device name
// ("\Device\Serial0") and the port's name ("COM1").
struct ListedPort {
    std::string systemName;
    std::string port;
};

// Whether a listed port is one of the PC's own (on the board, or a card),
// where no adapter gets plugged in.
using OwnPortTest = std::function<bool(const ListedPort& listed)>;

// The serial driver of the PC's own ports names its devices \Device\SerialN;
// the drivers of USB adapters name theirs otherwise.
bool IsOwnPortName(const std::string& systemName);

class PortPresence {
public:
    // Only the ports named (compared without case, as Windows names them);
    // else every listed port but the PC's own, which ownPort tells (by the
    // system name when empty), asked once each time a port appears.
    explicit PortPresence(std::vector<std::string> only = {}, OwnPortTest ownPort = {});

    // The ports whose presence differs from what was last told; all the
    // named ones (present or not) the first time.
    std::vector<SlotPresence> Update(const std::vector<ListedPort>& listed);
    // Each port left out as the PC's own, once each time it appears.
    std::vector<std::string> TakeNotes();

private:
    bool Taken(const ListedPort& listed, const std::string& port);

    bool first_ = true;
    std::vector<std::string> only_;  // upper case
    OwnPortTest ownPort_;
    std::map<std::string, SlotPresence> known_;
    std::set<std::string> leftOut_;  // listed now, and the PC's own
    std::vector<std::string> notes_;
};

}  // namespace station
