/*
 * Registers options shared by several commands on their CLI11 commands and parses hexadecimal
 * words. Each Add function binds an option to a field the caller owns, so that field must outlive
 * parsing. CheckHexWord is used as a CLI11 validator with ParseHexWord as its test, which lets Run
 * methods later dereference ParseHexWord's result without checking it.
 */
#include "cli/commands/CommandOptions.h"

#include <CLI/CLI.hpp>

namespace cli {

CLI::App* AddSubcommand(CLI::App& parent, const std::string& name, const std::string& description) {
    CLI::App* command = parent.add_subcommand(name, description);
    // With an empty footer, the program's long notes stay off each subcommand's help.
    command->footer("");
    return command;
}

void AddLedgerOption(CLI::App& command, std::string& ledger, const std::string& description) {
    command.add_option("--ledger", ledger, description)->type_name("FILE|URI");
}

void AddResetOption(CLI::App& command, bool& resetAfter) {
    command.add_flag("--reset", resetAfter, "cold reset after a verified write");
}

void AddWriteOptions(CLI::App& command, WriteOptions& write, bool withDryRun) {
    AddResetOption(command, write.resetAfter);
    command.add_flag("--no-verify", write.noVerify, "do not read the written keys back");
    if (withDryRun) {
        command.add_flag("--dry-run", write.dryRun, "show what would change; write nothing");
    }
    AddLedgerOption(command, write.ledger, "store one ledger row per adapter in FILE");
}

void AddSettings(CLI::App& command, SettingsOptions& settings) {
    command
        .add_option("settings", settings.assignments,
                    "SETTING=VALUE, for example name=Pump-7 baud=115200 pin=- (pin from "
                    "standard input)")
        ->type_name("SETTING=VALUE");
    command
        .add_option("--from", settings.fromFiles,
                    "a TOML file of settings; repeat it for several (later files win); the "
                    "command line wins over them")
        ->type_name("FILE")
        // One file each: the settings after it are settings, not files.
        ->allow_extra_args(false)
        ->check(CLI::ExistingFile.description(""));
}

std::optional<uint16_t> ParseHexWord(const std::string& text) {
    std::string digits = text;
    // The prefix is stripped only when a digit follows it: "0x" alone stays as it is and fails on
    // the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    // At most four digits, so the value fits 16 bits: "0x0293" becomes "0293", then 2*256 + 9*16 +
    // 3 = 659.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // The cast cannot lose anything because there are no more than four digits.
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

std::string CheckHexWord(const std::string& text) {
    // An empty message tells CLI11 the value passed.
    return ParseHexWord(text) ? std::string() : "'" + text + "' is not 1 to 4 hexadecimal digits";
}

}  // namespace cli
