#include "cli/tasks/AdapterTasks.h"

namespace cli {

AdapterTask MakeWriteTask(const jobs::WriteRequest& request) {
    return [request](connection::AdapterConnection& connection, PortOutput& output,
                     jobs::AdapterResult& result) {
        jobs::RunWrite(request, connection.Session(), output, result);
    };
}

}  // namespace cli
