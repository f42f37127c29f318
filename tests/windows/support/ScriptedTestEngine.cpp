/*
 * Stands in for the test-engine C API with an in-memory engine. Each extern "C" entry point builds
 * an Event, decides its status from the state of the singleton Engine, records the event, and
 * returns that status. Engine holds the key values, the open handles, the failures scripted
 * through Fail, and settings for opening, cold reset and the address read; Reset restores all of
 * these between tests. A call on a handle that openTestEngine did not return, or that has already
 * been closed, gets TE_STATUS_INVALID_HANDLE. OpName and Describe turn logged events into one-line
 * text.
 */
#include "tests/windows/support/ScriptedTestEngine.h"

#include <algorithm>
#include <sstream>

namespace scripted {

// An Op value outside the listed cases falls through to "?".
const char* OpName(Op op) {
    switch (op) {
        case Op::Open:
            return "open";
        case Op::Close:
            return "close";
        case Op::Read:
            return "psRead";
        case Op::Size:
            return "psSize";
        case Op::Write:
            return "psWrite";
        case Op::Clear:
            return "psClear";
        case Op::ReadBdAddr:
            return "psReadBdAddr";
        case Op::ColdReset:
            return "coldReset";
        case Op::MessageBox:
            return "message";
    }
    return "?";
}

// Example: a write of key 5, store 1, with words {1, 42} reads "psWrite key=5 store=1 len=2 [0x1
// 0x2a]". Only the words are printed in hex.
std::string Describe(const Event& e) {
    std::ostringstream out;
    out << OpName(e.op);
    switch (e.op) {
        case Op::Open:
            out << " " << e.text;
            break;
        case Op::MessageBox:
            out << " \"" << e.text << "\"";
            break;
        case Op::Read:
        case Op::Size:
        case Op::Clear:
            out << " key=" << e.key << " store=" << e.store;
            if (e.op == Op::Read) out << " array=" << e.length;
            break;
        case Op::Write:
            out << " key=" << e.key << " store=" << e.store << " len=" << e.length << " [";
            for (size_t i = 0; i < e.words.size(); ++i) {
                // std::dec is restored after each word, so the numbers printed later on the same
                // stream stay decimal.
                out << (i ? " " : "") << std::hex << "0x" << e.words[i] << std::dec;
            }
            out << "]";
            break;
        default:
            break;
    }
    return out.str();
}

Engine& Engine::Instance() {
    static Engine engine;
    return engine;
}

// Every field, the onEvent callback included, returns to its default, so a callback or failure
// left by one test cannot reach the next.
void Engine::Reset() {
    keys.clear();
    bdAddrOk = true;
    lap = 0x12A1B2;
    uap = 0x5B;
    nap = 0x0002;
    openSucceeds = true;
    coldResetStatus = TE_STATUS_OK;
    onEvent = nullptr;
    failures_.clear();
    reportedLength_.clear();
    log_.clear();
    open_.clear();
    // Handles start at 1, which leaves 0 to mean a failed open in openTestEngine.
    nextHandle_ = 1;
}

// times counts how many matching calls fail: a positive count is used up one call at a time, zero
// is skipped, and a negative count never runs out. kAnyKey matches every key.
void Engine::Fail(Op op, int key, int times, int32_t status) {
    failures_.push_back({op, key, times, status});
}

std::vector<Event> Engine::LogOf(Op op) const {
    std::vector<Event> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out),
                 [op](const Event& e) { return e.op == op; });
    return out;
}

// onEvent sees the logged copy after it is stored, and the event's own status is returned so each
// entry point can return Record's result directly.
int32_t Engine::Record(Event event) {
    log_.push_back(event);
    if (onEvent) onEvent(log_.back());
    return event.status;
}

// Entries are tried in the order Fail added them, and only the first live match is used.
bool Engine::ShouldFail(Op op, uint16_t key, int32_t* status) {
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->op != op || (it->key != kAnyKey && it->key != key) || it->times == 0) continue;
        *status = it->status;
        if (it->times > 0) --it->times;
        return true;
    }
    return false;
}

bool Engine::IsOpen(uint32_t handle) const {
    return std::find(open_.begin(), open_.end(), handle) != open_.end();
}

// Closing removes every copy of the handle, so a handle marked open twice is fully closed by one
// call.
void Engine::MarkOpen(uint32_t handle, bool open) {
    if (open) {
        open_.push_back(handle);
    } else {
        open_.erase(std::remove(open_.begin(), open_.end(), handle), open_.end());
    }
}

// A reported length set for a key replaces the real one; if none is set, *length is left
// untouched.
bool Engine::ReportedLength(uint16_t key, uint16_t* length) const {
    auto it = reportedLength_.find(key);
    if (it == reportedLength_.end()) return false;
    *length = it->second;
    return true;
}

}  // namespace scripted

using scripted::Engine;
using scripted::Event;
using scripted::Op;

namespace {

Event Make(Op op, uint32_t handle, uint16_t key = 0, uint16_t store = 0, uint16_t length = 0) {
    Event e;
    e.op = op;
    e.handle = handle;
    e.key = key;
    e.store = store;
    e.length = length;
    return e;
}

constexpr int32_t kNoValue = TE_STATUS_CHIP_BASE + 3;

}  // namespace

