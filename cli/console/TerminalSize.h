// The width of the terminal that standard output is, and its changes:
// SIGWINCH on Linux, the console window's size on Windows.
#pragma once

#include <stddef.h>

#include <functional>
#include <memory>

namespace cli {

// Columns of standard output's terminal; 0 when it is none or cannot say.
size_t TerminalColumns();

// While it lives, the resize signal is held in the thread that made it and
// in every thread started from then on, so that it interrupts no system
// call of theirs and ResizeWatch alone takes it. Made before any thread.
// Nothing on Windows.
class HeldResizeSignal {
public:
    HeldResizeSignal();
    ~HeldResizeSignal();
    HeldResizeSignal(const HeldResizeSignal&) = delete;
    HeldResizeSignal& operator=(const HeldResizeSignal&) = delete;

private:
    struct System;
    std::unique_ptr<System> system_;
};

// Tells resized the width once it starts and after each change, from a
// thread of its own, until destroyed.
class ResizeWatch {
public:
    explicit ResizeWatch(std::function<void(size_t columns)> resized);
    ~ResizeWatch();
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

private:
    struct System;
    std::unique_ptr<System> system_;
};

}  // namespace cli
