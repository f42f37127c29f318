// One adapter's session: the switch into the chip's link (at the data baud
// given, or each of the list's in turn), then the session at the link baud.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

#include "connection/AdapterOutput.h"
#include "connection/LinkOptions.h"
#include "connection/TracingChannel.h"
#include "serial/SerialPort.h"
#include "testengine/SerialChannel.h"
#include "testengine/Session.h"

namespace connection {

class AdapterConnection {
public:
    AdapterConnection() = default;
    // The chip's last answer is acknowledged before the port closes.
    ~AdapterConnection();
    AdapterConnection(const AdapterConnection&) = delete;
    AdapterConnection& operator=(const AdapterConnection&) = delete;

    // False with the reason in error. With -v the frames go to output.
    bool Open(const std::string& port, const LinkOptions& options, AdapterOutput& output,
              std::string& error);
    testengine::Session& Session() { return *session_; }
    // The data baud that brought the link up; nothing with --no-switch or
    // when the adapter was already in configuration mode.
    std::optional<uint32_t> DataBaud() const { return dataBaud_; }
    // --data-baud auto found the chip's link up before any switch.
    bool WasInConfigurationMode() const { return wasInConfigurationMode_; }

private:
    enum class LinkResult { Up, NoAnswer, PortFailed };
    // Opens the port for the link and runs link establishment.
    LinkResult Link(const std::string& port, const LinkOptions& options, uint32_t timeoutMs,
                    AdapterOutput& output, std::string& error);

    serial::SerialPort port_;
    std::unique_ptr<testengine::SerialChannel> serialChannel_;
    std::unique_ptr<TracingChannel> tracingChannel_;
    testengine::SteadyClock clock_;
    std::unique_ptr<testengine::Session> session_;
    std::optional<uint32_t> dataBaud_;
    bool wasInConfigurationMode_ = false;
    // Only the first open of a port waits for it to be ready.
    uint32_t readyWaitMs_ = 0;
};

// A chip status of the library's operations as words for messages.
std::string StatusText(int32_t status);

}  // namespace connection