extern "C" {

// The return value is the new handle, or 0 if openSucceeds is false or a scripted Open failure
// applies. The event stores that handle as its status. The four numbers are cast to 16 bits, so a
// data rate above 65535 is logged truncated.
uint32_t openTestEngine(int32_t transport, const char* portName, int32_t dataRate,
                        int32_t timeoutMs, int32_t secondTimeout) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Open, 0);
    e.text = portName ? portName : "";
    e.words = {static_cast<uint16_t>(transport), static_cast<uint16_t>(dataRate),
               static_cast<uint16_t>(timeoutMs), static_cast<uint16_t>(secondTimeout)};
    int32_t status = 0;
    uint32_t handle = 0;
    if (engine.openSucceeds && !engine.ShouldFail(Op::Open, 0, &status)) {
        handle = engine.NewHandle();
        engine.MarkOpen(handle, true);
    }
    e.status = static_cast<int32_t>(handle);
    engine.Record(e);
    return handle;
}

int32_t closeTestEngine(uint32_t handle) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Close, handle);
    // The status is computed before the handle is unmarked, so closing the same handle twice gives
    // OK the first time and TE_STATUS_INVALID_HANDLE the second.
    e.status = engine.IsOpen(handle) ? TE_STATUS_OK : TE_STATUS_INVALID_HANDLE;
    engine.MarkOpen(handle, false);
    return engine.Record(e);
}

int32_t psRead(uint32_t handle, uint16_t key, uint16_t stores, uint16_t arrayLength,
               uint16_t* words, uint16_t* length) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Read, handle, key, stores, arrayLength);
    int32_t status = 0;
    if (!engine.IsOpen(handle)) {
        e.status = TE_STATUS_INVALID_HANDLE;
    } else if (engine.ShouldFail(Op::Read, key, &status)) {
        e.status = status;
    } else if (engine.keys.count(key) == 0) {
        e.status = kNoValue;
    } else {
        const std::vector<uint16_t>& value = engine.keys[key];
        // The caller's words array must have room for arrayLength values. Example: a stored value
        // of 5 words with arrayLength 3 copies 3 and reports 3, unless ReportedLength changes
        // *length afterwards.
        size_t n = std::min<size_t>(value.size(), arrayLength);
        std::copy(value.begin(), value.begin() + n, words);
        *length = static_cast<uint16_t>(n);
        engine.ReportedLength(key, length);
        e.status = TE_STATUS_OK;
    }
    return engine.Record(e);
}

int32_t psSize(uint32_t handle, uint16_t key, uint16_t stores, uint16_t* length) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Size, handle, key, stores);
    int32_t status = 0;
    if (!engine.IsOpen(handle)) {
        e.status = TE_STATUS_INVALID_HANDLE;
    } else if (engine.ShouldFail(Op::Size, key, &status)) {
        e.status = status;
    } else if (engine.keys.count(key) == 0) {
        e.status = kNoValue;
    } else {
        *length = static_cast<uint16_t>(engine.keys[key].size());
        e.status = TE_STATUS_OK;
    }
    return engine.Record(e);
}

int32_t psWrite(uint32_t handle, uint16_t key, uint16_t stores, uint16_t length,
                const uint16_t* words) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Write, handle, key, stores, length);
    // The words are logged even when the write is refused, so a test can still see what was
    // attempted.
    e.words.assign(words, words + length);
    int32_t status = 0;
    if (!engine.IsOpen(handle)) {
        e.status = TE_STATUS_INVALID_HANDLE;
    } else if (engine.ShouldFail(Op::Write, key, &status)) {
        e.status = status;
    } else {
        // A write replaces the whole stored value, whatever its earlier length.
        engine.keys[key] = e.words;
        e.status = TE_STATUS_OK;
    }
    return engine.Record(e);
}

int32_t psClear(uint32_t handle, uint16_t key, uint16_t stores) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::Clear, handle, key, stores);
    int32_t status = 0;
    if (!engine.IsOpen(handle)) {
        e.status = TE_STATUS_INVALID_HANDLE;
    } else if (engine.ShouldFail(Op::Clear, key, &status)) {
        e.status = status;
    } else {
        // Clearing a key that is not present still reports OK.
        engine.keys.erase(key);
        e.status = TE_STATUS_OK;
    }
    return engine.Record(e);
}

int32_t psReadBdAddr(uint32_t handle, uint32_t* lap, uint8_t* uap, uint16_t* nap) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::ReadBdAddr, handle);
    int32_t status = 0;
    if (!engine.IsOpen(handle)) {
        e.status = TE_STATUS_INVALID_HANDLE;
    } else if (!engine.bdAddrOk || engine.ShouldFail(Op::ReadBdAddr, 0, &status)) {
        e.status = status;
    } else {
        *lap = engine.lap;
        *uap = engine.uap;
        *nap = engine.nap;
        e.status = TE_STATUS_OK;
    }
    return engine.Record(e);
}

int32_t bccmdSetColdReset(uint32_t handle, int32_t unused) {
    Engine& engine = Engine::Instance();
    Event e = Make(Op::ColdReset, handle, 0, 0, static_cast<uint16_t>(unused));
    // The status comes from coldResetStatus, and the handle must be open; the length field logs
    // the second argument.
    e.status = engine.IsOpen(handle) ? engine.coldResetStatus : TE_STATUS_INVALID_HANDLE;
    return engine.Record(e);
}

}  // extern "C"
