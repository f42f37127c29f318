#include "cli/console/Utf8Console.h"

#include <windows.h>

#include <iostream>
#include <streambuf>

namespace cli {
namespace {

// The bytes of each write to a console handle in one call: the C runtime
// would hand them over one at a time (a UTF-8 character split is shown as
// three wrong ones) or turn each into a character of its own locale.
class ConsoleBytes : public std::streambuf {
public:
    explicit ConsoleBytes(HANDLE handle) : handle_(handle) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return Write(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        return Write(bytes, count) ? count : 0;
    }

private:
    bool Write(const char* bytes, std::streamsize count) {
        while (count > 0) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr) ||
                written == 0) {
                return false;
            }
            bytes += written;
            count -= written;
        }
        return true;
    }

    HANDLE handle_;
};

struct Redirect {
    std::ostream& stream;
    ConsoleBytes bytes;
    std::streambuf* before;
};

}  // namespace

struct Utf8Console::System {
    UINT previousCodePage = 0;  // 0: untouched
    std::unique_ptr<Redirect> out;
    std::unique_ptr<Redirect> err;
};

namespace {

// Files and pipes keep the stream as it is, with its CR LF.
std::unique_ptr<Redirect> ToConsole(std::ostream& stream, DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    stream.flush();
    auto redirect = std::unique_ptr<Redirect>(new Redirect{stream, ConsoleBytes(handle), nullptr});
    redirect->before = stream.rdbuf(&redirect->bytes);
    return redirect;
}

}  // namespace

Utf8Console::Utf8Console() : system_(std::make_unique<System>()) {
    system_->previousCodePage = GetConsoleOutputCP();
    if (!system_->previousCodePage || !SetConsoleOutputCP(CP_UTF8)) {
        system_->previousCodePage = 0;
        return;
    }
    system_->out = ToConsole(std::cout, STD_OUTPUT_HANDLE);
    system_->err = ToConsole(std::cerr, STD_ERROR_HANDLE);
}

Utf8Console::~Utf8Console() {
    for (Redirect* redirect : {system_->out.get(), system_->err.get()}) {
        if (redirect) redirect->stream.rdbuf(redirect->before);
    }
    if (system_->previousCodePage) SetConsoleOutputCP(system_->previousCodePage);
}

}  // namespace cli
