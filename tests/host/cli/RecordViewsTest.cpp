// One record fed to every view: each shows what it publishes of it, and
// they agree on the result.
#include <gtest/gtest.h>

#include <functional>

#include "cli/output/AdapterJson.h"
#include "cli/output/CsvReport.h"
#include "cli/output/StationBoard.h"
#include "cli/output/StatusLines.h"
#include "station/LedgerRowJson.h"
#include "station/RecordRow.h"
#include "station/Station.h"
#include "web/LedgerJson.h"

namespace {

using station::AdapterRecord;
using station::Outcome;

// An adapter the station named and wrote; each case changes what it needs.
AdapterRecord Written() {
    // Every field some view publishes is set here, so a view that drops a field shows it by the
    // field's absence from the expected text. Each case then clears or overwrites only what it
    // varies.
    AdapterRecord record;
    record.port = "/dev/ttyUSB0";
    record.slot = "A1";
    // Vendor:product, serial and location, in that order, as the ledger row's usbId, usbSerial and
    // usbLocation check further down confirms.
    record.identity = {"10c4:ea60", "0001", "1-1.2"};
    record.address = "0002:5B:12A1B2";
    record.firmware = "1.07";
    record.command = "station";
    // Two files, so the ledger row's profile shows both joined by one space, "line.toml
    // pump.toml". No other view carries the profile.
    record.profileFiles = {"line.toml", "pump.toml"};
    record.profileSha256 = "ab12";
    record.seq = 7;
    record.name = "Unit-0007";
    record.unit = "PUMP-0042";
    record.operatorName = "Ana";
    record.outcome = Outcome::Ok;
    // Changes come out space-joined in the CSV ("name pin") and as a JSON array in the JSON views.
    record.changes = {"name", "pin"};
    record.pinChanged = true;
    record.backup = "/b/0002-5B-12A1B2.psr";
    record.label = "/l/Unit-0007.svg";
    // Seconds reach the JSON Lines event and the ledger row as 2.5, but not the station line, the
    // CSV or the CLI object.
    record.seconds = 2.5;
    record.time = "2026-12-17T09:30:00Z";
    return record;
}

// One variation of the base record and the exact output each view must give for it. The strings
// are compared whole, so key order, number formatting and quoting all count.
struct Case {
    const char* what;
    std::function<void(AdapterRecord&)> change;
    const char* text;     // the station's line
    const char* csv;      // the --report row
    const char* jsonl;    // the station's JSON Lines event
    const char* cliJson;  // the command line's --json object
    // The ledger row's published object, after kLedgerJsonHead.
    const char* ledgerJson;
};

// The ledger row's object up to what the cases change.
const char kLedgerJsonHead[] =
    R"({"schema":1,"id":0,"time":"2026-12-17T09:30:00Z","station":"line-1","slot":"A1",)"
    R"("port":"/dev/ttyUSB0","usb-id":"10c4:ea60","usb-serial":"0001","usb-location":"1-1.2",)"
    R"("address":"0002:5B:12A1B2","firmware":"1.07",)";

// The five cases cover the ok baseline, an ok with proof figures, a failure with hook and ledger
// notes, an unchanged adapter with a label error, and a failed retest.
const Case kCases[] = {
    {"ok", [](AdapterRecord&) {},
     R"(ok 0002:5B:12A1B2 "Unit-0007" unit PUMP-0042 (label: /l/Unit-0007.svg))",
     "2026-12-17T09:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,station,ok,name pin,,,",
     R"({"schema":1,"time":"T","slot":"A1","event":"result","result":"ok","port":"/dev/ttyUSB0",)"
     R"("address":"0002:5B:12A1B2","name":"Unit-0007","seq":7,"changes":["name","pin"],)"
     R"("pin-changed":true,"message":"","backup":"/b/0002-5B-12A1B2.psr",)"
     R"("label":"/l/Unit-0007.svg","seconds":2.5,"unit":"PUMP-0042","operator":"Ana"})",
     R"({"schema":1,"port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","firmware":"1.07",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","result":"ok"})",
     R"("command":"station","profile":"line.toml pump.toml","profile-sha256":"ab12","seq":7,)"
     R"("name":"Unit-0007","unit":"PUMP-0042","operator":"Ana","result":"ok",)"
     R"("changes":["name","pin"],"pin-changed":true,"message":"",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","seconds":2.5})"},
    {"ok, proven over the air",
     [](AdapterRecord& r) {
         // Proof seconds, connect seconds and bytes, in the order the JSON proof object lists
         // them. The station line shows 1.25 seconds with one decimal, "1.2 s", and the CSV with
         // three, "1.250", in its last two columns. The ledger row keeps seconds and bytes but no
         // connect seconds.
         r.proof = station::ProofFigures{1.25, 0.5, 512};
     },
     R"(ok 0002:5B:12A1B2 "Unit-0007" unit PUMP-0042 (proof: 512 bytes over the air in 1.2 s))"
     R"( (label: /l/Unit-0007.svg))",
     "2026-12-17T09:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,station,ok,name pin,,1.250,512",
     R"({"schema":1,"time":"T","slot":"A1","event":"result","result":"ok","port":"/dev/ttyUSB0",)"
     R"("address":"0002:5B:12A1B2","name":"Unit-0007","seq":7,"changes":["name","pin"],)"
     R"("pin-changed":true,"message":"","backup":"/b/0002-5B-12A1B2.psr",)"
     R"("label":"/l/Unit-0007.svg","seconds":2.5,)"
     R"("proof":{"seconds":1.25,"connect-seconds":0.5,"bytes":512},)"
     R"("unit":"PUMP-0042","operator":"Ana"})",
     R"({"schema":1,"port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","firmware":"1.07",)"
     R"("backup":"/b/0002-5B-12A1B2.psr",)"
     R"("proof":{"seconds":1.25,"connect-seconds":0.5,"bytes":512},"result":"ok"})",
     R"("command":"station","profile":"line.toml pump.toml","profile-sha256":"ab12","seq":7,)"
     R"("name":"Unit-0007","unit":"PUMP-0042","operator":"Ana","result":"ok",)"
     R"("changes":["name","pin"],"pin-changed":true,"message":"",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","seconds":2.5,"proof-seconds":1.25,"proof-bytes":512})"},
    {"failed with a message",
     [](AdapterRecord& r) {
         // A failed outcome with a backup but no label makes the station line name the backup, and
         // the CLI object adds the message after the result.
         r.outcome = Outcome::Failed;
         r.changes = {"name"};
         r.pinChanged = false;
         r.label.clear();
         // The comma in the message makes the CSV quote the field. The other views carry it
         // unquoted.
         r.message = "verifying &0293 (name) failed: no answer, retry";
         // The hook message and the waiting count reach only the station line and the JSON Lines
         // event. The CSV, CLI object and ledger row leave them out.
         r.hookMessage = "exited with 3";
         r.ledgerWaiting = 2;
     },
     R"(failed 0002:5B:12A1B2 "Unit-0007" unit PUMP-0042: )"
     R"(verifying &0293 (name) failed: no answer, retry (backup: /b/0002-5B-12A1B2.psr))"
     R"( (on-result: exited with 3) (2 rows wait for the ledger))",
     "2026-12-17T09:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,station,failed,name,"
     "\"verifying &0293 (name) failed: no answer, retry\",,",
     R"({"schema":1,"time":"T","slot":"A1","event":"result","result":"failed",)"
     R"("port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","name":"Unit-0007","seq":7,)"
     R"("changes":["name"],"pin-changed":false,)"
     R"("message":"verifying &0293 (name) failed: no answer, retry",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","label":"","seconds":2.5,"unit":"PUMP-0042",)"
     R"("operator":"Ana","hook-message":"exited with 3","ledger-waiting":2})",
     R"({"schema":1,"port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","firmware":"1.07",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","result":"failed",)"
     R"("message":"verifying &0293 (name) failed: no answer, retry"})",
     R"("command":"station","profile":"line.toml pump.toml","profile-sha256":"ab12","seq":7,)"
     R"("name":"Unit-0007","unit":"PUMP-0042","operator":"Ana","result":"failed",)"
     R"("changes":["name"],"pin-changed":false,)"
     R"("message":"verifying &0293 (name) failed: no answer, retry",)"
     R"("backup":"/b/0002-5B-12A1B2.psr","seconds":2.5})"},
    {"unchanged",
     [](AdapterRecord& r) {
         // Unchanged is its own word in every view but the CLI object, which reports "ok". With
         // the backup cleared, that object drops its backup key, while the event and the ledger
         // row keep an empty one.
         r.outcome = Outcome::Unchanged;
         r.changes.clear();
         r.pinChanged = false;
         r.backup.clear();
         r.label.clear();
         // A label message stands in the line where the label path would be, and adds a
         // label-message key to the event.
         r.labelMessage = "label command exited with 1";
     },
     R"(unchanged 0002:5B:12A1B2 "Unit-0007" unit PUMP-0042)"
     R"( (label: label command exited with 1))",
     "2026-12-17T09:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,station,unchanged,,,,",
     R"({"schema":1,"time":"T","slot":"A1","event":"result","result":"unchanged",)"
     R"("port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","name":"Unit-0007","seq":7,)"
     R"("changes":[],"pin-changed":false,"message":"","backup":"","label":"",)"
     R"("label-message":"label command exited with 1","seconds":2.5,"unit":"PUMP-0042",)"
     R"("operator":"Ana"})",
     R"({"schema":1,"port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","firmware":"1.07",)"
     R"("result":"ok"})",
     R"("command":"station","profile":"line.toml pump.toml","profile-sha256":"ab12","seq":7,)"
     R"("name":"Unit-0007","unit":"PUMP-0042","operator":"Ana","result":"unchanged",)"
     R"("changes":[],"pin-changed":false,"message":"","backup":"","seconds":2.5})"},
    {"retest fail",
     [](AdapterRecord& r) {
         // A failed retest is "fail" in the line, CSV, event and ledger row but "failed" in the
         // CLI object. Its command word replaces "station" in the CSV and the ledger row.
         r.command = "retest";
         r.outcome = Outcome::Fail;
         r.changes.clear();
         r.pinChanged = false;
         r.backup.clear();
         r.label.clear();
         r.message = "differs: name, handshake";
         // One refused row gives the singular "1 row set aside by the ledger", and a
         // ledger-refused key appears in the event only.
         r.ledgerRefused = 1;
     },
     R"(fail 0002:5B:12A1B2 "Unit-0007" unit PUMP-0042: differs: name, handshake)"
     R"( (1 row set aside by the ledger))",
     "2026-12-17T09:30:00Z,/dev/ttyUSB0,0002:5B:12A1B2,1.07,retest,fail,,"
     "\"differs: name, handshake\",,",
     R"({"schema":1,"time":"T","slot":"A1","event":"result","result":"fail",)"
     R"("port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","name":"Unit-0007","seq":7,)"
     R"("changes":[],"pin-changed":false,"message":"differs: name, handshake","backup":"",)"
     R"("label":"","seconds":2.5,"unit":"PUMP-0042","operator":"Ana","ledger-refused":1})",
     R"({"schema":1,"port":"/dev/ttyUSB0","address":"0002:5B:12A1B2","firmware":"1.07",)"
     R"("result":"failed","message":"differs: name, handshake"})",
     R"("command":"retest","profile":"line.toml pump.toml","profile-sha256":"ab12","seq":7,)"
     R"("name":"Unit-0007","unit":"PUMP-0042","operator":"Ana","result":"fail",)"
     R"("changes":[],"pin-changed":false,"message":"differs: name, handshake","backup":"",)"
     R"("seconds":2.5})"},
};

