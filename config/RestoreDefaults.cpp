/*
 * Stores the factory configuration key by key and then reads it back into the form. Each store
 * reports its own failure and the sequence goes on. The flags key is stored twice: first as
 * FLAGS_FACTORY, then by a read-modify-write that sets FLAG_DISCOVERABLE on whatever the adapter
 * holds at that point. The command buttons are disabled at the start and enabled again after the
 * read-back and a one-second pause.
 */
#include <algorithm>

#include "app/KestruneDlg.h"
#include "config/CommandButtons.h"
#include "config/ConfigWriter.h"
#include "config/Encodings.h"
#include "config/KeyMap.h"
#include "config/Messages.h"

namespace {

// The factory PIN is a setting of the tool: a string resource fixed when
// the program is built. Returns false when it is missing or malformed.
bool LoadFactoryPin(char (&pin)[16]) {
    pin[0] = '\0';
    // A resource longer than the buffer is cut to 15 characters, and the four-digit check then
    // rejects it.
    LoadStringA(AfxGetInstanceHandle(), IDS_FACTORY_PIN, pin, sizeof pin);
    return IsFactoryPin(pin);
}

}  // namespace

void CKestruneDlg::RestoreDefaults() {
    if (!BeginStoringCommand(*this, m_hTestEngine)) return;

    ConfigWriter writer(*this, m_hTestEngine);
    uint16_t data[WORK_BUFFER_WORDS] = {};
    auto zeroData = [&data] { std::fill(std::begin(data), std::end(data), 0); };

    zeroData();
    data[0] = ROLE_SLAVE;
    writer.Write(KEY_SPP_ROLE, 1, data, MSG_SET_SPP_ROLE_FAILED);
    data[0] = FLAGS_FACTORY;
    writer.Write(KEY_DEVICE_FLAGS, 1, data, MSG_SET_RECONNECT_FAILED);

    // This is the name's length without its terminator; its 20 characters fit in
    // NAME_BUFFER_WORDS, and only those words are written.
    constexpr uint16_t nameLength = sizeof FACTORY_DEVICE_NAME - 1;
    uint16_t name_data[NAME_BUFFER_WORDS];
    TextToWords(FACTORY_DEVICE_NAME, nameLength, name_data);
    writer.Write(KEY_DEVICE_NAME, nameLength, name_data, MSG_SET_DEVICE_NAME_FAILED);

    zeroData();
    // The peer address is stored as four zero words.
    writer.Write(KEY_PEER_BDADDR, PEER_BDADDR_WORDS, data, MSG_SET_PEER_BDADDR_FAILED);

    zeroData();
    char pin[16];
    if (LoadFactoryPin(pin)) {
        // Only the four digits become words; StorePinCode then clears the PIN-linked keys if the
        // store succeeds.
        TextToWords(pin, FACTORY_PIN_DIGITS, data);
        writer.StorePinCode(data, FACTORY_PIN_DIGITS);
    } else {
        writer.Report(MSG_FACTORY_PIN_INVALID);
    }

    zeroData();
    // Sets the discoverable bit on top of the flags now held, writing only as many words as the
    // read delivered.
    writer.UpdateFlags(data, FLAG_DISCOVERABLE, 0, MSG_SET_DISCOVERABLE_FAILED);

    zeroData();
    std::copy(std::begin(FACTORY_UART_FORMAT), std::end(FACTORY_UART_FORMAT), data);
    writer.Write(KEY_UART_FORMAT, 3, data, MSG_SET_UART_BAUDRATE_FAILED);

    zeroData();
    data[0] = UART_CONFIG_FLOW_OFF;
    writer.Write(KEY_UART_CONFIG, 1, data, MSG_SET_UART_CONFIG_FAILED);

    // The read-back shows what the adapter now holds, including rows whose store failed.
    ReadConfiguration();
    Sleep(1000);
    EnableCommandButtons(*this, TRUE);
}
