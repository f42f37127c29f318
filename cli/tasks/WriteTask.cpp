#include "cli/tasks/AdapterTasks.h"

namespace cli {

AdapterTask MakeWriteTask(const jobs::WriteRequest& request) {
    return [request](connection::AdapterConnection& connection, PortOutput& output,
                     jobs::AdapterResult& result) {
        jobs::WriteRequest run = request;
        run.dataBaudChanged = [&output](unsigned long baud) {
            const std::string speed = std::to_string(baud);
            output.Line("note: the adapter's data mode now listens at " + speed +
                        " bit/s; the next call needs --data-baud " + speed +
                        " (or --data-baud auto)");
        };
        const jobs::WriteOutcome outcome =
            jobs::RunWrite(run, connection.Session(), output, result);
        if (!outcome.ok && outcome.writeBegun) {
            output.Error("the old words are in " + outcome.backup +
                         "; to put them back: kestrune-cli -p " + result.port + " restore " +
                         outcome.backup);
        }
    };
}

}  // namespace cli