// Each view is fed the same record. Where two views share an object, the test compares them with
// each other rather than only with text.
TEST(RecordViews, EveryViewShowsItsPublishedFieldsOfOneRecord) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        AdapterRecord record = Written();
        c.change(record);

        EXPECT_EQ(cli::ResultText(record), c.text);
        EXPECT_EQ(cli::CsvResultRow(record), c.csv);

        // The event's time is "T" rather than the record's, so the expected JSON Lines text shows
        // that the envelope time comes from the event and the record's time is not repeated.
        station::Event event;
        event.kind = station::Event::Kind::Result;
        event.time = "T";
        event.slot = record.slot;
        event.result = record;
        EXPECT_EQ(station::EventJson(event).dump(), c.jsonl);

        // The page's slot carries the same object as the line's event.
        station::Snapshot snapshot;
        station::SlotView view;
        view.slot = record.slot;
        view.last = record;
        snapshot.slots.push_back(view);
        // Removing the four envelope keys leaves the result fields alone, which the snapshot's
        // slot must carry unchanged as its last result.
        nlohmann::ordered_json eventFields = station::EventJson(event);
        for (const char* envelope : {"schema", "time", "slot", "event"}) {
            eventFields.erase(envelope);
        }
        EXPECT_EQ(station::SnapshotJson(snapshot)["slots"][0]["last"], eventFields);

        // An empty command object means the expected CLI text holds only what the record
        // contributes. The second test covers command fields.
        EXPECT_EQ(cli::AdapterJson(record, nlohmann::ordered_json::object()).dump(), c.cliJson);

        const std::vector<std::string> table = cli::FormatSummaryTable({record});
        ASSERT_EQ(table.size(), 2u);
        // The result column is padded by two spaces on each side. Succeeding outcomes read ok, and
        // the rest read failed.
        EXPECT_NE(table[1].find(station::Succeeded(record.outcome) ? "  ok  " : "  failed  "),
                  std::string::npos)
            << table[1];

        // The station name is passed here and must come out in the row as given.
        const ledger::Row row = station::LedgerRow(record, "line-1");
        EXPECT_EQ(row.time, record.time);
        EXPECT_EQ(row.station, "line-1");
        EXPECT_EQ(row.slot, "A1");
        EXPECT_EQ(row.port, record.port);
        EXPECT_EQ((std::vector<std::string>{row.usbId, row.usbSerial, row.usbLocation}),
                  (std::vector<std::string>{"10c4:ea60", "0001", "1-1.2"}));
        EXPECT_EQ(row.address, record.address);
        EXPECT_EQ(row.firmware, "1.07");
        EXPECT_EQ(row.command, record.command);
        // Every profile file, as the digest covers them all.
        EXPECT_EQ(row.profile, "line.toml pump.toml");
        EXPECT_EQ(row.profileSha256, "ab12");
        EXPECT_EQ(row.seq, 7);
        EXPECT_EQ(row.name, "Unit-0007");
        EXPECT_EQ(row.unit, "PUMP-0042");
        EXPECT_EQ(row.operatorName, "Ana");
        // The same word as the report's result column.
        EXPECT_EQ(row.result, record.outcome);
        // The outcome's ledger name, framed by commas, must appear in the CSV row, for example
        // ",ok," in the baseline and ",fail," for the retest.
        EXPECT_NE(std::string(c.csv).find("," + std::string(ledger::OutcomeName(row.result)) + ","),
                  std::string::npos);
        EXPECT_EQ(row.changes, record.changes);
        EXPECT_EQ(row.pinChanged, record.pinChanged);
        EXPECT_EQ(row.message, record.message);
        EXPECT_EQ(row.backup, record.backup);
        EXPECT_EQ(row.seconds, 2.5);
        // Only proof seconds reach this field, and it stays empty when the record carries no
        // proof.
        EXPECT_EQ(row.proofSeconds,
                  record.proof ? std::optional<double>(record.proof->seconds) : std::nullopt);

        // One published object of the row: `ledger list --json`'s, and the
        // page's without the backup's path.
        const nlohmann::ordered_json published = station::LedgerRowJson(row);
        // All cases share the head, so each case's expected text starts at the command field.
        EXPECT_EQ(published.dump(), std::string(kLedgerJsonHead) + c.ledgerJson);
        nlohmann::ordered_json onThePage = published;
        onThePage.erase("backup");
        EXPECT_EQ(web::LedgerRowsJson({row})[0], onThePage);
    }
}

// The command's own fields join the record's; a read's decoded firmware
// wins over the record's escaped one, and a pair's side comes first.
TEST(RecordViews, TheCommandsOwnJsonFieldsJoinTheRecord) {
    // A minimal record with only port, address, firmware and outcome set, so any other key in the
    // output comes from the command's data.
    AdapterRecord record;
    record.port = "COM3";
    record.address = "0002:5B:12A1B2";
    // The record holds a backslash escape, while the command data below holds the raw 0x7F byte.
    // The raw one must appear in the output.
    record.firmware = "1.07\\x7F";
    record.outcome = Outcome::Ok;
    // Side is placed before the port, and firmware replaces the record's value in its place. Keys,
    // which the record lacks, sits before the closing result.
    nlohmann::ordered_json data = {{"side", "slave"}, {"firmware", "1.07\x7f"}, {"keys", 12}};
    EXPECT_EQ(cli::AdapterJson(record, data).dump(),
              R"({"schema":1,"side":"slave","port":"COM3","address":"0002:5B:12A1B2",)"
              "\"firmware\":\"1.07\x7f\",\"keys\":12,\"result\":\"ok\"}");
}

}  // namespace
