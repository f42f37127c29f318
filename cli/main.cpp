// kestrune-cli: the adapter's configuration from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/Program.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "cli/console/Utf8Console.h"
#else
#include <unistd.h>
#endif

namespace {

// Progress lines move the cursor: only on a terminal that can.
bool TerminalOutput() {
#ifdef _WIN32
    if (!_isatty(_fileno(stdout))) return false;
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && term && std::strcmp(term, "dumb") != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Every command writes UTF-8: the help's dashes, device names, the board.
    cli::Utf8Console console;
#endif
    cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
    if (!parsed.invocation) return cli::ExitCode(parsed.exitStatus);
    return cli::ExitCode(
        cli::RunProgram(*parsed.invocation, std::cin, std::cout, std::cerr, TerminalOutput()));
}
