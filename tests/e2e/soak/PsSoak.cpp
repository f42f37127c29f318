// Soak of PS writes, reads and clears through the TestEngine library against
// a running adapter, usually one that drops, corrupts and duplicates frames.
// It keeps, for each key, the values the adapter may hold given what the
// library reported, and checks every read against them: a read reported
// successful must give a value that was written, the last one when the last
// write was reported stored. At the end it writes that model, so the caller
// can check the adapter's store file against it.
//
//   kestrune-soak --port PATH [--rounds N] [--seed N] [--model FILE]
//
// Exit status 0 when the library never reported a wrong value, 1 when it
// did, 2 on bad arguments or when no session opens.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/TestEngine.h"
#include "tests/e2e/soak/KeyModel.h"

namespace {

constexpr uint16_t kStoreRead = 7;
constexpr uint16_t kStoreWrite = 1;
constexpr uint16_t kFirstKey = 0x0300;  // keys the form never touches
constexpr uint16_t kKeyCount = 8;
constexpr uint16_t kReadCapacity = 16;
constexpr int kMaxWriteWords = 12;
constexpr int32_t kNoValue = TE_STATUS_CHIP_BASE + 3;

struct Settings {
    std::string port;
    int rounds = 300;
    uint64_t seed = 1;
    std::string modelPath;
};

bool ParseArguments(int argc, char** argv, Settings* settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--port") {
            settings->port = value;
        } else if (name == "--rounds") {
            settings->rounds = std::atoi(value.c_str());
        } else if (name == "--seed") {
            settings->seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "--model") {
            settings->modelPath = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !settings->port.empty() && settings->rounds > 0;
}

struct Counts {
    int writes = 0, writesFailed = 0;
    int reads = 0, readsFailed = 0;
    int clears = 0, clearsFailed = 0;
    int violations = 0;
    std::map<int32_t, int> failures;  // status of every failed call
};

class Soak {
public:
    Soak(uint32_t handle, uint64_t seed) : handle_(handle), random_(seed) {}

    void Round() {
        uint16_t key = RandomKey();
        if (Chance(10)) {
            Clear(key);
        } else {
            Write(key);
        }
        Read(Chance(50) ? key : RandomKey());
    }

    // Reads every key once more; a read that fails is tried again, so the
    // model ends as narrow as the line allows.
    void Settle() {
        for (uint16_t k = 0; k < kKeyCount; ++k) {
            for (int attempt = 0; attempt < 3 && !Read(kFirstKey + k); ++attempt) {
            }
        }
    }

    const Counts& Totals() const { return counts_; }
    const KeyModel& Model() const { return model_; }

private:
    bool Chance(int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
    }
    uint16_t RandomKey() {
        return kFirstKey + std::uniform_int_distribution<uint16_t>(0, kKeyCount - 1)(random_);
    }

    void Write(uint16_t key) {
        std::vector<uint16_t> value(std::uniform_int_distribution<int>(0, kMaxWriteWords)(random_));
        // Frame delimiters and escapes are the bytes most worth sending.
        const uint16_t special[] = {0x00C0, 0xC0DB, 0xDBDC, 0xC0C0, 0x0000, 0xFFFF};
        for (uint16_t& word : value) {
            word = Chance(30) ? special[std::uniform_int_distribution<int>(0, 5)(random_)]
                              : static_cast<uint16_t>(random_());
        }
        // The form passes its buffer also for a value of no words.
        uint16_t buffer[kMaxWriteWords] = {};
        std::copy(value.begin(), value.end(), buffer);
        int32_t status =
            psWrite(handle_, key, kStoreWrite, static_cast<uint16_t>(value.size()), buffer);
        ++counts_.writes;
        if (status != TE_STATUS_OK) {
            ++counts_.writesFailed;
            ++counts_.failures[status];
        }
        model_.Wrote(key, value, status == TE_STATUS_OK);
    }

    void Clear(uint16_t key) {
        int32_t status = psClear(handle_, key, kStoreWrite);
        ++counts_.clears;
        if (status != TE_STATUS_OK) {
            ++counts_.clearsFailed;
            ++counts_.failures[status];
        }
        model_.Wrote(key, std::nullopt, status == TE_STATUS_OK);
    }

    // True when the read told something about the key.
    bool Read(uint16_t key) {
        // Words past what the library reports must stay untouched.
        std::vector<uint16_t> words(kReadCapacity + 4, 0xA5A5);
        uint16_t length = 0xFFFF;
        int32_t status = psRead(handle_, key, kStoreRead, kReadCapacity, words.data(), &length);
        ++counts_.reads;
        std::string problem;
        bool learned = true;
        if (status == TE_STATUS_OK) {
            if (length > kReadCapacity) {
                problem = "reported " + std::to_string(length) + " words";
            } else {
                for (size_t i = kReadCapacity; i < words.size(); ++i) {
                    if (words[i] != 0xA5A5) problem = "wrote past the array";
                }
                std::vector<uint16_t> value(words.begin(), words.begin() + length);
                if (problem.empty() && !model_.Read(key, value)) problem = "a value never written";
            }
        } else if (status == kNoValue) {
            if (!model_.Read(key, std::nullopt)) problem = "no value after a reported write";
        } else {
            ++counts_.readsFailed;
            ++counts_.failures[status];
            learned = false;
        }
        if (!problem.empty()) {
            ++counts_.violations;
            std::printf("VIOLATION key %04x: %s\n", key, problem.c_str());
        }
        return learned;
    }

    uint32_t handle_;
    std::mt19937_64 random_;
    KeyModel model_;
    Counts counts_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArguments(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: kestrune-soak --port PATH [--rounds N] [--seed N] [--model FILE]\n");
        return 2;
    }
    auto begin = std::chrono::steady_clock::now();
    uint32_t handle = openTestEngine(1, settings.port.c_str(), 9600, 5000, 0);
    if (handle == 0) {
        std::fprintf(stderr, "kestrune-soak: no session on %s\n", settings.port.c_str());
        return 2;
    }
    Soak soak(handle, settings.seed);
    for (int i = 0; i < settings.rounds; ++i) soak.Round();
    soak.Settle();
    closeTestEngine(handle);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const Counts& c = soak.Totals();
    std::printf(
        "kestrune-soak: %d rounds in %.1f s: writes %d (%d failed), clears %d (%d failed), "
        "reads %d (%d failed), violations %d\n",
        settings.rounds, seconds, c.writes, c.writesFailed, c.clears, c.clearsFailed, c.reads,
        c.readsFailed, c.violations);
    for (const auto& [status, count] : c.failures) {
        std::printf("kestrune-soak: status %d (0x%x) %d times\n", status, status, count);
    }
    if (!settings.modelPath.empty() && !soak.Model().Save(settings.modelPath)) {
        std::fprintf(stderr, "kestrune-soak: cannot write %s\n", settings.modelPath.c_str());
        return 2;
    }
    return c.violations == 0 ? 0 : 1;
}
