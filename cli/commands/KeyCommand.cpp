// `key get|set|clear`: one persistent-store key, raw.
#include <CLI/CLI.hpp>

#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/tasks/AdapterTasks.h"

namespace cli {

namespace {

class KeyCommand : public Command {
public:
    // --stores sits on the key command itself; get, set and clear are its subcommands, and each
    // callback records which one was parsed.
    void AddOptions(CLI::App& key) override {
        // Exactly one of get, set or clear must follow key.
        key.require_subcommand(1);
        key.add_option("--stores", storesText_,
                       "store mask in hexadecimal (default: reads 0007, writes and clears 0001)")
            ->type_name("MASK")
            ->check(CLI::Validator(CheckHexWord, ""));
        CLI::App* get = AddSubcommand(key, "get", "show a key's words");
        AddKey(*get);
        get->callback([this] { action_ = Action::Get; });
        CLI::App* set = AddSubcommand(key, "set", "write a key's words (after a backup)");
        AddKey(*set);
        set->add_option("words", wordTexts_, "the words, hexadecimal")
            ->type_name("WORD")
            ->required()
            ->check(CLI::Validator(CheckHexWord, ""));
        set->callback([this] { action_ = Action::Set; });
        CLI::App* clear = AddSubcommand(key, "clear", "remove a key (after a backup)");
        AddKey(*clear);
        clear->callback([this] { action_ = Action::Clear; });
    }

    ExitStatus Run(const CommandContext& context) const override {
        // Each text passed its check as it was parsed.
        const uint16_t key = *ParseHexWord(keyText_);
        // An empty storesText_ means --stores was not given: reads use 0007, set and clear use
        // 0001, as the help text says.
        auto stores = [&](uint16_t fallback) {
            return storesText_.empty() ? fallback : *ParseHexWord(storesText_);
        };
        switch (action_) {
            case Action::Get:
                return RunOnAdapters(context, AdapterRun("key get"),
                                     MakeKeyGetTask(key, stores(7)));
            case Action::Set: {
                keytext::Words words;
                // The words stay in the order given; each one passed CheckHexWord.
                for (const std::string& text : wordTexts_) words.push_back(*ParseHexWord(text));
                return RunOnAdapters(context, AdapterRun("key set"),
                                     MakeKeySetTask(key, stores(1), words));
            }
            case Action::Clear:
                return RunOnAdapters(context, AdapterRun("key clear"),
                                     MakeKeyClearTask(key, stores(1)));
        }
        // Reached only if action_ holds a value outside the three cases.
        return ExitStatus::Usage;
    }

private:
    enum class Action { Get, Set, Clear };

    // All three subcommands bind to the same keyText_; only the parsed one fills it.
    void AddKey(CLI::App& command) {
        command.add_option("key", keyText_, "the key, hexadecimal")
            ->type_name("KEY")
            ->required()
            ->check(CLI::Validator(CheckHexWord, ""));
    }

    // Overwritten by the callback of the subcommand that was parsed.
    Action action_ = Action::Get;
    std::string storesText_;
    std::string keyText_;
    std::vector<std::string> wordTexts_;
};

}  // namespace

std::unique_ptr<Command> MakeKeyCommand() {
    return std::make_unique<KeyCommand>();
}

}  // namespace cli
