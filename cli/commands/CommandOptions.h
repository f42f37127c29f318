// Options and checks that several commands share, so each says them the
// same way in its --help.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// A command below parent; the long notes on output and exit status belong
// to the program's help only.
CLI::App* AddSubcommand(CLI::App& parent, const std::string& name, const std::string& description);

// --ledger FILE|URI (empty when not given: KESTRUNE_LEDGER stands for it).
void AddLedgerOption(CLI::App& command, std::string& ledger, const std::string& description);
// --reset: a cold reset once the write is verified.
void AddResetOption(CLI::App& command, bool& resetAfter);

// The settings a write asks for: SETTING=VALUE arguments and --from files.
struct SettingsOptions {
    std::vector<std::string> assignments;
    std::vector<std::string> fromFiles;
};
void AddSettings(CLI::App& command, SettingsOptions& settings);

// write, default, restore and pair.
struct WriteOptions {
    bool resetAfter = false;
    bool noVerify = false;
    bool dryRun = false;
    std::string ledger;  // empty: no ledger rows unless KESTRUNE_LEDGER
};
void AddWriteOptions(CLI::App& command, WriteOptions& write, bool withDryRun);

// "0293", "0x0293": one to four hexadecimal digits.
std::optional<uint16_t> ParseHexWord(const std::string& text);
// A check message for CLI::Validator, empty when text is a hexadecimal word.
std::string CheckHexWord(const std::string& text);

}  // namespace cli
