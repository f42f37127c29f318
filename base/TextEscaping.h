// Outside text (device names, firmware, messages, file names) made safe for
// where it goes. Each purpose has its own rule; JSON is base/JsonText.h.
#pragma once

#include <string>
#include <vector>

namespace base {

// For a terminal: bytes that are no printable ASCII become \xNN, so a
// device cannot send control sequences to the user's terminal.
std::string TerminalText(const std::string& text);
// TerminalText in double quotes, with " and \ escaped.
std::string QuotedTerminalText(const std::string& text);

// For a label: anything unprintable becomes '?', so a device's text cannot
// add a printer command.
std::string LabelText(const std::string& text);

// For XML text and attribute values alike: & < > " ' as references.
std::string XmlText(const std::string& value);

// One CSV field: quoted, with quotes doubled, when it holds a comma, a
// quote, a line break or leading or trailing blanks. A cell that begins
// with =, +, -, @, a tab or a carriage return gets a leading ' first, so
// that no spreadsheet takes it for a formula.
std::string CsvField(const std::string& text);
std::string CsvRow(const std::vector<std::string>& fields);

}  // namespace base
