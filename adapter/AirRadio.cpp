/*
 * Simulates the adapter's radio with Unix seqpacket sockets in one directory. Each adapter listens
 * at a socket named after its own address, and a calling master connects to the peer's name, sends
 * a hello and waits for "ok" or a "no: reason" text. Step runs each loop: it handles reboots and
 * boots, expires deadlines, accepts pages whose delay has passed, forwards the machine's air bytes
 * and starts calls. AddPollFds and Serve must see the same list, in the order listen, call,
 * connection, then callers. One connection, one outgoing call, up to kMaxCallers callers awaiting
 * a hello, and delayed pages are held; a closed descriptor is -1.
 */
#include "adapter/AirRadio.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace adapter {
namespace {

constexpr link::TimeMs kCallIntervalMs = 500;
constexpr link::TimeMs kHelloLimitMs = 1000;
// A slave may page for seconds before it answers; one that says nothing
// for this long is hung.
constexpr link::TimeMs kAnswerLimitMs = 30000;
constexpr size_t kMaxCallers = 4;
constexpr size_t kPacketBytes = 1024;
const char kAccept[] = "ok";

// Returns -1 so that a caller can write fd = Close(fd).
int Close(int fd) {
    if (fd >= 0) ::close(fd);
    return -1;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path; otherwise the caller gives up silently.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Only this user's processes take part: anyone else may have planted a
// socket in a shared directory, or call ours.
bool SameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

// One recv reads one packet of up to kPacketBytes; on a seqpacket socket, any excess is discarded.
// An error or hang-up (n <= 0) gives an empty packet.
std::vector<uint8_t> ReadPacket(int fd, ssize_t& n) {
    std::vector<uint8_t> packet(kPacketBytes);
    n = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT);
    packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return packet;
}

bool SendPacket(int fd, const uint8_t* data, size_t size) {
    // Only a complete send counts. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool SendText(int fd, const std::string& text) {
    return SendPacket(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

std::unique_ptr<AirRadio> AirRadio::Open(const std::string& dir, const AirFaults& faults,
                                         Trace& trace, std::string& error) {
    // An existing directory is used as it is, without changing its mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "--air: cannot create " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    // The O_PATH descriptor is kept for PathOf and unlinkat.
    const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "--air: cannot open the directory " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<AirRadio>(new AirRadio(fd, faults, trace));
}

AirRadio::~AirRadio() {
    Unpublish();
    for (Caller& caller : callers_) Close(caller.fd);
    DropPages();
    Close(call_.fd);
    Close(connectionFd_);
    Close(dirFd_);
}

// Socket paths are short whatever the directory's length: through the
// directory's descriptor.
std::string AirRadio::PathOf(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name;
}

void AirRadio::Step(AdapterMachine& machine, const PsStores& stores, link::TimeMs now) {
    // The radio runs whatever the UART's mode; a reboot takes it down.
    const bool running = !machine.Rebooting();
    running_ = running;
    // A reboot drops the connection, the outgoing call and any delayed pages.
    if (!running && (connectionFd_ >= 0 || call_.fd >= 0)) Disconnect(now, "rebooting");
    if (!running) DropPages();
    // The profile is reread only once a new boot has finished, and the socket is republished under
    // the address then stored.
    if (machine.Boots() != boots_ && !machine.Rebooting()) {
        boots_ = machine.Boots();
        if (connectionFd_ >= 0) Disconnect(now, "rebooted");
        profile_ = ReadAirProfile(stores);
        Boot(now);
    }
    // Callers that sent no hello before their deadline are closed without a word.
    for (auto it = callers_.begin(); it != callers_.end();) {
        if (now >= it->deadline) {
            Close(it->fd);
            it = callers_.erase(it);
        } else {
            ++it;
        }
    }
    if (call_.fd >= 0 && now >= call_.deadline) EndCall(now, "no answer");
    // Each page is erased before Accept, so the iterator stays valid.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (now < it->answerAt) {
            ++it;
            continue;
        }
        Page page = *it;
        it = pages_.erase(it);
        Accept(page, machine, now);
    }

    // Air bytes are taken even with no connection, so they never pile up; with no connection they
    // are discarded.
    std::vector<uint8_t> bytes = machine.TakeAirBytes();
    if (connectionFd_ >= 0) {
        damage_.Pass(bytes);
        // Chunks of kPacketBytes match the buffer of ReadPacket, so the peer reads each packet
        // whole.
        for (size_t at = 0; at < bytes.size(); at += kPacketBytes) {
            const size_t size = std::min(kPacketBytes, bytes.size() - at);
            if (!SendPacket(connectionFd_, bytes.data() + at, size)) {
                trace_.Note(now, "air: " + std::to_string(size) +
                                     " bytes lost, the peer is not taking them");
            }
        }
    }
    // Because Boot sets nextCall_ to now, a calling master calls in the same Step that booted it.
    if (running && Calls() && connectionFd_ < 0 && call_.fd < 0 && now >= nextCall_) {
        Call(now);
    }
}

void AirRadio::Boot(link::TimeMs now) {
    // A dead radio takes its socket down and never publishes one.
    if (faults_.dead) {
        Unpublish();
        trace_.Note(now, "air: the radio is dead: off the air");
        return;
    }
    Publish(now);
    std::string role = profile_.master ? "master" : profile_.slave ? "slave" : "no role";
    if (profile_.Calls()) role += ", calling " + FormatAirAddress(profile_.peer);
    if (profile_.slave && profile_.discoverable) role += ", discoverable";
    trace_.Note(now, "air: " + role);
    lastCallNote_.clear();
    nextCall_ = now;
}

void AirRadio::Publish(link::TimeMs now) {
    Unpublish();
    if (!profile_.address) {
        trace_.Note(now, "air: the chip has no address key: off the air");
        return;
    }
    const std::string name = AirFileName(*profile_.address) + ".sock";
    sockaddr_un address;
    if (!FillAddress(PathOf(name), address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        trace_.Note(now, std::string("air: no socket: ") + std::strerror(errno));
        return;
    }
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The name is taken. A probe connect tells a live adapter from a stale socket file, which is
    // unlinked and bound again.
    if (!bound && errno == EADDRINUSE) {
        // Left by an adapter that was killed, unless one still answers there.
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address),
                                                  sizeof address) == 0;
        Close(probe);
        if (live) {
            trace_.Note(now, "air: another adapter has the address " +
                                 FormatAirAddress(*profile_.address) + ": off the air");
            Close(fd);
            return;
        }
        ::unlinkat(dirFd_, name.c_str(), 0);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The listen backlog matches kMaxCallers.
    if (!bound || ::listen(fd, static_cast<int>(kMaxCallers)) != 0) {
        trace_.Note(now, std::string("air: cannot listen: ") + std::strerror(errno));
        Close(fd);
        return;
    }
    listenFd_ = fd;
    listenName_ = name;
}

void AirRadio::Unpublish() {
    if (listenFd_ < 0) return;
    listenFd_ = Close(listenFd_);
    ::unlinkat(dirFd_, listenName_.c_str(), 0);
    listenName_.clear();
}

void AirRadio::Call(link::TimeMs now) {
    // Set first, so every outcome, including the early returns, waits one interval before the next
    // call.
    nextCall_ = now + kCallIntervalMs;
    const std::string peer = FormatAirAddress(profile_.peer);
    sockaddr_un address;
    if (!FillAddress(PathOf(AirFileName(profile_.peer) + ".sock"), address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close(fd);
        NoteCallOutcome(now, "air: calling " + peer + ": no such adapter on the air");
        return;
    }
    if (!SameUser(fd)) {
        Close(fd);
        NoteCallOutcome(now, "air: calling " + peer + ": another user's socket, not called");
        return;
    }
    const std::vector<uint8_t> hello =
        EncodeHello(profile_.address.value_or(AirAddress{}), profile_.pin);
    if (!SendPacket(fd, hello.data(), hello.size())) {
        Close(fd);
        NoteCallOutcome(now, "air: calling " + peer + ": the call failed");
        return;
    }
    call_ = Caller{fd, now + kAnswerLimitMs};
}

void AirRadio::NoteCallOutcome(link::TimeMs now, const std::string& note) {
    // Repeated identical outcomes, such as a missing peer every 500 ms, are traced once.
    if (note == lastCallNote_) return;
    lastCallNote_ = note;
    trace_.Note(now, note);
}

void AirRadio::EndCall(link::TimeMs now, const std::string& note) {
    call_.fd = Close(call_.fd);
    NoteCallOutcome(now, "air: calling " + FormatAirAddress(profile_.peer) + ": " + note);
    nextCall_ = now + kCallIntervalMs;
}

void AirRadio::AddPollFds(std::vector<pollfd>& fds) const {
    // Closed descriptors still get entries, as -1, which poll ignores, so Serve finds each socket
    // at a fixed offset from first.
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({call_.fd, POLLIN, 0});
    fds.push_back({connectionFd_, POLLIN, 0});
    for (const Caller& caller : callers_) fds.push_back({caller.fd, POLLIN, 0});
}

void AirRadio::Serve(const std::vector<pollfd>& fds, size_t first, AdapterMachine& machine,
                     link::TimeMs now) {
    // The callers as they were when the list was made.
    std::vector<Caller> callers = callers_;
    const bool listening = fds[first].fd >= 0 && fds[first].revents != 0;
    if (fds[first + 1].fd >= 0 && fds[first + 1].revents != 0 && call_.fd >= 0) HearAnswer(now);
    if (fds[first + 2].fd >= 0 && fds[first + 2].revents != 0 && connectionFd_ >= 0) {
        Receive(machine, now);
    }
    for (size_t i = 0; i < callers.size() && first + 3 + i < fds.size(); ++i) {
        if (fds[first + 3 + i].revents == 0) continue;
        auto it = std::find_if(callers_.begin(), callers_.end(),
                               [&](const Caller& c) { return c.fd == callers[i].fd; });
        if (it == callers_.end()) continue;
        Caller caller = *it;
        callers_.erase(it);
        Answer(caller, machine, now);
    }
    // Accepted after the caller loop, since a new caller has no poll entry yet. Another user's
    // socket, or a caller beyond kMaxCallers, is closed without an answer.
    if (listening && listenFd_ >= 0) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (!SameUser(fd) || callers_.size() >= kMaxCallers) {
                Close(fd);
            } else {
                callers_.push_back(Caller{fd, now + kHelloLimitMs});
            }
        }
    }
}

