/*
 * Renders ledger rows three ways: an aligned text table, a JSON array of per-row objects from
 * station::LedgerRowJson, and CSV lines. The CSV begins with the report's columns from CsvHeader
 * and adds the ledger's own columns after them, so the first ten fields of each line match a
 * report row.
 */
#include "cli/output/LedgerOutput.h"

#include <algorithm>
#include <cstdio>

#include "base/Join.h"
#include "base/TextEscaping.h"
#include "cli/output/CsvReport.h"
#include "station/LedgerRowJson.h"

namespace cli {
namespace {

// One decimal, e.g. 12.345 gives "12.3".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// A row without a seq gives an empty cell, which the table shows as a dash and the CSV leaves
// empty.
std::string Seq(const ledger::Row& row) {
    return row.seq ? std::to_string(*row.seq) : "";
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

std::vector<std::string> LedgerTable(const std::vector<ledger::Row>& rows) {
    std::vector<std::vector<std::string>> cells = {{"TIME", "STATION", "OPERATOR", "SLOT",
                                                    "ADDRESS", "UNIT", "NAME", "SEQ", "COMMAND",
                                                    "RESULT", "CHANGED", "MESSAGE"}};
    for (const ledger::Row& row : rows) {
        cells.push_back({row.time, OrDash(row.station), OrDash(row.operatorName), OrDash(row.slot),
                         OrDash(row.address), OrDash(row.unit), OrDash(row.name), OrDash(Seq(row)),
                         row.command, ledger::OutcomeName(row.result),
                         OrDash(base::Join(row.changes, ",")), row.message});
        // Data cells pass through base::TerminalText before widths are measured, so widths fit the
        // text as printed; the header cells are used as they are.
        for (std::string& cell : cells.back()) cell = base::TerminalText(cell);
    }
    // Each width is the longest byte length in its column over the header and every row.
    std::vector<size_t> widths(cells[0].size(), 0);
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    std::vector<std::string> lines;
    for (const auto& line : cells) {
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            // The last column is not padded and every other gets two spaces past its width: with
            // width 4, "ab" is followed by 4 spaces. Trailing spaces left by empty last cells are
            // trimmed after.
            if (i + 1 == line.size()) {
                text += line[i];
            } else {
                text += line[i] + std::string(widths[i] - line[i].size() + 2, ' ');
            }
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines.push_back(text);
    }
    return lines;
}

nlohmann::ordered_json LedgerJson(const std::vector<ledger::Row>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ledger::Row& row : rows) list.push_back(station::LedgerRowJson(row));
    return list;
}

std::vector<std::string> LedgerCsv(const std::vector<ledger::Row>& rows) {
    // The header joins CsvHeader() and the ledger's extra names with one comma, and each row lists
    // its fields in that same order.
    std::vector<std::string> lines = {
        CsvHeader() + "," +
        CsvRow({"id", "station", "slot", "usb-id", "usb-serial", "usb-location", "profile",
                "profile-sha256", "seq", "name", "pin-changed", "backup", "seconds", "unit",
                "operator"})};
    for (const ledger::Row& row : rows) {
        // pinChanged is written as yes or no and seconds to one decimal; the proof cells are empty
        // when the row has no proof.
        lines.push_back(CsvRow({row.time,
                                row.port,
                                row.address,
                                row.firmware,
                                row.command,
                                ledger::OutcomeName(row.result),
                                base::Join(row.changes, " "),
                                row.message,
                                ProofSecondsCell(row.proofSeconds),
                                ProofBytesCell(row.proofBytes),
                                std::to_string(row.id),
                                row.station,
                                row.slot,
                                row.usbId,
                                row.usbSerial,
                                row.usbLocation,
                                row.profile,
                                row.profileSha256,
                                Seq(row),
                                row.name,
                                row.pinChanged ? "yes" : "no",
                                row.backup,
                                Seconds(row.seconds),
                                row.unit,
                                row.operatorName}));
    }
    return lines;
}

}  // namespace cli
