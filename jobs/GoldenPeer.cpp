/*
 * Makes a known-good adapter act as a unit's peer through its RAM store only, and returns it to
 * its persistent settings with a cold reset. TakePeer writes role, PIN, peer address and flags in
 * that order through WriteToRam, which verifies each value by reading it back. The && chain stops
 * at the first failure, and the warm reset runs only after all four writes are verified.
 */
#include "jobs/GoldenPeer.h"

#include "config/KeyMap.h"
#include "connection/AdapterConnection.h"
#include "device/TestEngine.h"
#include "jobs/KeyAccess.h"
#include "link/Pdu.h"

namespace jobs {
namespace {

bool WriteToRam(testengine::Session& golden, uint16_t key, const std::vector<uint16_t>& words,
                std::string& error) {
    // The cast narrows to 16 bits; TakePeer checks the PIN length before any write.
    const auto length = static_cast<uint16_t>(words.size());
    int32_t status = golden.WriteKey(key, link::kStoreRam, length, words.data());
    if (status != TE_STATUS_OK) {
        error = "the golden's RAM store: writing " + KeyLabel(key) +
                " failed: " + connection::StatusText(status);
        return false;
    }
    // The buffer holds the largest possible value, so the whole stored value is compared. It
    // shrinks to the words read, or to empty on a failed read.
    std::vector<uint16_t> back(testengine::kMaxValueWords);
    uint16_t got = 0;
    status =
        golden.ReadKey(key, link::kStoreRam, static_cast<uint16_t>(back.size()), back.data(), &got);
    back.resize(status == TE_STATUS_OK ? got : 0);
    // Any difference in length or in any word counts as a failed write.
    if (status != TE_STATUS_OK || back != words) {
        error = "the golden's RAM store: " + KeyLabel(key) + " did not read back as written" +
                (status == TE_STATUS_OK ? "" : " (" + connection::StatusText(status) + ")");
        return false;
    }
    return true;
}

}  // namespace

bool TakePeer(testengine::Session& golden, const GoldenPeer& peer, std::string& error) {
    // Checked before anything is written, so an over-long PIN leaves the golden untouched.
    if (peer.pin.size() > PIN_CODE_MAX_CHARS) {
        error =
            "the unit's PIN is longer than " + std::to_string(PIN_CODE_MAX_CHARS) + " characters";
        return false;
    }
    // Its own flags, RAM first: a golden not let go after its last unit
    // still works out the same word.
    uint16_t flags = 0;
    uint16_t length = 0;
    int32_t status = golden.ReadKey(KEY_DEVICE_FLAGS, link::kStoreAll, 1, &flags, &length);
    // The flags value must be exactly one word.
    if (status != TE_STATUS_OK || length != 1) {
        error = "the golden's " + KeyLabel(KEY_DEVICE_FLAGS) + " could not be read" +
                (status == TE_STATUS_OK ? "" : ": " + connection::StatusText(status));
        return false;
    }
    // Sets both reconnect bits, clears discoverable and keeps every other bit as read.
    flags =
        static_cast<uint16_t>((flags | FLAG_RECONNECT | FLAG_RECONNECT_AUX) & ~FLAG_DISCOVERABLE);
    uint16_t address[PEER_BDADDR_WORDS];
    PeerAddressToWords(peer.unit, address);
    // When a step fails, error holds that step's reason, and the values already written stay in
    // RAM.
    return WriteToRam(golden, KEY_SPP_ROLE, {ROLE_MASTER}, error) &&
           WriteToRam(golden, KEY_PIN_CODE, peer.pin, error) &&
           WriteToRam(golden, KEY_PEER_BDADDR, {address, address + PEER_BDADDR_WORDS}, error) &&
           WriteToRam(golden, KEY_DEVICE_FLAGS, {flags}, error) && [&] {
               // This lambda runs only after all four writes have read back correctly.
               const int32_t reset = golden.WarmReset();
               if (reset == TE_STATUS_OK) return true;
               error = "the golden's warm reset failed: " + connection::StatusText(reset);
               return false;
           }();
}

bool LetGo(testengine::Session& golden, std::string& error) {
    // error is set only when the reset fails.
    const int32_t status = golden.ColdReset();
    if (status == TE_STATUS_OK) return true;
    error = "the golden's cold reset failed: " + connection::StatusText(status);
    return false;
}

}  // namespace jobs
