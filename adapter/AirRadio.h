#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/AdapterMachine.h"
#include "adapter/AirDamage.h"
#include "adapter/AirFaults.h"
#include "adapter/AirProfile.h"
#include "adapter/PsStores.h"
#include "adapter/Trace.h"

namespace adapter {

// The adapter's radio for --air: adapters that share a directory reach
// each other there. Each one listens on a Unix-domain socket named after
// its address (DIR/0002-5B-12A1B2.sock); a master whose stored role, peer
// and reconnect flag say so calls its peer's socket, sends a hello with its
// address and PIN, and the slave accepts or refuses it. Only processes of
// this user are answered or called. Then each packet carries data-mode
// bytes (bytes that reach a side in link mode are lost). The stores are
// read after each boot, power-on or cold reset, as the chip does.
class AirRadio {
public:
    // The directory is created (mode 0700) when absent.
    static std::unique_ptr<AirRadio> Open(const std::string& dir, const AirFaults& faults,
                                          Trace& trace, std::string& error);
    ~AirRadio();
    AirRadio(const AirRadio&) = delete;
    AirRadio& operator=(const AirRadio&) = delete;

    // Each turn of the loop, after the machine's Poll: boots, calls, time
    // limits, and the host's data bytes to the peer.
    void Step(AdapterMachine& machine, const PsStores& stores, link::TimeMs now);
    // The sockets to wait on, appended to fds; Serve reads them back from first.
    void AddPollFds(std::vector<pollfd>& fds) const;
    void Serve(const std::vector<pollfd>& fds, size_t first, AdapterMachine& machine,
               link::TimeMs now);
    link::TimeMs NextDeadline() const;

private:
    struct Caller {
        int fd = -1;
        link::TimeMs deadline = 0;
    };

    // A hello heard, its answer held for the page time.
    struct Page {
        int fd = -1;
        link::TimeMs answerAt = 0;
        AirAddress master{};
        Value pin;
    };

    AirRadio(int dirFd, const AirFaults& faults, Trace& trace)
        : dirFd_(dirFd), faults_(faults), damage_(faults.damage, faults.seed), trace_(trace) {}
    std::string PathOf(const std::string& name) const;
    void Boot(link::TimeMs now);
    void Publish(link::TimeMs now);
    void Unpublish();
    void Call(link::TimeMs now);
    void Answer(Caller& caller, const AdapterMachine& machine, link::TimeMs now);
    void Accept(Page& page, const AdapterMachine& machine, link::TimeMs now);
    void DropPages();
    bool Calls() const { return !faults_.dead && profile_.Calls(); }
    void HearAnswer(link::TimeMs now);
    void Receive(AdapterMachine& machine, link::TimeMs now);
    void Disconnect(link::TimeMs now, const std::string& why);
    void EndCall(link::TimeMs now, const std::string& note);
    // A note for the master's repeated calls only when it says something new.
    void NoteCallOutcome(link::TimeMs now, const std::string& note);

    int dirFd_;
    AirFaults faults_;
    AirDamage damage_;
    Trace& trace_;
    unsigned boots_ = 0;
    bool running_ = false;
    AirProfile profile_;
    int listenFd_ = -1;
    std::string listenName_;
    std::vector<Caller> callers_;  // accepted, hello not yet heard
    std::vector<Page> pages_;
    Caller call_;  // our call, answer not yet heard
    link::TimeMs nextCall_ = 0;
    std::string lastCallNote_;
    int connectionFd_ = -1;
    std::string peerName_;
};

}  // namespace adapter