void AirRadio::Answer(Caller& caller, const AdapterMachine& machine, link::TimeMs now) {
    ssize_t n = 0;
    const std::vector<uint8_t> packet = ReadPacket(caller.fd, n);
    AirAddress master{};
    Value pin;
    // An empty read, an error or any packet that is not a hello ends the caller at once.
    if (n <= 0 || !DecodeHello(packet, master, pin)) {
        trace_.Note(now, "air: a caller sent no hello, hung up");
        Close(caller.fd);
        return;
    }
    Page page{caller.fd, now + faults_.pageMs, master, pin};
    // With no page delay the hello is accepted at once.
    if (faults_.pageMs > 0) {
        trace_.Note(now, "air: paged by " + FormatAirAddress(master) + ", answering in " +
                             std::to_string(faults_.pageMs) + " ms");
        pages_.push_back(page);
        return;
    }
    Accept(page, machine, now);
}

void AirRadio::Accept(Page& page, const AdapterMachine& machine, link::TimeMs now) {
    const std::string name = FormatAirAddress(page.master);
    const Value& pin = page.pin;
    Caller caller{page.fd, 0};
    std::optional<std::string> refusal;
    // Refusals in order: rebooting, already connected, then the profile's role, discoverability
    // and PIN.
    if (machine.Rebooting()) {
        refusal = "rebooting";
    } else if (connectionFd_ >= 0) {
        refusal = "already connected to " + peerName_;
    } else {
        refusal = RefusalOf(profile_, pin);
    }
    if (refusal) {
        trace_.Note(now, "air: refused " + name + ": " + *refusal);
        SendText(caller.fd, "no: " + *refusal);
        Close(caller.fd);
        return;
    }
    // A caller that cannot be told "ok" is dropped, and no connection is made.
    if (!SendText(caller.fd, kAccept)) {
        Close(caller.fd);
        return;
    }
    connectionFd_ = caller.fd;
    peerName_ = name;
    trace_.Note(now, "air: connected to " + name + " (master)");
}

