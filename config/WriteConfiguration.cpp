/*
 * Reads the dialog's controls and writes them to the chip as configuration keys, one ConfigWriter
 * write after another: the SPP role, the device name, the peer address and its flags in master
 * mode with a predefined peer, the PIN code, the slave's flags, handshake and deep sleep, the UART
 * format and the flow control. The single word buffer `data` is shared by most writes and zeroed
 * before each key. Nothing is written when BeginStoringCommand refuses, and the command buttons
 * are enabled again only after a pause of one second.
 */
#include <algorithm>
#include <string>

#include "app/KestruneDlg.h"
#include "config/CommandButtons.h"
#include "config/ConfigWriter.h"
#include "config/Encodings.h"
#include "config/KeyMap.h"
#include "config/Messages.h"

void CKestruneDlg::WriteConfiguration() {
    if (!BeginStoringCommand(*this, m_hTestEngine)) return;

    ConfigWriter writer(*this, m_hTestEngine);
    uint16_t data[WORK_BUFFER_WORDS] = {};
    // Each key's write starts from a zeroed buffer, so words left from the key before are never
    // sent with it.
    auto zeroData = [&data] { std::fill(std::begin(data), std::end(data), 0); };
    const bool master = IsDlgButtonChecked(IDC_MASTER_MODE) == BST_CHECKED;
    const bool slave = IsDlgButtonChecked(IDC_SLAVE_MODE) == BST_CHECKED;
    const bool predefinedPeer = IsDlgButtonChecked(IDC_PREDEFINED_PEER) == BST_CHECKED;

    zeroData();
    // When both role buttons are checked, master wins; when neither is, the role word is 0.
    data[0] = master ? ROLE_MASTER : slave ? ROLE_SLAVE : 0;
    writer.Write(KEY_SPP_ROLE, 1, data, MSG_SET_SPP_ROLE_FAILED);

    const std::string name = m_edDeviceName.GetWindowTextString();
    if (!name.empty()) {
        uint16_t name_data[NAME_BUFFER_WORDS];
        // A name longer than NAME_BUFFER_WORDS characters is cut to that many, and n is both the
        // count converted and the length written.
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(name.size(), NAME_BUFFER_WORDS));
        TextToWords(name.data(), n, name_data);
        writer.Write(KEY_DEVICE_NAME, n, name_data, MSG_SET_DEVICE_NAME_FAILED);
    }

    if (master && predefinedPeer) {
        zeroData();
        const PeerAddress peer = ParsePeerAddress(m_edPeerNap.GetWindowTextString().c_str(),
                                                  m_edPeerUap.GetWindowTextString().c_str(),
                                                  m_edPeerLap.GetWindowTextString().c_str());
        PeerAddressToWords(peer, data);
        writer.Write(KEY_PEER_BDADDR, PEER_BDADDR_WORDS, data, MSG_SET_PEER_BDADDR_FAILED);
        // No zero fill: words 1 to 3 of this flags write still hold the address.
        writer.UpdateFlags(data, 0, FLAG_DISCOVERABLE, MSG_SET_DISCOVERABLE_FAILED);
        zeroData();
        // After the zero fill this sets both reconnect flags and clears none.
        writer.UpdateFlags(data, FLAG_RECONNECT | FLAG_RECONNECT_AUX, 0, MSG_SET_RECONNECT_FAILED);
    }

    const std::string pin = m_edPinCode.GetWindowTextString();
    // A PIN that is too long is reported and not stored, but the writes after it still run.
    if (pin.size() > PIN_CODE_MAX_CHARS) {
        writer.Report(MSG_PIN_CODE_TOO_LONG);
    } else {
        zeroData();
        TextToWords(pin.data(), pin.size(), data);
        writer.StorePinCode(data, static_cast<uint16_t>(pin.size()));
    }

    if (slave) {
        zeroData();
        // Combo row 1 sets FLAG_DISCOVERABLE; any other row, or no selection, clears it.
        const bool discoverable = m_cbDiscoverable.GetCurSel() == 1;
        writer.UpdateFlags(data, discoverable ? FLAG_DISCOVERABLE : 0,
                           discoverable ? 0 : FLAG_DISCOVERABLE, MSG_SET_DISCOVERABLE_FAILED);
        writer.UpdateFlags(data, 0, FLAG_RECONNECT | FLAG_RECONNECT_AUX, MSG_SET_RECONNECT_FAILED);
    }

    zeroData();
    data[0] = m_cbHandshake.GetCurSel() == 1 ? 1 : 0;
    writer.Write(KEY_HANDSHAKE, 1, data, MSG_SET_HANDSHAKE_FAILED);
    data[0] = m_cbDeepSleep.GetCurSel() == 1 ? 1 : 0;
    writer.Write(KEY_DEEP_SLEEP, 1, data, MSG_SET_HANDSHAKE_FAILED);

    zeroData();
    data[0] = BaudCodeOfRow(m_cbBaudRate.GetCurSel());
    const int parity = m_cbParity.GetCurSel();
    // Parity rows 1 and 2 are stored as they are; any other row, including -1 when nothing is
    // selected, becomes 0.
    data[1] = parity == 1 || parity == 2 ? static_cast<uint16_t>(parity) : 0;
    data[2] = m_cbStopBits.GetCurSel() == 1 ? 1 : 0;
    writer.Write(KEY_UART_FORMAT, 3, data, MSG_SET_UART_BAUDRATE_FAILED);

    zeroData();
    data[0] = m_cbFlowControl.GetCurSel() == 1 ? UART_CONFIG_FLOW_ON : UART_CONFIG_FLOW_OFF;
    writer.Write(KEY_UART_CONFIG, 1, data, MSG_SET_UART_CONFIG_FAILED);

    Sleep(1000);
    EnableCommandButtons(*this, TRUE);
}
