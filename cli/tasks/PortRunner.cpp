#include "cli/tasks/PortRunner.h"

#include <chrono>
#include <exception>
#include <thread>

namespace cli {

namespace {

void RunOne(const std::string& port, const connection::LinkOptions& link, PortOutput& output,
            const AdapterTask& task, jobs::AdapterResult& result) {
    auto start = std::chrono::steady_clock::now();
    result.port = port;
    result.json["schema"] = jobs::kJsonSchema;
    result.json["port"] = port;
    try {
        connection::AdapterConnection connection;
        std::string error;
        if (connection.Open(port, link, output, error)) {
            if (connection.WasInConfigurationMode()) {
                output.Line("data baud: not needed, the adapter was already in configuration mode");
                result.json["data-baud"] = nullptr;
                result.json["was-in-configuration-mode"] = true;
            } else if (connection.DataBaud() && !link.dataBaud) {
                output.Line("data baud: " + std::to_string(*connection.DataBaud()) +
                            " (the link came up after the switch at this speed)");
                result.json["data-baud"] = *connection.DataBaud();
            }
            task(connection, output, result);
        } else {
            result.ok = false;
            result.message = error;
            output.Error(error);
        }
    } catch (const std::exception& e) {
        // Never lets one adapter take the others down.
        result.ok = false;
        result.message = std::string("internal error: ") + e.what();
        output.Error(result.message);
    }
    output.Progress(result.ok ? connection::WorkStage::Done : connection::WorkStage::Failed);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.json["result"] = result.ok ? "ok" : "failed";
    if (!result.ok && !result.message.empty()) result.json["message"] = result.message;
}

}  // namespace

std::vector<jobs::AdapterResult> RunOnPorts(const std::vector<std::string>& ports,
                                            const connection::LinkOptions& link, Console& console,
                                            const AdapterTask& task) {
    std::vector<jobs::AdapterResult> results(ports.size());
    console.BeginPorts(ports);
    if (ports.size() == 1) {
        RunOne(ports[0], link, console.Port(0), task, results[0]);
    } else {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < ports.size(); ++i) {
            threads.emplace_back(
                [&, i] { RunOne(ports[i], link, console.Port(i), task, results[i]); });
        }
        for (std::thread& thread : threads) thread.join();
    }
    console.EndPorts();
    return results;
}

}  // namespace cli
