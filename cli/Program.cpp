#include "cli/Program.h"

#include "cli/console/Console.h"

namespace cli {

ExitStatus RunProgram(const Invocation& invocation, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal) {
    Console console(invocation.options.output, out, err, terminal);
    const CommandContext context{invocation.options,       in, out, err, terminal, console,
                                 invocation.ledgerVariable};
    return invocation.command->Run(context);
}

}  // namespace cli
