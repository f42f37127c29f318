/*
 * Fills the configuration form from the adapter, with one read per key through a KeyReads that
 * holds one shared keySize. Before each read, keySize is set either by a size query or to the
 * number of words the key is expected to hold, and psRead reports its count back there. A failed
 * or short read leaves its control as it was, with three exceptions: the role radio buttons are
 * both cleared, the peer address shows all ones, and handshake and deep sleep show Disable. The
 * command buttons are enabled at the end however the reads went, but not when no session is open.
 */
#include <algorithm>
#include <string>

#include "app/KestruneDlg.h"
#include "config/CommandButtons.h"
#include "config/Encodings.h"
#include "config/KeyMap.h"
#include "config/Messages.h"
#include "device/TestEngine.h"

namespace {

// The reads of one Read share one keySize:
// psSize leaves its count there for the psRead that follows.
class KeyReads {
public:
    explicit KeyReads(uint32_t session) : session_(session) {}

    // Its result is never examined: only the read that follows decides.
    void QuerySize(uint16_t key) { psSize(session_, key, STORE_READ, &keySize); }

    // Reads key into a zeroed buffer of arrayLength words. Returns the
    // number of words that may be trusted, or -1 when the read failed.
    int Read(uint16_t key, uint16_t arrayLength, uint16_t* buffer) {
        // Because the buffer is zeroed first, words the read does not fill count as 0, and the
        // text decoders stop at them.
        std::fill(buffer, buffer + arrayLength, 0);
        if (psRead(session_, key, STORE_READ, arrayLength, buffer, &keySize) != TE_STATUS_OK) {
            return -1;
        }
        // The count is clamped to the array: a reported 20 words into a 16-word array gives 16.
        return DeliveredWords(keySize, arrayLength);
    }

    uint16_t keySize = 0;

private:
    uint32_t session_;
};

void ShowAddress(CEdit& napEdit, CEdit& uapEdit, CEdit& lapEdit, const PeerAddress& address) {
    // Holds six digits plus a terminating zero. The refill before each field matters because
    // FormatHex writes no terminator: without it, a UAP of 0xCD written after a NAP of 0x12AB
    // would show "CDAB".
    char text[7];
    std::fill(std::begin(text), std::end(text), '\0');
    FormatHex4(address.nap, text);
    napEdit.SetWindowText(text);
    std::fill(std::begin(text), std::end(text), '\0');
    FormatHex2(address.uap, text);
    uapEdit.SetWindowText(text);
    std::fill(std::begin(text), std::end(text), '\0');
    FormatHex6(address.lap, text);
    lapEdit.SetWindowText(text);
}

}  // namespace

