/*
 * Resolves the -p names "serial:" and "location:" to the one scanned port whose field matches, and
 * passes any other name through as the device. On failure, the error lists candidates using the
 * same headline as the ports listing. FindPort maps a device name, a by-id or by-path name, or any
 * link to it back to its port details.
 */
#include "cli/ports/PortSelection.h"

#include <filesystem>
#include <system_error>

#include "cli/ports/PortListing.h"

namespace cli {

namespace {

struct Selector {
    const char* prefix;
    std::string PortDetails::*member;
};
const Selector kSelectors[] = {
    {"serial:", &PortDetails::serial},
    {"location:", &PortDetails::location},
};

std::string Candidates(const std::vector<const PortDetails*>& ports) {
    if (ports.empty()) return " (no serial ports found)";
    std::string text;
    for (const PortDetails* port : ports) text += "\n  " + PortHeadline(*port);
    return text;
}

const Selector* SelectorOf(const std::string& name) {
    for (const Selector& selector : kSelectors) {
        // rfind at position 0 is a prefix test.
        if (name.rfind(selector.prefix, 0) == 0) return &selector;
    }
    return nullptr;
}

}  // namespace

bool SelectPortAmong(const std::string& name, const std::vector<PortDetails>& ports,
                     std::string& device, std::string& error) {
    const Selector* selector = SelectorOf(name);
    if (!selector) {
        device = name;
        return true;
    }
    // For example "serial:0001" gives "0001".
    const std::string wanted = name.substr(std::string(selector->prefix).size());
    std::vector<const PortDetails*> matches;
    std::vector<const PortDetails*> all;
    for (const PortDetails& port : ports) {
        all.push_back(&port);
        // An empty value matches no port, so a bare "serial:" fails and lists every port.
        if (!wanted.empty() && port.*selector->member == wanted) matches.push_back(&port);
    }
    if (matches.size() == 1) {
        device = matches[0]->device;
        return true;
    }
    if (matches.empty()) {
        error = "-p " + name + ": no port matches; the ports are:" + Candidates(all);
    } else {
        error = "-p " + name +
                ": several ports match; tell them apart with location:" + Candidates(matches);
    }
    return false;
}

bool SelectPort(const std::string& name, std::string& device, std::string& error) {
    // Ports are scanned only when a selector needs them.
    if (!SelectorOf(name)) {
        device = name;
        return true;
    }
    return SelectPortAmong(name, ScanSerialPorts(), device, error);
}

const PortDetails* FindPort(const std::string& name, const std::vector<PortDetails>& ports) {
    std::error_code failed;
    // Resolved before the loop, but used only if no exact name matches. A failure, such as a path
    // that does not exist, rules out the link comparison.
    const std::filesystem::path target = std::filesystem::canonical(name, failed);
    for (const PortDetails& port : ports) {
        if (name == port.device || name == port.byId || name == port.byPath) return &port;
    }
    if (failed) return nullptr;
    for (const PortDetails& port : ports) {
        std::error_code ignored;
        // Compares by file identity, so a link with any name leads to its port; errors on a single
        // port are ignored.
        if (std::filesystem::equivalent(target, port.device, ignored)) return &port;
    }
    return nullptr;
}

}  // namespace cli
