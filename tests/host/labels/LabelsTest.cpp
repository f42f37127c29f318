#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/UtcTime.h"
#include "labels/LabelOutput.h"
#include "labels/LabelTemplate.h"
#include "programs/CommandWords.h"
#include "tests/host/common/TempDir.h"

namespace labels {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;

LabelFields Fields() {
    LabelFields fields;
    fields.name = "Unit-0042";
    fields.address = "0002:5B:12A1B2";
    fields.seq = 42;
    fields.firmware = "1.07";
    fields.date = "2026-12-17";
    fields.profile = "/p/pump.toml";
    return fields;
}

TEST(LabelTemplate, RendersEveryFieldAndRefusesTheRest) {
    std::string error;
    std::optional<LabelTemplate> zpl = LabelTemplate::Parse(
        "^XA^FD{name}^FS\n^FD{addr} {lap} {addr4} #{seq}^FS\n{firmware} {date} {profile} {{x}}^XZ",
        "pump.zpl", error);
    ASSERT_TRUE(zpl) << error;
    EXPECT_EQ(zpl->Render(Fields()),
              "^XA^FDUnit-0042^FS\n^FD0002:5B:12A1B2 12A1B2 A1B2 #42^FS\n1.07 2026-12-17 "
              "/p/pump.toml {x}^XZ");
    LabelFields odd = Fields();
    odd.seq.reset();
    odd.firmware = "1.0\n^XZ\x1b";  // device text cannot add a line or a command
    EXPECT_EQ(LabelTemplate::Parse("{seq}|{firmware}", "t", error)->Render(odd), "|1.0?^XZ?");
    EXPECT_FALSE(zpl->UsesUnit());
    odd.unit = "SN-7\n^XZ~JR";
    std::optional<LabelTemplate> unit = LabelTemplate::Parse("^FD{unit}^FS", "t", error);
    ASSERT_TRUE(unit) << error;
    EXPECT_TRUE(unit->UsesUnit());
    // A template in ZPL: a scanned code or a device's text starts no command.
    EXPECT_EQ(unit->Render(odd), "^FDSN-7??XZ?JR^FS");
    EXPECT_EQ(zpl->Render(odd).substr(0, 40), "^XA^FDUnit-0042^FS\n^FD0002:5B:12A1B2 12A");
    EXPECT_NE(zpl->Render(odd).find("\n1.0??XZ? 2026"), std::string::npos) << zpl->Render(odd);

    const std::pair<const char*, const char*> bad[] = {
        {"PIN: {pin}", "label t: line 1: unknown field {pin}; fields: {name}, {addr}"},
        {"a\nb\n{Name}", "label t: line 3: unknown field {Name}"},
        {"{name", "label t: line 1: '{' is not closed"},
        {"{name\n}", "label t: line 1: '{' is not closed"},
        {"a}", "label t: line 1: '}' closes no field"},
        {"{seq:04}", "unknown field {seq:04}"},
    };
    for (const auto& [text, message] : bad) {
        EXPECT_FALSE(LabelTemplate::Parse(text, "t", error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    EXPECT_EQ(base::UtcDate(1797500000), "2026-12-17");
}

TEST(LabelOutput, WritesTheLabelWholeUnderItsAddress) {
    TempDir dir;
    const std::string labels = dir.File("state/labels");
    std::string error;
    const std::string path = WriteLabel(labels, "0002:5B:12A1B2", "first", error);
    ASSERT_EQ(path, labels + "/0002-5B-12A1B2.txt") << error;
    EXPECT_EQ(WriteLabel(labels, "0002:5B:12A1B2", "second", error), path);
    EXPECT_EQ(ReadText(path), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(labels), {}), 1);  // no leftovers
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    for (const char* address : {"", "../../etc/x", "0002:5B:12A1B2/.."}) {
        EXPECT_EQ(WriteLabel(labels, address, "x", error), "") << address;
    }
}

TEST(LabelOutput, TheCommandGetsTheLabelFileAsOneArgumentAndNoShellRuns) {
    TempDir dir;
    // A script that writes each argument it gets on a line of its own.
    const std::string script = dir.File("print-args");
    std::ofstream(script) << "#!/bin/sh\nout=$1\nshift\nfor a in \"$@\"; do printf '%s\\n' "
                             "\"$a\"; done >\"$out\"\necho printed >&2\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    std::ofstream(dir.File("x")) << "keep me";
    const std::string labels = dir.File("$(touch y); rm -rf x `touch z`");
    std::string error;
    const std::string label =
        WriteLabel(labels, "0002:5B:12A1B2", "Unit; rm -rf x $(touch y)", error);
    ASSERT_FALSE(label.empty()) << error;

    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(dir.File("").c_str()), 0);
    std::optional<std::vector<std::string>> words =
        programs::SplitCommand("'" + script + "' " + dir.File("args.txt"), error);
    ASSERT_TRUE(words) << error;
    const bool ran = RunLabelCommand(*words, label, 10000, error);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(ran) << error;
    EXPECT_EQ(ReadText(dir.File("args.txt")), label + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File("x")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("y")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("z")));
}

TEST(LabelOutput, AFailingCommandSaysWhy) {
    TempDir dir;
    const std::string label = dir.File("l.txt");
    std::ofstream(label) << "x";
    const struct {
        std::vector<std::string> words;
        int timeoutMs;
        const char* message;
    } cases[] = {
        {{"kestrune-no-such-printer"}, 5000, "cannot run kestrune-no-such-printer: "},
        {{"sh", "-c", "echo 'lp: printer zebra is off' >&2; exit 3", "sh"},
         5000,
         "sh failed with exit status 3: lp: printer zebra is off"},
        {{"sh", "-c", "sleep 30", "sh"}, 200, "sh did not end within 0 s and was stopped"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(RunLabelCommand(c.words, label, c.timeoutMs, error)) << c.words[0];
        EXPECT_EQ(error.find(c.message), 0u) << error;
    }
}

// A print command may leave a helper running that holds its standard
// error: the command is done when it ends, not when the helper does. With
// a wait for the helper this would take the whole hour.
TEST(LabelOutput, ACommandIsDoneWhenItEndsWhateverItLeftRunning) {
    TempDir dir;
    const std::string label = dir.File("l.txt");
    std::ofstream(label) << "x";
    const std::string pidFile = dir.File("helper.pid");
    const std::vector<std::string> words = {
        "sh", "-c", "sleep 3600 & echo $! >\"$0\"; echo 'queued' >&2; exit $1", pidFile};
    for (const char* status : {"0", "4"}) {
        std::vector<std::string> run = words;
        run.push_back(status);
        std::string error;
        const bool ran = RunLabelCommand(run, label, 3600 * 1000, error);
        const pid_t helper = std::stoi(ReadText(pidFile));
        ::kill(helper, SIGKILL);
        if (std::string(status) == "0") {
            EXPECT_TRUE(ran) << error;
        } else {
            EXPECT_FALSE(ran);
            EXPECT_EQ(error, "sh failed with exit status 4: queued");
        }
    }
}

}  // namespace
}  // namespace labels