void CKestruneDlg::ReadConfiguration() {
    CWnd* masterMode = GetDlgItem(IDC_MASTER_MODE);
    CWnd* slaveMode = GetDlgItem(IDC_SLAVE_MODE);
    CWnd* predefinedPeer = GetDlgItem(IDC_PREDEFINED_PEER);
    // With no session only the message is shown, and the buttons stay as they were.
    if (m_hTestEngine == 0) {
        MessageBox(MSG_READ_ERROR);
        return;
    }

    KeyReads reads(m_hTestEngine);
    uint16_t data[WORK_BUFFER_WORDS] = {};
    uint16_t name_data[NAME_BUFFER_WORDS] = {};
    int count;
    CWnd* peerControls[] = {predefinedPeer, &m_edPeerNap, &m_edPeerUap, &m_edPeerLap};
    auto enablePeerControls = [&](BOOL enable) {
        for (CWnd* control : peerControls) control->EnableWindow(enable);
    };

    // The firmware key gets its size from a query before it is read, and its words are decoded as
    // packed text.
    reads.QuerySize(KEY_FIRMWARE_VERSION);
    if ((count = reads.Read(KEY_FIRMWARE_VERSION, FIRMWARE_MAX_WORDS, data)) >= 0) {
        m_edFirmwareVersion.SetWindowText(PackedWordsToText(data, count).c_str());
    }

    // The role key is expected to hold one word. A value that is neither master nor slave leaves
    // all the radio buttons untouched.
    reads.keySize = 1;
    count = reads.Read(KEY_SPP_ROLE, READ_ARRAY_WORDS, data);
    if (count < 0) {
        masterMode->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        slaveMode->SendMessage(BM_SETCHECK, BST_UNCHECKED);
    } else if (count >= 1 && data[0] == ROLE_MASTER) {
        slaveMode->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        masterMode->SendMessage(BM_SETCHECK, BST_CHECKED);
        predefinedPeer->SendMessage(BM_SETCHECK, BST_CHECKED);
        enablePeerControls(TRUE);
        m_cbDiscoverable.EnableWindow(FALSE);
    } else if (count >= 1 && data[0] == ROLE_SLAVE) {
        masterMode->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        slaveMode->SendMessage(BM_SETCHECK, BST_CHECKED);
        enablePeerControls(FALSE);
        m_cbDiscoverable.EnableWindow(TRUE);
    }

    // keySize is reset before the query, so the name read does not start from the role read's
    // count.
    reads.keySize = 0;
    reads.QuerySize(KEY_DEVICE_NAME);
    if ((count = reads.Read(KEY_DEVICE_NAME, NAME_BUFFER_WORDS, name_data)) >= 0) {
        m_edDeviceName.SetWindowText(WordsToText(name_data, count).c_str());
    }

    PeerAddress local;
    // The local address comes from its own call. If that call fails, the local edits keep their
    // old text.
    if (psReadBdAddr(m_hTestEngine, &local.lap, &local.uap, &local.nap) == TE_STATUS_OK) {
        ShowAddress(m_edLocalNap, m_edLocalUap, m_edLocalLap, local);
    }

    // The peer controls follow the master button as it stands now, whether the role read set it or
    // it was left from before.
    enablePeerControls(masterMode->SendMessage(BM_GETCHECK) == BST_CHECKED);

    // An address that cannot be read, or is short, shows as all ones.
    reads.keySize = PEER_BDADDR_WORDS;
    PeerAddress peer;
    // Fewer than four trusted words count as unreadable; for example, a three-word reply shows
    // FFFF, FF and FFFFFF.
    if (reads.Read(KEY_PEER_BDADDR, READ_ARRAY_WORDS, data) >= PEER_BDADDR_WORDS) {
        peer = PeerAddressFromWords(data);
    } else {
        peer.nap = 0xFFFF;
        peer.uap = 0xFF;
        peer.lap = 0xFFFFFF;
    }
    ShowAddress(m_edPeerNap, m_edPeerUap, m_edPeerLap, peer);

    // The PIN is shown as plain text in its edit.
    reads.QuerySize(KEY_PIN_CODE);
    if ((count = reads.Read(KEY_PIN_CODE, READ_ARRAY_WORDS, data)) >= 0) {
        m_edPinCode.SetWindowText(WordsToText(data, count).c_str());
    }

    // The flags word is read once for each control it drives.
    reads.keySize = 1;
    // Each control takes its bit only from a read that delivered a word, so one failed read leaves
    // only its own list alone.
    if (reads.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS, data) >= 1) {
        m_cbDiscoverable.SetCurSel((data[0] & FLAG_DISCOVERABLE) ? 1 : 0);
    }
    reads.keySize = 1;
    if (reads.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS, data) >= 1) {
        m_cbReconnect.SetCurSel((data[0] & FLAG_RECONNECT) ? 1 : 0);
    }
    reads.keySize = 1;
    if (reads.Read(KEY_DEVICE_FLAGS, READ_ARRAY_WORDS, data) >= 1) {
        m_bAtResponseOff = (data[0] & FLAG_AT_RESPONSE_OFF) ? 1 : 0;
        // Row 0 of the list means responses are off, the inverse of the flag bit; m_bAtResponseOff
        // keeps the bit's value.
        m_cbAtResponse.SetCurSel(m_bAtResponseOff ? 0 : 1);
    }

    // Anything but an exact 1, or no value, shows "Disable".
    reads.keySize = 1;
    count = reads.Read(KEY_HANDSHAKE, READ_ARRAY_WORDS, data);
    m_cbHandshake.SetCurSel(count >= 1 && data[0] == 1 ? 1 : 0);
    reads.keySize = 1;
    count = reads.Read(KEY_DEEP_SLEEP, READ_ARRAY_WORDS, data);
    m_cbDeepSleep.SetCurSel(count >= 1 && data[0] == 1 ? 1 : 0);

    // Each word on its own; a value outside its encoding leaves its list alone.
    reads.keySize = 3;
    count = reads.Read(KEY_UART_FORMAT, READ_ARRAY_WORDS, data);
    if (count >= 1) {
        // Codes must match the table exactly; a code in no row leaves the baud list on its current
        // row.
        const int row = BaudRowOfCode(data[0]);
        if (row >= 0) m_cbBaudRate.SetCurSel(row);
    }
    // Parity and stop bits use their word values directly as list rows: 0 to 2 for parity and 0 to
    // 1 for stop bits.
    if (count >= 2 && data[1] <= 2) m_cbParity.SetCurSel(data[1]);
    if (count >= 3 && data[2] <= 1) m_cbStopBits.SetCurSel(data[2]);

    reads.keySize = 1;
    if (reads.Read(KEY_UART_CONFIG, READ_ARRAY_WORDS, data) >= 1) {
        m_cbFlowControl.SetCurSel((data[0] & UART_CONFIG_RTS_CTS) ? 1 : 0);
    }

    // This is reached however the reads went, including when all of them failed.
    EnableCommandButtons(*this, TRUE);
}
