/*
 * Collects trace lines in arrival order and turns scripted-engine events into the same text form.
 * Open, Close and cold reset get fixed formats, runs of key reads collapse into one line, and
 * other events use scripted::Describe. PreOpenCalls and Then build expected traces to compare with
 * Lines().
 */
#include "tests/windows/device/DeviceTrace.h"

using scripted::Event;
using scripted::Op;

void DeviceTrace::Add(const std::string& line) {
    lines_.push_back(line);
}

void DeviceTrace::AddEngineEvent(const Event& e) {
    switch (e.op) {
        // Example: words {1, 9600, 5000, 0}, text "COM1" and status 1 give "openTestEngine 1 COM1
        // 9600 5000 0 -> 1".
        case Op::Open:
            // words: transport, data rate, time-out, second time-out.
            Add("openTestEngine " + std::to_string(e.words[0]) + " " + e.text + " " +
                std::to_string(e.words[1]) + " " + std::to_string(e.words[2]) + " " +
                std::to_string(e.words[3]) + " -> " + std::to_string(e.status));
            break;
        case Op::Close:
            Add("closeTestEngine " + std::to_string(e.handle));
            break;
        case Op::ColdReset:
            Add("bccmdSetColdReset " + std::to_string(e.handle) + " " + std::to_string(e.length) +
                " -> " + std::to_string(e.status));
            break;
        case Op::Read:
        case Op::Size:
        case Op::ReadBdAddr:
            // Any mix of Read, Size and ReadBdAddr adds a line only when the last line is not
            // already "key reads"; any other line in between starts a new one.
            if (lines_.empty() || lines_.back() != "key reads") Add("key reads");
            break;
        default:
            Add(scripted::Describe(e));
            break;
    }
}

void DeviceTrace::Clear() {
    lines_.clear();
}

std::vector<std::string> PreOpenCalls(const std::string& port) {
    return {
        "CreateFileA \\\\.\\" + port + " rw share=0 existing flags=0",
        "SetCommTimeouts 100 100 100 100 100",
        "SetupComm 8192 1024",
        "GetCommState",
        "SetCommState bits=8 parity=0 stop=0 rest=as-read",
        "WriteFile 41 54 2B 42 54 49 31 0D 00",
        "CloseHandle",
    };
}

// a is taken by copy, so the caller's constants stay intact and calls can nest.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