void AirRadio::DropPages() {
    for (Page& page : pages_) Close(page.fd);
    pages_.clear();
}

void AirRadio::HearAnswer(link::TimeMs now) {
    ssize_t n = 0;
    const std::vector<uint8_t> packet = ReadPacket(call_.fd, n);
    // A spurious wakeup is ignored. Any other read error, like a hang-up, ends the call as "hung
    // up".
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    const std::string answer(packet.begin(), packet.end());
    // Anything but exactly "ok" is a refusal.
    if (answer != kAccept) {
        // The slave's reason, shown only as printable text.
        std::string reason = n > 0 ? answer : "hung up";
        for (char& c : reason) {
            if (c < 0x20 || c > 0x7E) c = '?';
        }
        EndCall(now, "refused (" + reason + ")");
        return;
    }
    // The call's socket becomes the connection, and call_ is marked free.
    connectionFd_ = call_.fd;
    call_.fd = -1;
    peerName_ = FormatAirAddress(profile_.peer);
    lastCallNote_.clear();
    trace_.Note(now, "air: connected to " + peerName_ + " (slave)");
}

void AirRadio::Receive(AdapterMachine& machine, link::TimeMs now) {
    ssize_t n = 0;
    const std::vector<uint8_t> packet = ReadPacket(connectionFd_, n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // End of stream or a read error ends the connection.
    if (n <= 0) {
        Disconnect(now, "the peer went away");
        return;
    }
    std::vector<uint8_t> bytes = packet;
    // Damage also applies here, on top of the damage the sender applied before sending.
    damage_.Pass(bytes);
    machine.ReceiveAir(bytes.data(), bytes.size(), now);
}

void AirRadio::Disconnect(link::TimeMs now, const std::string& why) {
    // A pending call is closed even when there is no connection to report.
    call_.fd = Close(call_.fd);
    if (connectionFd_ < 0) return;
    connectionFd_ = Close(connectionFd_);
    trace_.Note(now, "air: disconnected from " + peerName_ + ": " + why);
    peerName_.clear();
    lastCallNote_.clear();
    nextCall_ = now + kCallIntervalMs;
}

link::TimeMs AirRadio::NextDeadline() const {
    link::TimeMs next = link::kNever;
    // Only an idle running master waits for nextCall_. Other deadlines count whether or not the
    // machine is running.
    if (running_ && Calls() && connectionFd_ < 0 && call_.fd < 0) next = nextCall_;
    if (call_.fd >= 0) next = std::min(next, call_.deadline);
    for (const Page& page : pages_) next = std::min(next, page.answerAt);
    for (const Caller& caller : callers_) next = std::min(next, caller.deadline);
    return next;
}

}  // namespace adapter
