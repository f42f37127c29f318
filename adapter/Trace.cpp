/*
 * Turns traffic on the line into one-line log entries. Frames feeds raw bytes to a private frame
 * decoder for each direction, separate from the link's own, and logs each decoded packet and any
 * newly dropped frames. Command parses the request and response PDUs and describes the chip
 * command with its result. Data shows data-mode bytes with escapes. Every entry goes through Note,
 * which stamps the time, flushes, and writes nothing without an output file.
 */
#include "adapter/Trace.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "link/Pdu.h"

namespace adapter {
namespace {

// These keys, the PIN code and the range through kKeyLastPinLinked, have their values shown only
// as a word count.
constexpr uint16_t kKeyPinCode = 0x0294;
constexpr uint16_t kKeyFirstPinLinked = 0x02B3;
constexpr uint16_t kKeyLastPinLinked = 0x02BB;
// Longer values are cut after this many words and end in " ...".
constexpr size_t kWordsShown = 8;

bool IsSecret(uint16_t key) {
    return key == kKeyPinCode || (key >= kKeyFirstPinLinked && key <= kKeyLastPinLinked);
}

// 0x294 gives "0x0294"; the six characters and terminator fit the buffer.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Takes words from first onward, clipped to those present: with 5 words, first 3 and count 10, two
// are shown. Returns an empty string when first lies past the end.
std::string Words(uint16_t key, const std::vector<uint16_t>& payload, size_t first, size_t count) {
    if (first > payload.size()) return "";
    count = std::min(count, payload.size() - first);
    if (IsSecret(key)) return " [" + std::to_string(count) + " words hidden]";
    std::string text = " [";
    for (size_t i = 0; i < count && i < kWordsShown; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%s%04x", i == 0 ? "" : " ", payload[first + i]);
        text += word;
    }
    if (count > kWordsShown) text += " ...";
    return text + "]";
}

// The status indexes the table; values past its end read "status?".
const char* StatusName(uint16_t status) {
    static const char* const kNames[] = {"OK",      "NO_SUCH_VARID",    "TOO_BIG",   "NO_VALUE",
                                         "BAD_REQ", "NO_ACCESS",        "READ_ONLY", "WRITE_ONLY",
                                         "ERROR",   "PERMISSION_DENIED"};
    return status < sizeof kNames / sizeof kNames[0] ? kNames[status] : "status?";
}

// Only a payload of exactly four bytes that matches an entry gets a name; anything else gives
// null.
const char* LinkMessageName(const std::vector<uint8_t>& payload) {
    static const struct {
        uint8_t bytes[4];
        const char* name;
    } kMessages[] = {{{0xDA, 0xDC, 0xED, 0xED}, "SYNC"},
                     {{0xAC, 0xAF, 0xEF, 0xEE}, "SYNC RESP"},
                     {{0xAD, 0xEF, 0xAC, 0xED}, "CONF"},
                     {{0xDE, 0xAD, 0xD0, 0xD0}, "CONF RESP"}};
    if (payload.size() != 4) return nullptr;
    for (const auto& message : kMessages) {
        if (std::memcmp(payload.data(), message.bytes, 4) == 0) return message.name;
    }
    return nullptr;
}

std::string DescribeRequest(const link::Pdu& pdu) {
    // For PS requests p[0] is the key, p[1] the length and p[2] the stores, with value words from
    // p[3]; PS_CLR_STORES keeps its stores in p[1].
    const std::vector<uint16_t>& p = pdu.payload;  // at least 4 words
    const std::string type = pdu.type == link::kGetReq   ? "GETREQ"
                             : pdu.type == link::kSetReq ? "SETREQ"
                                                         : "type " + Hex4(pdu.type);
    const std::string head = "#" + std::to_string(pdu.seqno) + " ";
    switch (pdu.varid) {
        case link::kVarPs:
            // Only writes carry value words, and at most p[1] of them are shown. In the other
            // cases the type is named only when it differs from the one expected for that varid.
            if (pdu.type == link::kSetReq) {
                return head + "PS write key " + Hex4(p[0]) + " length " + std::to_string(p[1]) +
                       " stores " + Hex4(p[2]) + Words(p[0], p, 3, p[1]);
            }
            return head + "PS read key " + Hex4(p[0]) + " length " + std::to_string(p[1]) +
                   " stores " + Hex4(p[2]) + (pdu.type == link::kGetReq ? "" : " " + type);
        case link::kVarPsSize:
            return head + "PS_SIZE key " + Hex4(p[0]) + " stores " + Hex4(p[2]) +
                   (pdu.type == link::kGetReq ? "" : " " + type);
        case link::kVarPsClrStores:
            return head + "PS_CLR_STORES key " + Hex4(p[0]) + " stores " + Hex4(p[1]) +
                   (pdu.type == link::kSetReq ? "" : " " + type);
        case link::kVarColdReset:
            return head + "COLD_RESET" + (pdu.type == link::kSetReq ? "" : " " + type);
        case link::kVarWarmReset:
            return head + "WARM_RESET" + (pdu.type == link::kSetReq ? "" : " " + type);
        default:
            return head + type + " varid " + Hex4(pdu.varid);
    }
}

std::string DescribeResult(const link::Pdu& request, const link::Pdu& response) {
    std::string text = std::string(" -> ") + StatusName(response.status);
    // A failed status ends the text after its name; only OK responses show data.
    if (response.status != link::kStatusOk) return text;
    const std::vector<uint16_t>& p = response.payload;
    // The secrecy check uses the key echoed in the response.
    if (request.varid == link::kVarPs && request.type == link::kGetReq) {
        text += Words(p[0], p, 3, p[1]);
    } else if (request.varid == link::kVarPsSize) {
        text += " size " + std::to_string(p[1]);
    }
    return text;
}

}  // namespace

// The sequence number appears only on reliable packets. The four link-establishment messages are
// named only on their own channel; on any other channel the same bytes show as a byte count.
std::string Trace::DescribePacket(const link::Packet& packet) {
    std::string text = "ch" + std::to_string(packet.channel);
    if (packet.reliable) text += " seq " + std::to_string(packet.seq);
    text += " ack " + std::to_string(packet.ack);
    if (const char* name = LinkMessageName(packet.payload);
        name != nullptr && packet.channel == link::kChannelLinkEstablishment) {
        return text + " " + name;
    }
    text += " " + std::to_string(packet.payload.size()) + " bytes";
    if (!packet.hasCrc) text += " no CRC";
    return text;
}

std::string Trace::DescribeCommand(const std::vector<uint8_t>& request,
                                   const std::vector<uint8_t>& response) {
    const std::optional<link::Pdu> in = link::ParsePdu(request.data(), request.size());
    // An unparsable request is described only by its size.
    if (!in) return "malformed PDU of " + std::to_string(request.size()) + " bytes: ignored";
    std::string text = DescribeRequest(*in);
    // No response is expected only for a reset SETREQ; any other request left unanswered is shown
    // as ignored.
    if (response.empty()) {
        const bool reset = in->varid == link::kVarColdReset || in->varid == link::kVarWarmReset;
        return text + (reset && in->type == link::kSetReq ? " -> reboot requested" : " -> ignored");
    }
    const std::optional<link::Pdu> out = link::ParsePdu(response.data(), response.size());
    // An unparsable response adds nothing after the request.
    if (out) text += DescribeResult(*in, *out);
    return text;
}

void Trace::Note(link::TimeMs now, const std::string& text) {
    if (out_ == nullptr) return;
    // The millisecond clock prints as seconds and milliseconds: 12345 gives "    12.345".
    std::fprintf(out_, "%6llu.%03llu %s\n", static_cast<unsigned long long>(now / 1000),
                 static_cast<unsigned long long>(now % 1000), text.c_str());
    // Flushed so the log stays current even if the process ends abruptly.
    std::fflush(out_);
}

void Trace::Data(link::TimeMs now, const uint8_t* data, size_t size) {
    if (out_ == nullptr || size == 0) return;
    constexpr size_t kShown = 32;
    std::string text = "rx data " + std::to_string(size) + " bytes \"";
    for (size_t i = 0; i < size && i < kShown; ++i) {
        const uint8_t c = data[i];
        // Printable ASCII other than quote and backslash goes in as is; every other byte becomes
        // \xNN, so a carriage return shows as "\x0d" and the entry stays on one line. At most 32
        // bytes are shown.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    Note(now, text + (size > kShown ? "\"..." : "\""));
}

void Trace::Frames(link::TimeMs now, Direction direction, const uint8_t* data, size_t size) {
    if (out_ == nullptr) return;
    // Each direction keeps its own decoder, so a frame split across calls is completed without
    // mixing in the other direction's bytes.
    link::FrameDecoder& decoder = direction == Direction::Received ? received_ : sent_;
    const char* arrow = direction == Direction::Received ? "rx " : "tx ";
    // The difference of the counts gives the frames dropped during this call alone.
    const size_t droppedBefore = decoder.DroppedFrames();
    std::vector<link::Packet> packets;
    decoder.Feed(data, size, packets);
    for (const link::Packet& packet : packets) Note(now, arrow + DescribePacket(packet));
    if (decoder.DroppedFrames() > droppedBefore) {
        Note(now, std::string(arrow) + std::to_string(decoder.DroppedFrames() - droppedBefore) +
                      " broken frame(s) dropped");
    }
}

void Trace::Command(link::TimeMs now, const std::vector<uint8_t>& request,
                    const std::vector<uint8_t>& response, bool hostController) {
    if (out_ == nullptr) return;
    // Commands for the host controller are marked "hci", all others "cmd".
    Note(now, std::string(hostController ? "hci " : "cmd ") + DescribeCommand(request, response));
}

}  // namespace adapter
