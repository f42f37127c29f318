// Windows: while it lives, the console shows the program's UTF-8 output as
// UTF-8, whatever its code page was; it gets that code page back at the end.
#pragma once

#include <memory>

namespace cli {

class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    struct System;
    std::unique_ptr<System> system_;
};

}  // namespace cli
