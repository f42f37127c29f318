// `restore FILE`: a backup written back, only what differs, then read back.
#include <CLI/CLI.hpp>

#include <fstream>
#include <sstream>

#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "settings/BackupFile.h"

namespace cli {

namespace {

// The file is read in binary mode, so its bytes reach the parser unchanged; on failure text is
// left untouched and error names the path.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // This is checked after the copy, so a read that fails partway is reported the same way as a
    // file that cannot be opened.
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    text = contents.str();
    return true;
}

class RestoreCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        // ExistingFile makes CLI11 refuse a missing path before Run; its description is blanked so
        // the help shows no validator text.
        command.add_option("file", file_, "the backup file")
            ->type_name("FILE")
            ->required()
            ->check(CLI::ExistingFile.description(""));
        AddWriteOptions(command, write_, true);
        command.add_flag("--any-key", anyKey_,
                         "accept every key of the file, not only the configuration keys");
    }

    ExitStatus Run(const CommandContext& context) const override {
        jobs::WriteRequest request;
        request.source = jobs::WriteRequest::Source::Backup;
        std::string text, error;
        // Either failure, reading or parsing, returns a usage error with the reason before any
        // adapter is reached; anyKey_ lets the parser accept keys beyond the configuration keys.
        if (!ReadWholeFile(file_, text, error) ||
            !settings::ParseBackup(text, file_, anyKey_, request.backup, error)) {
            return UsageError(context, error);
        }
        return RunWriteOnAdapters(context, write_, request, AdapterRun("restore"));
    }

private:
    std::string file_;
    WriteOptions write_;
    bool anyKey_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand() {
    return std::make_unique<RestoreCommand>();
}

}  // namespace cli
