/*
 * Tests cli::Console, which prints per-port lines, warnings, errors and progress to separate out
 * and err streams. BeginPorts names the ports, Port(i) returns the printer for one port, and
 * EndPorts closes the run. Without a terminal, each line is written at once with a port prefix. On
 * a terminal, lines are held back until the progress display ends and then come out in port order.
 * Quiet and JSON modes keep standard output empty, and a single port drops the prefix. LineCutter
 * is also tested on a line longer than it accepts.
 */
#include "cli/console/Console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/console/ScannerLines.h"

namespace {

struct Streams {
    std::ostringstream out;
    std::ostringstream err;
};

// Two ports: the first prints a line and an error, the second a line and a
// warning, in the order second, first.
void PrintOnTwoPorts(cli::Console& console) {
    console.BeginPorts({"COM3", "COM10"});
    console.Port(1).Line("b line");
    console.Port(1).Warning("b warns");
    console.Port(0).Progress("writing", 1, 2);
    console.Port(0).Line("a line");
    console.Port(0).Error("a failed");
    console.EndPorts();
}

TEST(Console, SeveralPortsWithoutTerminalPrefixEveryLineAsItComes) {
    Streams run;
    cli::Console console({}, run.out, run.err, false);
    PrintOnTwoPorts(console);
    // Progress is not printed at all when the output is not a terminal, and stdout and stderr keep
    // the order in which calls were made.
    EXPECT_EQ(run.out.str(), "COM10: b line\nCOM3: a line\n");
    EXPECT_EQ(run.err.str(), "COM10: warning: b warns\nCOM3: error: a failed\n");
}

TEST(Console, OnATerminalLinesWaitForTheProgressToEndAndComeInPortOrder) {
    Streams run;
    cli::Console console({}, run.out, run.err, true);
    PrintOnTwoPorts(console);
    std::string out = run.out.str();
    // The progress line pads the port name and shows the count as done/total keys.
    size_t progress = out.find("COM3   writing  1/2 keys");
    ASSERT_NE(progress, std::string::npos) << out;
    size_t first = out.find("COM3: a line\n");
    size_t second = out.find("COM10: b line\n");
    EXPECT_LT(progress, first);
    EXPECT_LT(first, second);
    // On a terminal, stderr is also sorted into port order: COM3's error before COM10's warning.
    EXPECT_EQ(run.err.str(), "COM3: error: a failed\nCOM10: warning: b warns\n");
}

TEST(Console, QuietAndJsonKeepStandardOutputClean) {
    const struct {
        bool quiet;
        bool json;
        const char* err;
    } cases[] = {
        {true, false, "COM3: error: a failed\n"},
        {false, true, "COM10: warning: b warns\nCOM3: error: a failed\n"},
    };
    for (const auto& c : cases) {
        Streams run;
        cli::OutputOptions options;
        options.quiet = c.quiet;
        options.json = c.json;
        // A terminal too: neither draws progress lines.
        cli::Console console(options, run.out, run.err, true);
        PrintOnTwoPorts(console);
        EXPECT_EQ(run.out.str(), "") << c.quiet;
        EXPECT_EQ(run.err.str(), c.err) << c.quiet;
    }
}

TEST(Console, OnePortPrintsPlainLinesAndNamesTheProgramInMessages) {
    Streams run;
    cli::Console console({}, run.out, run.err, true);
    console.BeginPorts({"/dev/ttyUSB0"});
    console.Port(0).Progress("reading", 1, 3);
    console.Port(0).Line("name: \"Pump-7\"");
    console.Port(0).Error("no link");
    console.EndPorts();
    EXPECT_EQ(run.out.str(), "name: \"Pump-7\"\n");
    // With one port, error messages name the program instead of the port, and progress leaves
    // nothing on stdout.
    EXPECT_EQ(run.err.str(), "kestrune-cli: error: no link\n");
}

// A line too long for any code arrives in reads of a few hundred bytes:
// it is refused once as too long, and no piece of it is taken for a code.
TEST(LineCutter, ALineTooLongIsOneRefusalAndNoPieceOfItACode) {
    std::vector<std::string> lines;
    cli::LineCutter cutter([&](const std::string& line) { lines.push_back(line); });
    // The line is six characters over the limit and arrives in 512-byte reads, so the limit is
    // crossed partway through a read.
    const std::string longLine(cli::LineCutter::kMaxLine + 6, 'A');
    for (size_t at = 0; at < longLine.size(); at += 512) {
        const std::string read = longLine.substr(at, 512);
        cutter.Feed(read.data(), read.size());
    }
    const std::string rest = "\nSN-1\r\n\nSN-2";
    cutter.Feed(rest.data(), rest.size());
    cutter.End();
    // Three lines, not more: the overlong line is reported once, the blank line between the codes
    // gives nothing, and End delivers SN-2 even without a newline.
    ASSERT_EQ(lines.size(), 3u);
    // The overlong line reaches the callback once, cut to kMaxLine characters.
    EXPECT_EQ(lines[0], std::string(cli::LineCutter::kMaxLine, 'A'));
    // The carriage return before the newline is removed.
    EXPECT_EQ(lines[1], "SN-1");
    EXPECT_EQ(lines[2], "SN-2");
}

}  // namespace
