/*
 * Replays, against one open session, the library calls behind the form's Read, Write and Default,
 * and counts each call and each failed call. A fresh Calls object is built for each sequence, so
 * counts never carry over from one sequence to the next. Each public method of Calls makes one or
 * more library calls and passes every status to Count. Read is shared: ReadSequence runs it alone,
 * and DefaultSequence runs it after the factory writes.
 */
#include "bench/FormSequences.h"

#include <cstring>

#include "config/KeyMap.h"
#include "device/TestEngine.h"

namespace bench {

namespace {

constexpr char kBenchPin[] = "1234";

class Calls {
public:
    explicit Calls(uint32_t session) : session_(session) {}

    // Only the status is counted. The size written into length is dropped.
    void Size(uint16_t key) {
        uint16_t length = 0;
        Count(psSize(session_, key, STORE_READ, &length));
    }
    // arrayLength is the buffer size the library is told. The words and length it returns are
    // dropped, and only the status counts.
    void Read(uint16_t key, uint16_t arrayLength) {
        uint16_t words[NAME_BUFFER_WORDS] = {};
        uint16_t length = 1;
        Count(psRead(session_, key, STORE_READ, arrayLength, words, &length));
    }
    void Write(uint16_t key, uint16_t length, const uint16_t* words) {
        Count(psWrite(session_, key, STORE_WRITE, length, words));
    }
    void Clear(uint16_t key) { Count(psClear(session_, key, STORE_WRITE)); }
    void BdAddr() {
        uint32_t lap = 0;
        uint8_t uap = 0;
        uint16_t nap = 0;
        Count(psReadBdAddr(session_, &lap, &uap, &nap));
    }
    // Read the flags word, change bits, write back as many words as read.
    void UpdateFlags(uint16_t setBits, uint16_t clearBits) {
        // Both the read and the write are counted, and the write goes ahead whatever the read
        // returned. Only word 0 carries changed bits. For example, 0x0001 with setBits 0x0004 and
        // clearBits 0x0001 gives 0x0004.
        uint16_t received[READ_ARRAY_WORDS] = {};
        uint16_t length = 1;
        Count(psRead(session_, KEY_DEVICE_FLAGS, STORE_READ, READ_ARRAY_WORDS, received, &length));
        uint16_t data[WORK_BUFFER_WORDS] = {};
        data[0] = static_cast<uint16_t>((received[0] | setBits) & ~clearBits);
        Write(KEY_DEVICE_FLAGS, length <= READ_ARRAY_WORDS ? length : READ_ARRAY_WORDS, data);
    }
    void Text(uint16_t key, const char* text) {
        uint16_t words[NAME_BUFFER_WORDS] = {};
        size_t n = std::strlen(text);
        // Each character becomes one word, with no terminator. For example, "ab" writes 2 words,
        // 0x0061 and 0x0062.
        for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(text[i]);
        Write(key, static_cast<uint16_t>(n), words);
    }
    void Pin(const char* pin) {
        int before = result_.failed;
        Text(KEY_PIN_CODE, pin);
        // A rise in the failure count means the PIN write failed. In that case the linked keys are
        // left untouched, and each clear made otherwise is one more counted call.
        if (result_.failed != before) return;
        for (uint16_t key = KEY_PIN_LINKED_1; key <= KEY_PIN_LINKED_9; ++key) Clear(key);
    }
    void Word(uint16_t key, uint16_t value) { Write(key, 1, &value); }

    CallCount Result() const { return result_; }

private:
    // A call is counted whether or not it fails. Any status other than TE_STATUS_OK also counts as
    // failed.
    void Count(int32_t status) {
        ++result_.calls;
        if (status != TE_STATUS_OK) ++result_.failed;
    }

    uint32_t session_;
    CallCount result_;
};

// DefaultSequence also runs these sixteen calls, so Default's figures include them.
void Read(Calls& calls) {
    calls.Size(KEY_FIRMWARE_VERSION);
    calls.Read(KEY_FIRMWARE_VERSION, FIRMWARE_MAX_WORDS);
    calls.Read(KEY_SPP_ROLE, READ_ARRAY_WORDS);
    calls.Size(KEY_DEVICE_NAME);
    calls.Read(KEY_DEVICE_NAME, NAME_BUFFER_WORDS);
    calls.BdAddr();
    calls.Read(KEY_PEER_BDADDR, READ_ARRAY_WORDS);
    calls.Size(KEY_PIN_CODE);
    calls.Read(KEY_PIN_CODE, READ_ARRAY_WORDS);
    calls.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS);  // discoverable
    calls.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS);  // reconnection
    calls.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS);  // AT responses
    calls.Read(KEY_HANDSHAKE, READ_ARRAY_WORDS);
    calls.Read(KEY_DEEP_SLEEP, READ_ARRAY_WORDS);
    calls.Read(KEY_UART_FORMAT, READ_ARRAY_WORDS);
    calls.Read(KEY_UART_CONFIG, READ_ARRAY_WORDS);
}

}  // namespace

CallCount ReadSequence(uint32_t session) {
    Calls calls(session);
    Read(calls);
    return calls.Result();
}

CallCount WriteSequence(uint32_t session) {
    Calls calls(session);
    calls.Word(KEY_SPP_ROLE, ROLE_SLAVE);
    calls.Text(KEY_DEVICE_NAME, FACTORY_DEVICE_NAME);
    calls.Pin(kBenchPin);
    // Each UpdateFlags is a read plus a write, so these two flag changes cost four calls.
    calls.UpdateFlags(FLAG_DISCOVERABLE, 0);
    calls.UpdateFlags(0, FLAG_RECONNECT | FLAG_RECONNECT_AUX);
    calls.Word(KEY_HANDSHAKE, 0);
    calls.Word(KEY_DEEP_SLEEP, 0);
    calls.Write(KEY_UART_FORMAT, 3, FACTORY_UART_FORMAT);
    calls.Word(KEY_UART_CONFIG, UART_CONFIG_FLOW_OFF);
    return calls.Result();
}

CallCount DefaultSequence(uint32_t session) {
    Calls calls(session);
    calls.Word(KEY_SPP_ROLE, ROLE_SLAVE);
    calls.Word(KEY_DEVICE_FLAGS, FLAGS_FACTORY);
    calls.Text(KEY_DEVICE_NAME, FACTORY_DEVICE_NAME);
    const uint16_t noAddress[PEER_BDADDR_WORDS] = {};
    calls.Write(KEY_PEER_BDADDR, PEER_BDADDR_WORDS, noAddress);
    calls.Pin(kBenchPin);
    calls.UpdateFlags(FLAG_DISCOVERABLE, 0);
    calls.Write(KEY_UART_FORMAT, 3, FACTORY_UART_FORMAT);
    calls.Word(KEY_UART_CONFIG, UART_CONFIG_FLOW_OFF);
    Read(calls);
    return calls.Result();
}

}  // namespace bench
