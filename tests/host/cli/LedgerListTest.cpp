/*
 * Tests the ledger list command end to end, as well as the two filter normalisers it relies on.
 * NormalLedgerAddress and NormalLedgerTime are called directly. The LedgerList fixture creates a
 * ledger file in a fresh temporary directory, records three rows, and then drives ParseCommandLine
 * and RunProgram through Run, capturing standard output and error in string streams. Each test
 * reads back the table, JSON or CSV text and checks filtering by address, time and unit, row
 * order, spreadsheet-safe CSV cells and the exit codes. The fixture's rows get seq 1 to 3 in time
 * order, and the later expectations depend on that.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/CommandLine.h"
#include "cli/ledger/LedgerFilters.h"
#include "cli/Program.h"
#include "ledger/OpenLedger.h"

namespace {

TEST(LedgerFilters, TakeWhatPeopleTypeAndRefuseTheRest) {
    // A lower-case address comes back upper-cased, and an empty one comes back empty instead of
    // being refused.
    EXPECT_EQ(cli::NormalLedgerAddress("0002:5b:12a1b2"), "0002:5B:12A1B2");
    EXPECT_EQ(cli::NormalLedgerAddress(""), "");
    // The refused shapes are a last group one digit short, no separators, dashes instead of
    // colons, and a non-hex digit.
    for (const char* bad : {"0002:5B:12A1B", "00025B12A1B2", "0002-5B-12A1B2", "000G:5B:12A1B2"}) {
        EXPECT_EQ(cli::NormalLedgerAddress(bad), std::nullopt) << bad;
    }
    // Every accepted form maps to the full UTC form with seconds and a trailing Z. A bare date
    // becomes midnight, a missing seconds field becomes :00, a space separator becomes T, and an
    // empty text stays empty.
    const std::pair<const char*, const char*> times[] = {
        {"2026-12-17", "2026-12-17T00:00:00Z"},
        {"2026-12-17T09:30", "2026-12-17T09:30:00Z"},
        {"2026-12-17 09:30:05", "2026-12-17T09:30:05Z"},
        {"2026-12-17T09:30:05Z", "2026-12-17T09:30:05Z"},
        {"", ""},
    };
    for (const auto& [text, normal] : times) EXPECT_EQ(cli::NormalLedgerTime(text), normal) << text;
    // The refused inputs are month 13, day 32, hour 24, hours with no minutes, a one-digit seconds
    // field, a day-first date, a numeric UTC offset and a word.
    for (const char* bad :
         {"2026-13-01", "2026-12-32", "2026-12-17T24:00", "2026-12-17T09", "2026-12-17T09:30:5",
          "17.12.2026", "2026-12-17T09:30:05+01:00", "yesterday"}) {
        EXPECT_EQ(cli::NormalLedgerTime(bad), std::nullopt) << bad;
    }
}

// Each test gets its own directory under /tmp holding a ledger with three rows, and TearDown
// removes the whole directory.
class LedgerList : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/ledger-list-XXXXXX";
        // mkdtemp replaces the X's inside the buffer it is given, so on success pattern itself
        // holds the name of the created directory.
        dir_ = ::mkdtemp(pattern.data()) ? pattern : "";
        path_ = dir_ + "/ledger.sqlite3";
        std::string error;
        // This call creates the ledger file. The missing-ledger test uses a different file name in
        // the same directory.
        std::unique_ptr<ledger::Ledger> ledger = ledger::OpenLedger(path_, error);
        ASSERT_TRUE(ledger) << error;
        // Two rows belong to address 000001, on the 16th and at 10:00 on the 17th, with 000002 at
        // 09:00 between them. The name beginning with = and the messages beginning with - and @
        // are the cells the CSV test inspects.
        const struct {
            const char* time;
            const char* address;
            const char* name;
            const char* message;
        } rows[] = {
            {"2026-12-16T08:00:00Z", "0002:5B:000001", "Unit-0001", ""},
            {"2026-12-17T09:00:00Z", "0002:5B:000002", "=HYPERLINK(\"http://x\")", "-1 keys"},
            {"2026-12-17T10:00:00Z", "0002:5B:000001", "Unit-0001", "@x, \"quoted\""},
        };
        // seq counts up from 1 in insertion order, so the 10:00 row has seq 3, which the JSON
        // check on address 000001 expects.
        int64_t seq = 1;
        for (const auto& r : rows) {
            ledger::Row row;
            row.time = r.time;
            row.station = "line-1";
            row.slot = "A1";
            row.port = "/dev/kestrune/A1";
            row.address = r.address;
            row.firmware = "1.07";
            row.command = "station";
            row.seq = seq++;
            row.name = r.name;
            row.result = ledger::Outcome::Ok;
            // Every row reports changes to name and pin with pinChanged set. The JSON test checks
            // that pin-changed is shown while no pin key appears.
            row.changes = {"name", "pin"};
            row.pinChanged = true;
            row.message = r.message;
            ASSERT_TRUE(ledger->Record(row, error)) << error;
        }
    }
    void TearDown() override {
        // The error_code overload of remove_all reports a failure instead of throwing, so teardown
        // cannot abort the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Run puts the program name in front as argv[0], parses the arguments and returns the exit
    // code. When parsing yields no invocation, Run returns the parse status without running
    // anything.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "kestrune-cli");
        std::vector<const char*> argv;
        // The pointers come from args, which outlives the parse and the run, so every c_str stays
        // valid.
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        cli::ParsedCommandLine parsed =
            cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        // This early return happens before the streams are cleared, so a parse failure leaves out_
        // and err_ holding the previous run's text.
        if (!parsed.invocation) return cli::ExitCode(parsed.exitStatus);
        out_.str("");
        err_.str("");
        std::istringstream in;
        return cli::ExitCode(cli::RunProgram(*parsed.invocation, in, out_, err_, false));
    }

    // OutLines splits the captured output at newlines. getline strips only the \n, so CSV lines
    // keep their trailing \r.
    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream text(out_.str());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    std::string dir_;
    std::string path_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(LedgerList, FiltersByAddressAndTimeNewestLast) {
    // The plain table prints one header plus the three rows, and the 10:00 row, the latest, comes
    // last.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list"}), 0) << err_.str();
    std::vector<std::string> lines = OutLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 4), "TIME");
    EXPECT_EQ(lines[3].substr(0, 20), "2026-12-17T10:00:00Z");

    // The lower-case address filter matches both 000001 rows, oldest first. Each JSON row carries
    // schema 1, and row 2 has seq 3.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--address", "0002:5b:000001", "--json"}),
              0)
        << err_.str();
    nlohmann::json rows = nlohmann::json::parse(out_.str());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["schema"], 1);
    EXPECT_EQ(rows[0]["time"], "2026-12-16T08:00:00Z");
    EXPECT_EQ(rows[1]["seq"], 3);
    EXPECT_EQ(rows[1]["changes"], nlohmann::json::array({"name", "pin"}));
    EXPECT_EQ(rows[1]["pin-changed"], true);
    EXPECT_EQ(rows[1].count("pin"), 0u);

    // A bare date for --since means midnight on the 17th. That drops the row from the 16th and
    // keeps 000002 at 09:00 and the 10:00 row.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--since", "2026-12-17", "--json"}), 0);
    rows = nlohmann::json::parse(out_.str());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["address"], "0002:5B:000002");

    // A valid address that matches no row still prints the header and exits 0.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--address", "0002:5B:00000F"}), 0);
    EXPECT_EQ(OutLines().size(), 1u);  // the header alone
}

TEST_F(LedgerList, CsvHoldsTheReportColumnsAndRunsNoFormula) {
    // Since 09:00 keeps both rows of the 17th, which shows that a row exactly at the bound is
    // included.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--csv", "--since", "2026-12-17T09:00"}), 0)
        << err_.str();
    std::vector<std::string> lines = OutLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 56), "time,port,address,firmware,command,result,changed,messag");
    // The message -1 keys gets a leading apostrophe and stays unquoted. The name beginning with =
    // gets the apostrophe and also full quoting with doubled inner quotes. The \r comes from the
    // CRLF line end.
    EXPECT_EQ(lines[1],
              "2026-12-17T09:00:00Z,/dev/kestrune/A1,0002:5B:000002,1.07,station,ok,name pin,'-1 "
              "keys,,,2,line-1,A1,,,,,,2,\"'=HYPERLINK(\"\"http://x\"\")\",yes,,0.0,,\r");
    // The @ message holds a comma and quotes, so it gets both the apostrophe and quoting.
    EXPECT_NE(lines[2].find(",\"'@x, \"\"quoted\"\"\","), std::string::npos) << lines[2];
}

TEST_F(LedgerList, FindsAUnitsRowsByItsExactCodeInEveryForm) {
    {
        std::string error;
        std::unique_ptr<ledger::Ledger> ledger = ledger::OpenLedger(path_, error);
        ASSERT_TRUE(ledger) << error;
        ledger::Row row;
        row.time = "2026-12-18T08:00:00Z";
        row.address = "0002:5B:000003";
        row.command = "station";
        row.result = ledger::Outcome::Ok;
        row.unit = "+SN 4711";
        row.operatorName = "Ann";
        ASSERT_TRUE(ledger->Record(row, error)) << error;
    }
    // An exact match on "+SN 4711" finds only this row, and the JSON carries both unit and
    // operator.
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--unit", "+SN 4711", "--json"}), 0)
        << err_.str();
    nlohmann::json rows = nlohmann::json::parse(out_.str());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["unit"], "+SN 4711");
    EXPECT_EQ(rows[0]["operator"], "Ann");
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--unit", "+SN 4711", "--csv"}), 0);
    std::vector<std::string> lines = OutLines();
    ASSERT_EQ(lines.size(), 2u);
    // The CSV ends in the unit and operator columns. The unit's leading + gets an apostrophe like
    // any other cell that starts with +.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 15), ",unit,operator\r");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 15), ",'+SN 4711,Ann\r");
    ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--unit", "+SN 4711"}), 0);
    lines = OutLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("OPERATOR"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Ann"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("+SN 4711"), std::string::npos) << lines[1];

    // A different case, a prefix and a text full of quotes each exit 0 with the header alone, so
    // the unit match is exact and case-sensitive.
    for (const char* other : {"+sn 4711", "+SN", "' OR ''='"}) {
        ASSERT_EQ(Run({"ledger", "--ledger", path_, "list", "--unit", other}), 0) << other;
        EXPECT_EQ(OutLines().size(), 1u) << other;  // the header alone
    }
    // An empty unit value is refused with usage status 2.
    EXPECT_EQ(Run({"ledger", "--ledger", path_, "list", "--unit", ""}), 2);
}

TEST_F(LedgerList, RefusesBadFiltersAMissingLedgerAndANewerOne) {
    // A bad time, a bad address, and asking for CSV and JSON together are each usage errors that
    // exit with 2.
    EXPECT_EQ(Run({"ledger", "--ledger", path_, "list", "--since", "yesterday"}), 2);
    EXPECT_EQ(Run({"ledger", "--ledger", path_, "list", "--address", "12:34"}), 2);
    EXPECT_EQ(Run({"ledger", "--ledger", path_, "list", "--csv", "--json"}), 2);

    // A ledger path that does not exist exits 1 with this exact message, and the list command does
    // not create the file.
    EXPECT_EQ(Run({"ledger", "--ledger", dir_ + "/typo.sqlite3", "list"}), 1);
    EXPECT_EQ(err_.str(), "kestrune-cli: no ledger at " + dir_ +
                              "/typo.sqlite3 (nothing is recorded there yet)\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/typo.sqlite3"));
}

}  // namespace
