/*
 * Unit tests for the command line's output helpers. They cover CSV field quoting and the
 * apostrophe for formula-like cells, the CSV header and result row, and ReportFile appending under
 * an older header. They also cover the fixed-width summary table, progress lines, terminal
 * escaping of device text, hex word parsing, natural port ordering and the station board's
 * golden-adapter line. Each test compares exact text, so column order, padding and line endings
 * are all pinned.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/output/CsvReport.h"
#include "cli/output/ReportFile.h"
#include "base/TextEscaping.h"
#include "cli/ports/PortList.h"
#include "cli/output/StationBoard.h"
#include "cli/output/StatusLines.h"

namespace {

// Quoting is triggered by a comma, quote, newline, CR or a leading or trailing space, and inner
// quotes are doubled. A leading =, +, -, @, tab or CR gets an apostrophe first, so when quoting
// also applies the apostrophe ends up inside the quotes. A tab alone does not cause quoting.
TEST(CsvReport, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"Pump-7", "Pump-7"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded ", "\" padded \""},
        // What a spreadsheet would run as a formula gets a leading '.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a=b", "a=b"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::CsvField(c.text), c.field) << c.text;
}

TEST(CsvReport, CellsThatASpreadsheetWouldRunGetALeadingQuote) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"+SUM(A1)", "'+SUM(A1)"},
        {"-2+3", "'-2+3"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"1.07=x", "1.07=x"},
        {"Pump-7", "Pump-7"},
    };
    // An = or + past the first character leaves a cell untouched, as 1.07=x shows.
    for (const auto& c : cases) EXPECT_EQ(cli::CsvField(c.text), c.field) << c.text;

    // Device texts too: a firmware string from the chip is a cell like any other.
    station::AdapterRecord result;
    result.time = "2026-12-16T21:30:00Z";
    result.command = "read";
    result.port = "/dev/ttyUSB0";
    result.firmware = "=cmd|' /C calc'!A0";
    result.outcome = station::Outcome::Ok;
    // A firmware string read from the chip goes through the same rule inside CsvResultRow.
    std::string row = cli::CsvResultRow(result);
    EXPECT_NE(row.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << row;
}

TEST(CsvReport, RowHoldsEveryColumnInOrder) {
    station::AdapterRecord result;
    result.time = "2026-12-16T21:30:00Z";
    result.command = "write";
    result.port = "/dev/ttyUSB0";
    result.address = "0002:5B:12A1B2";
    result.firmware = "1.07";
    result.outcome = station::Outcome::Failed;
    result.changes = {"name", "pin"};
    result.message = "writing &0293 (name) failed: no answer, retry";
    // The header has ten columns, the last two for the proof. A record without a proof leaves both
    // empty, which is where the two trailing commas come from.
    EXPECT_EQ(cli::CsvHeader(),
              "time,port,address,firmware,command,result,changed,message,proof-seconds,"
              "proof-bytes");
    EXPECT_EQ(cli::CsvResultRow(result),
              "2026-12-16T21:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,write,failed,name pin,"
              "\"writing &0293 (name) failed: no answer, retry\",,");
}

// A report made before the proof's columns keeps its own columns; a new one
// gets them all.
TEST(CsvReport, AFileKeepsTheColumnsOfItsHeader) {
    // The older file's header has eight columns, so its appended row has eight fields and drops
    // the proof figures. The new file gets CsvHeader and the proof written as 1.500 seconds and
    // 512 bytes.
    char dir[] = "/tmp/kestrune-report-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string older = std::string(dir) + "/older.csv";
    const std::string fresh = std::string(dir) + "/new.csv";
    const std::string olderHeader = "time,port,address,firmware,command,result,changed,message";
    // Binary mode writes and reads the \r\n bytes unchanged.
    std::ofstream(older, std::ios::binary) << olderHeader << "\r\n";
    station::AdapterRecord record;
    record.address = "0002:5B:12A1B2";
    record.outcome = station::Outcome::Ok;
    record.proof = station::ProofFigures{1.5, 0.5, 512};
    for (const std::string& path : {older, fresh}) {
        std::string error;
        std::unique_ptr<cli::ReportFile> report = cli::ReportFile::Open(path, error);
        ASSERT_TRUE(report) << error;
        ASSERT_TRUE(report->Append({record}, error)) << error;
    }
    std::stringstream olderText, freshText;
    olderText << std::ifstream(older, std::ios::binary).rdbuf();
    freshText << std::ifstream(fresh, std::ios::binary).rdbuf();
    EXPECT_EQ(olderText.str(), olderHeader + "\r\n,,0002:5B:12A1B2,,,ok,,\r\n");
    EXPECT_EQ(freshText.str(), cli::CsvHeader() + "\r\n,,0002:5B:12A1B2,,,ok,,,1.500,512\r\n");
    unlink(older.c_str());
    unlink(fresh.c_str());
    rmdir(dir);
}

// Each column is as wide as its longest cell plus two spaces, and the last column is not padded. A
// record with no address or changes shows -, a record with no outcome set shows failed, and
// seconds are printed with one decimal: 1.84 becomes 1.8 and 0.04 becomes 0.0.
TEST(SummaryTable, ColumnsLineUpWhateverTheWidths) {
    station::AdapterRecord first;
    first.port = "/dev/ttyUSB10";
    first.address = "0002:5B:12A1B2";
    first.outcome = station::Outcome::Ok;
    first.changes = {"name", "baud"};
    first.seconds = 1.84;
    station::AdapterRecord second;
    second.port = "COM3";
    second.seconds = 0.04;
    std::vector<std::string> lines = cli::FormatSummaryTable({first, second});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PORT           ADDRESS         RESULT  CHANGED    SECONDS");
    EXPECT_EQ(lines[1], "/dev/ttyUSB10  0002:5B:12A1B2  ok      name,baud  1.8");
    EXPECT_EQ(lines[2], "COM3           -               failed  -          0.0");
}

// The port is padded to the given width plus two: COM3 at width 6 fills 8 characters, while at
// width 2 it simply gets two spaces. A total of 0 shows no count, and a done count of 7 of 5 is
// shown as 5/5.
TEST(ProgressLine, CountAppearsOnceTheTotalIsKnown) {
    EXPECT_EQ(cli::FormatProgressLine("COM3", 6, "linking", 0, 0), "COM3    linking");
    EXPECT_EQ(cli::FormatProgressLine("COM3", 6, "writing", 2, 5), "COM3    writing  2/5 keys");
    EXPECT_EQ(cli::FormatProgressLine("COM3", 2, "done", 7, 5), "COM3  done  5/5 keys");
}

// The quoted form wraps the text in quotes and backslash-escapes quote and backslash. Escape, DEL
// and bytes above ASCII become \x with two upper-case hex digits, and TerminalText does the same
// without the quotes.
TEST(DisplayText, DeviceBytesCannotReachTheTerminalRaw) {
    EXPECT_EQ(base::QuotedTerminalText("Pump-7"), "\"Pump-7\"");
    EXPECT_EQ(base::QuotedTerminalText("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(base::QuotedTerminalText("\x1b[2J\xe9"), "\"\\x1B[2J\\xE9\"");
    EXPECT_EQ(base::TerminalText("1.07\x7f"), "1.07\\x7F");
}

// A hex word takes an optional 0x and one to four hex digits in either case. An empty text, a bare
// prefix, five digits, a non-hex digit, a sign and a leading space are all refused.
TEST(CommandLine, HexWordsTakeOneToFourDigits) {
    EXPECT_EQ(cli::ParseHexWord("0293"), 0x0293);
    EXPECT_EQ(cli::ParseHexWord("0x1c2"), 0x01C2);
    EXPECT_EQ(cli::ParseHexWord("FFFF"), 0xFFFF);
    for (const char* bad : {"", "0x", "10000", "12g4", "-1", " 12"}) {
        EXPECT_FALSE(cli::ParseHexWord(bad)) << bad;
    }
}

// Digit runs compare by value, so COM2 sorts before COM10. COM2 still sorts before COM02, so equal
// values with different zero padding also get a strict order.
TEST(PortList, NumbersSortByValue) {
    std::vector<std::string> names = {"COM10", "COM2", "ttyUSB10", "COM1", "ttyUSB9", "COM02"};
    std::sort(names.begin(), names.end(), cli::NaturalLess);
    EXPECT_EQ(names,
              (std::vector<std::string>{"COM1", "COM2", "COM02", "COM10", "ttyUSB9", "ttyUSB10"}));
}

}  // namespace

// The board says which golden adapters left the pool, and why the station
// is paused once none is left.
TEST(StationBoard, CountersSayTheGoldensOutOfThePool) {
    struct Case {
        std::vector<bool> inPool;
        bool paused;
        const char* shown;
    };
    const Case cases[] = {
        {{true, false}, false, "1 of 2 golden adapters out of the pool"},
        {{false, false}, true, "(paused: no golden adapter left)"},
        {{true, true}, true, "(paused)"},
    };
    // With one of two goldens out of the pool the board shows a count. With none left and the
    // station paused it says why, and paused with every golden in the pool shows a plain (paused).
    for (const Case& c : cases) {
        station::Snapshot snapshot;
        snapshot.paused = c.paused;
        for (bool inPool : c.inPool) {
            station::GoldenView golden;
            golden.port = "/dev/golden";
            golden.inPool = inPool;
            snapshot.goldens.push_back(golden);
        }
        std::ostringstream out;
        cli::StationBoard board(cli::StationBoard::Mode::Board, out);
        board.Begin(snapshot, "waiting for adapters", 200);
        EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
    }
}
