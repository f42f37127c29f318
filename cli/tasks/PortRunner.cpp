/*
 * Runs one adapter task on each of a list of ports and collects a PortResult per port. RunOnPorts
 * copies the shared record into every result, then calls RunOne for each port: on the calling
 * thread when there is one port, or on a thread per port otherwise. RunOne opens the connection,
 * notes how the link came up, runs the task, and then stamps the outcome, duration and time. Each
 * thread writes only its own result and console port, and all are joined before EndPorts.
 */
#include "cli/tasks/PortRunner.h"

#include <chrono>
#include <exception>
#include <thread>

#include "base/UtcTime.h"

namespace cli {

namespace {

void RunOne(const std::string& port, const connection::LinkOptions& link, PortOutput& output,
            const AdapterTask& task, PortResult& result) {
    auto start = std::chrono::steady_clock::now();
    station::AdapterRecord& record = result.record;
    record.port = port;
    // Starts as Failed, so only a task that calls Succeed leaves the port Ok.
    record.outcome = station::Outcome::Failed;
    try {
        connection::AdapterConnection connection;
        std::string error;
        if (connection.Open(port, link, output, error)) {
            // An adapter already in configuration mode needed no baud switch, so data-baud is
            // recorded as null.
            if (connection.WasInConfigurationMode()) {
                output.Line("data baud: not needed, the adapter was already in configuration mode");
                result.data["data-baud"] = nullptr;
                result.data["was-in-configuration-mode"] = true;
            } else if (connection.DataBaud() && !link.dataBaud) {
                output.Line("data baud: " + std::to_string(*connection.DataBaud()) +
                            " (the link came up after the switch at this speed)");
                result.data["data-baud"] = *connection.DataBaud();
            }
            task(connection, output, result);
        } else {
            record.message = error;
            output.Error(error);
        }
    } catch (const std::exception& e) {
        // Never lets one adapter take the others down.
        record.outcome = station::Outcome::Failed;
        record.message = std::string("internal error: ") + e.what();
        output.Error(record.message);
    }
    output.Progress(result.Ok() ? connection::WorkStage::Done : connection::WorkStage::Failed);
    // The duration covers opening, the task and any error handling, measured on the steady clock.
    // The time stamp is taken at the end.
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.time = base::UtcNow().iso;
}

}  // namespace

std::vector<PortResult> RunOnPorts(const std::vector<std::string>& ports,
                                   const connection::LinkOptions& link, Console& console,
                                   const station::AdapterRecord& common, const AdapterTask& task) {
    std::vector<PortResult> results(ports.size());
    for (PortResult& result : results) result.record = common;
    console.BeginPorts(ports);
    // A single port runs without a thread.
    if (ports.size() == 1) {
        RunOne(ports[0], link, console.Port(0), task, results[0]);
    } else {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < ports.size(); ++i) {
            threads.emplace_back(
                [&, i] { RunOne(ports[i], link, console.Port(i), task, results[i]); });
        }
        // All threads are joined before EndPorts and before returning, because each lambda
        // captures the ports, results and console by reference.
        for (std::thread& thread : threads) thread.join();
    }
    console.EndPorts();
    return results;
}

}  // namespace cli
