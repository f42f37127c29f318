// The eight exported operations over sessions on serial ports.
#include <memory>
#include <mutex>

#include "device/TestEngine.h"
#include "serial/SerialPort.h"
#include "testengine/HandleTable.h"
#include "testengine/SerialChannel.h"
#include "testengine/Session.h"
#include "testengine/SessionService.h"

namespace {

constexpr int32_t kTransportSerialLink = 1;

struct PortSession {
    PortSession(uint32_t timeoutMs, uint32_t dataRate)
        : session(channel, clock, timeoutMs, testengine::SessionLineTiming(dataRate, true)) {}
    ~PortSession() {
        service.Stop();
        // The last answer is acknowledged before the port closes.
        session.SendOwedAck();
    }
    serial::SerialPort port;
    testengine::SerialChannel channel{port};
    testengine::SteadyClock clock;
    testengine::Session session;
    testengine::SessionService service{session};
};

// The library's one registry of open sessions. Calls are serialised, so a
// close can never pull a session from under a running operation.
struct Registry {
    std::mutex mutex;
    testengine::HandleTable<PortSession> sessions;
};

// Never destroyed: at process exit no session thread is joined from
// inside the library's unloading.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Runs op on the session of handle; an unknown handle touches no port.
// Nothing may escape through the C interface.
template <class Op>
int32_t WithSession(uint32_t handle, Op op) {
    try {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        PortSession* open = registry.sessions.Find(handle);
        if (!open) return TE_STATUS_INVALID_HANDLE;
        return open->service.Call(op);
    } catch (...) {
        return TE_STATUS_PORT_ERROR;
    }
}

}  // namespace

extern "C" {

uint32_t openTestEngine(int32_t transport, const char* portName, int32_t dataRate,
                        int32_t timeoutMs, int32_t /*secondTimeout*/) {
    if (transport != kTransportSerialLink || !portName || dataRate <= 0 || timeoutMs <= 0) {
        return 0;
    }
    try {
        auto open = std::make_unique<PortSession>(static_cast<uint32_t>(timeoutMs),
                                                  static_cast<uint32_t>(dataRate));
        if (!open->port.Open(portName, static_cast<uint32_t>(dataRate))) return 0;
        if (open->service.Call([](testengine::Session& session) { return session.Open(); }) !=
            TE_STATUS_OK) {
            return 0;
        }
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        return registry.sessions.Add(std::move(open));
    } catch (...) {
        return 0;
    }
}

int32_t closeTestEngine(uint32_t handle) {
    try {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        return registry.sessions.Remove(handle) ? TE_STATUS_OK : TE_STATUS_INVALID_HANDLE;
    } catch (...) {
        return TE_STATUS_PORT_ERROR;
    }
}

int32_t psRead(uint32_t handle, uint16_t key, uint16_t stores, uint16_t arrayLength,
               uint16_t* words, uint16_t* length) {
    return WithSession(handle, [&](testengine::Session& session) {
        return session.ReadKey(key, stores, arrayLength, words, length);
    });
}

int32_t psSize(uint32_t handle, uint16_t key, uint16_t stores, uint16_t* length) {
    return WithSession(
        handle, [&](testengine::Session& session) { return session.KeySize(key, stores, length); });
}

int32_t psWrite(uint32_t handle, uint16_t key, uint16_t stores, uint16_t length,
                const uint16_t* words) {
    return WithSession(handle, [&](testengine::Session& session) {
        return session.WriteKey(key, stores, length, words);
    });
}

int32_t psClear(uint32_t handle, uint16_t key, uint16_t stores) {
    return WithSession(handle,
                       [&](testengine::Session& session) { return session.ClearKey(key, stores); });
}

int32_t psReadBdAddr(uint32_t handle, uint32_t* lap, uint8_t* uap, uint16_t* nap) {
    return WithSession(
        handle, [&](testengine::Session& session) { return session.ReadBdAddr(lap, uap, nap); });
}

int32_t bccmdSetColdReset(uint32_t handle, int32_t /*unused*/) {
    return WithSession(handle, [&](testengine::Session& session) { return session.ColdReset(); });
}

}  // extern "C"
