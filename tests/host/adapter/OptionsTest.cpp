/*
 * Tests ParseOptions, which fills an Options value (including its nested machine and airFaults
 * settings) from an argument list. It returns false with a one-line reason when it refuses the
 * arguments. The first test passes every option, in both the separate-value and '=' spellings, and
 * then checks the defaults. The second test runs a table of bad argument lists and compares each
 * exact message. The third checks that UsageText mentions every option.
 */
#include "adapter/Options.h"

#include <gtest/gtest.h>

#include <set>

namespace adapter {
namespace {

TEST(OptionsTest, TakesEveryOptionInBothSpellings) {
    Options options;
    std::string error;
    // A value can follow as the next argument or after '='. '1e-2' shows that rates also accept
    // exponent notation.
    ASSERT_TRUE(ParseOptions({"--store-dir",
                              "/s",
                              "--factory=/f.psr",
                              "--link",
                              "/tmp/com1",
                              "--mode=link",
                              "--no-pace",
                              "--drop",
                              "0.1",
                              "--corrupt=0.05",
                              "--duplicate",
                              "1e-2",
                              "--faults",
                              "out",
                              "--seed",
                              "123",
                              "--trace",
                              "-",
                              "--strict-baud",
                              "--stuck-key",
                              "293",
                              "--stuck-key=02B3",
                              "--usb-latency=16",
                              "--air",
                              "/a",
                              "--air-dead",
                              "--air-page=2500",
                              "--air-damage",
                              "0.01",
                              "--data-baud-limit=57600"},
                             options, error))
        << error;
    EXPECT_EQ(options.storeDir, "/s");
    EXPECT_EQ(options.factoryFile, "/f.psr");
    EXPECT_EQ(options.linkPath, "/tmp/com1");
    EXPECT_EQ(options.tracePath, "-");
    EXPECT_EQ(options.machine.startMode, Mode::Link);
    EXPECT_FALSE(options.pace);
    EXPECT_DOUBLE_EQ(options.machine.faults.drop, 0.1);
    EXPECT_DOUBLE_EQ(options.machine.faults.corrupt, 0.05);
    EXPECT_DOUBLE_EQ(options.machine.faults.duplicate, 0.01);
    // "--faults out" turns on faults for output only and leaves input clean.
    EXPECT_FALSE(options.machine.faultsOnInput);
    EXPECT_TRUE(options.machine.faultsOnOutput);
    EXPECT_EQ(options.machine.seed, 123u);
    EXPECT_TRUE(options.machine.strictBaud);
    // Stuck keys are read as hexadecimal with or without leading zeros, so "293" and "02B3" give
    // 0x0293 and 0x02B3. Repeating the option adds to the set.
    EXPECT_EQ(options.machine.stuckKeys, (std::set<uint16_t>{0x0293, 0x02B3}));
    EXPECT_EQ(options.usbLatencyMs, 16u);
    EXPECT_TRUE(options.machine.air);
    EXPECT_TRUE(options.airFaults.dead);
    EXPECT_EQ(options.airFaults.pageMs, 2500u);
    EXPECT_DOUBLE_EQ(options.airFaults.damage, 0.01);
    // airFaults.seed is never given on its own. It takes the --seed value.
    EXPECT_EQ(options.airFaults.seed, 123u);  // one seed repeats the whole run
    EXPECT_EQ(options.machine.dataBaudLimit, 57600u);
    EXPECT_FALSE(options.help);

    Options defaults;
    // --store-dir alone is enough. Every other field keeps its default: pacing on, start in data
    // mode, no faults, no baud limit.
    ASSERT_TRUE(ParseOptions({"--store-dir", "d"}, defaults, error));
    EXPECT_TRUE(defaults.pace);
    EXPECT_EQ(defaults.usbLatencyMs, 0u);
    EXPECT_EQ(defaults.machine.startMode, Mode::Data);
    EXPECT_FALSE(defaults.machine.faults.Any());
    EXPECT_FALSE(defaults.machine.strictBaud);
    EXPECT_EQ(defaults.machine.dataBaudLimit, 0u);
    // --help is accepted even without --store-dir, so help can be asked for without a valid
    // command line.
    EXPECT_TRUE(ParseOptions({"--help"}, defaults, error));
    EXPECT_TRUE(defaults.help);
}

// The cases show the checks: an argument that starts with "--" is never taken as a value; rates
// must each lie in 0..1 and together add up to at most 1 (0.6 + 0.6 fails); the seed must fit an
// unsigned 64-bit range; stuck keys take no 0x prefix; --air-dead and --data-baud-limit both need
// --air.
TEST(OptionsTest, BadArgumentsAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "--store-dir DIR is required"},
        {{"--store-dir"}, "option --store-dir needs a value"},
        {{"--store-dir", "--no-pace"}, "option --store-dir needs a value"},
        {{"--store-dir="}, "option --store-dir needs a non-empty value"},
        {{"--store-dir", "d", "--mode", "command"}, "--mode must be data or link, not 'command'"},
        {{"--store-dir", "d", "--drop", "1.5"}, "--drop needs a number from 0 to 1, not '1.5'"},
        {{"--store-dir", "d", "--corrupt", "-0.1"},
         "--corrupt needs a number from 0 to 1, not '-0.1'"},
        {{"--store-dir", "d", "--duplicate", "nan"},
         "--duplicate needs a number from 0 to 1, not 'nan'"},
        {{"--store-dir", "d", "--drop", "0.5x"}, "--drop needs a number from 0 to 1, not '0.5x'"},
        {{"--store-dir", "d", "--drop", "0.6", "--corrupt", "0.6"},
         "--drop, --corrupt and --duplicate add up to more than 1"},
        {{"--store-dir", "d", "--seed", "-1"},
         "--seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
        {{"--store-dir", "d", "--seed", "18446744073709551616"},
         "--seed needs a whole number from 0 to 18446744073709551615, not "
         "'18446744073709551616'"},
        {{"--store-dir", "d", "--faults", "sideways"},
         "--faults must be in, out or both, not 'sideways'"},
        {{"--store-dir", "d", "--pace=yes"}, "option --pace takes no value"},
        {{"--store-dir", "d", "--strict-baud=9600"}, "option --strict-baud takes no value"},
        {{"--store-dir", "d", "--stuck-key", "12345"},
         "--stuck-key needs a key of 1 to 4 hexadecimal digits, not '12345'"},
        {{"--store-dir", "d", "--stuck-key", "0x29"},
         "--stuck-key needs a key of 1 to 4 hexadecimal digits, not '0x29'"},
        {{"--store-dir", "d", "--usb-latency", "256"},
         "--usb-latency needs a whole number of milliseconds from 0 to 255, not '256'"},
        {{"--store-dir", "d", "--usb-latency", "-1"},
         "--usb-latency needs a whole number of milliseconds from 0 to 255, not '-1'"},
        {{"--store-dir", "d", "--air", "a", "--air-page", "60001"},
         "--air-page needs a whole number of milliseconds from 0 to 60000, not '60001'"},
        {{"--store-dir", "d", "--air", "a", "--air-damage", "2"},
         "--air-damage needs a number from 0 to 1, not '2'"},
        {{"--store-dir", "d", "--air-dead"}, "--air-dead needs --air DIR"},
        {{"--store-dir", "d", "--air", "a", "--data-baud-limit", "0"},
         "--data-baud-limit needs a whole number of bit/s from 1 to 9999999, not '0'"},
        {{"--store-dir", "d", "--air", "a", "--data-baud-limit", "57k6"},
         "--data-baud-limit needs a whole number of bit/s from 1 to 9999999, not '57k6'"},
        {{"--store-dir", "d", "--data-baud-limit", "57600"}, "--data-baud-limit needs --air DIR"},
        {{"--store-dir", "d", "--speed", "9600"}, "unknown option '--speed'"},
        {{"--store-dir", "d", "COM1"}, "unexpected argument 'COM1'"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh Options and error string, so nothing set by an earlier case can
        // hide a failure.
        Options options;
        std::string error;
        EXPECT_FALSE(ParseOptions(c.args, options, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(OptionsTest, HelpDocumentsEveryOption) {
    const std::string usage = UsageText();
    for (const char* option :
         {"--store-dir", "--factory",  "--link",        "--mode",       "--pace",
          "--no-pace",   "--drop",     "--corrupt",     "--duplicate",  "--faults",
          "--seed",      "--trace",    "--strict-baud", "--stuck-key",  "--usb-latency",
          "--air",       "--air-dead", "--air-page",    "--air-damage", "--data-baud-limit",
          "--help"}) {
        // Only checks that each option's spelling appears somewhere in the usage text, not what
        // the text says about it.
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace adapter
