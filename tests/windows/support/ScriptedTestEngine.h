#pragma once

// The stand-in for TestEngine.dll that the dialog tests link: a key store,
// failure injection per operation and key, and one log of every call and of
// every message box (so tests can assert the order of both).
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/TestEngine.h"

namespace scripted {

enum class Op { Open, Close, Read, Size, Write, Clear, ReadBdAddr, ColdReset, MessageBox };

const char* OpName(Op op);

struct Event {
    Op op;
    uint32_t handle = 0;
    uint16_t key = 0;
    uint16_t store = 0;
    uint16_t length = 0;          // array length for Read, word count for Write
    std::vector<uint16_t> words;  // Write: the words passed
    std::string text;             // Open: port name; MessageBox: text
    std::string caption;          // MessageBox: caption
    int32_t status = 0;           // what the call returned (handle for Open)
};

std::string Describe(const Event& event);

constexpr int kAnyKey = -1;

class Engine {
public:
    static Engine& Instance();

    // Empties the store, the log and every injected failure; handles restart at 1.
    void Reset();

    // Store.
    std::map<uint16_t, std::vector<uint16_t>> keys;
    bool bdAddrOk = true;
    uint32_t lap = 0x12A1B2;
    uint8_t uap = 0x5B;
    uint16_t nap = 0x0002;
    bool openSucceeds = true;
    int32_t coldResetStatus = TE_STATUS_OK;

    // The next `times` calls of op on key (kAnyKey: any key) return status
    // and change nothing; times < 0 means every call from now on.
    void Fail(Op op, int key = kAnyKey, int times = -1, int32_t status = 0);
    // Reports this length from successful reads of key, whatever was copied,
    // as a misbehaving library might.
    void ReportLength(uint16_t key, uint16_t length) { reportedLength_[key] = length; }

    // Called after each event is logged; tests use it to look at the form
    // while a command runs.
    std::function<void(const Event&)> onEvent;

    const std::vector<Event>& Log() const { return log_; }
    std::vector<Event> LogOf(Op op) const;
    void ClearLog() { log_.clear(); }
    uint32_t OpenSessions() const { return static_cast<uint32_t>(open_.size()); }

    // Used by the C entry points and the message-box watcher.
    int32_t Record(Event event);
    bool ShouldFail(Op op, uint16_t key, int32_t* status);
    bool IsOpen(uint32_t handle) const;
    uint32_t NewHandle() { return nextHandle_++; }
    void MarkOpen(uint32_t handle, bool open);
    bool ReportedLength(uint16_t key, uint16_t* length) const;

private:
    struct Failure {
        Op op;
        int key;
        int times;
        int32_t status;
    };
    std::vector<Failure> failures_;
    std::map<uint16_t, uint16_t> reportedLength_;
    std::vector<Event> log_;
    std::vector<uint32_t> open_;
    uint32_t nextHandle_ = 1;
};

}  // namespace scripted
