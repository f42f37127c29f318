/*
 * Wraps another byte channel: writes and reads pass through to it unchanged, and a copy of their
 * bytes goes to one frame decoder per direction (sent_ and received_), so a frame split over
 * several calls is still decoded whole. Each packet decoded becomes one trace line: acks and link
 * messages briefly, chip commands through DescribePdu with their varid, type, key, length, stores
 * and value words. The values of the PIN key and the linked PIN keys are replaced by their word
 * count.
 */
#include "connection/TracingChannel.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/KeyMap.h"
#include "link/Pdu.h"

namespace connection {

namespace {

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

bool IsSecretKey(uint16_t key) {
    return key == KEY_PIN_CODE || (key >= KEY_PIN_LINKED_1 && key <= KEY_PIN_LINKED_9);
}

// Only a four-byte payload that equals one table entry exactly gets a name; any other gives
// nullptr, and the caller prints the payload size instead.
const char* LinkMessageName(const std::vector<uint8_t>& payload) {
    static const struct {
        uint8_t bytes[4];
        const char* name;
    } kMessages[] = {
        {{0xDA, 0xDC, 0xED, 0xED}, "SYNC"},
        {{0xAC, 0xAF, 0xEF, 0xEE}, "SYNC RESP"},
        {{0xAD, 0xEF, 0xAC, 0xED}, "CONF"},
        {{0xDE, 0xAD, 0xD0, 0xD0}, "CONF RESP"},
    };
    for (const auto& message : kMessages) {
        if (payload.size() == 4 && std::memcmp(payload.data(), message.bytes, 4) == 0) {
            return message.name;
        }
    }
    return nullptr;
}

const char* TypeName(uint16_t type) {
    switch (type) {
        case link::kGetReq:
            return "GETREQ";
        case link::kGetResp:
            return "GETRESP";
        case link::kSetReq:
            return "SETREQ";
        default:
            return "type?";
    }
}

const char* VaridName(uint16_t varid) {
    switch (varid) {
        case link::kVarPs:
            return "PS";
        case link::kVarPsSize:
            return "PS_SIZE";
        case link::kVarPsClrStores:
            return "PS_CLR_STORES";
        case link::kVarColdReset:
            return "COLD_RESET";
        default:
            return nullptr;
    }
}

std::string DescribePdu(const uint8_t* data, size_t size) {
    std::optional<link::Pdu> pdu = link::ParsePdu(data, size);
    if (!pdu) return "malformed chip command (" + std::to_string(size) + " bytes)";
    const char* varid = VaridName(pdu->varid);
    // The temporary string behind c_str() lives until the end of the whole expression, so the
    // pointer stays valid while the text is built.
    std::string text = std::string(varid ? varid : ("varid " + Hex4(pdu->varid)).c_str()) + " " +
                       TypeName(pdu->type) + " seqno " + std::to_string(pdu->seqno);
    if (pdu->type == link::kGetResp) text += " status " + std::to_string(pdu->status);
    const std::vector<uint16_t>& p = pdu->payload;
    if (p.empty() || pdu->varid == link::kVarColdReset) return text;
    text += " key " + Hex4(p[0]);
    // This varid's payload has no length word: the key is followed straight by the stores word.
    if (pdu->varid == link::kVarPsClrStores) {
        if (p.size() > 1) text += " stores " + Hex4(p[1]);
        return text;
    }
    if (p.size() > 1) text += " length " + std::to_string(p[1]);
    if (p.size() > 2) text += " stores " + Hex4(p[2]);
    // Value words are shown only for PS set requests and get answers that have more than the three
    // header words.
    if (pdu->varid != link::kVarPs || pdu->type == link::kGetReq || p.size() <= 3) return text;
    // PS value words: only as many as the length word says, padding aside.
    size_t count = std::min<size_t>(p[1], p.size() - 3);
    if (count == 0) return text;
    if (IsSecretKey(p[0])) return text + ": (" + std::to_string(count) + " words hidden)";
    text += ":";
    for (size_t i = 0; i < count; ++i) text += " " + Hex4(p[3 + i]);
    return text;
}

}  // namespace

std::string DescribePacket(const link::Packet& packet, bool fromHost) {
    std::string text = fromHost ? "> " : "< ";
    if (packet.channel == link::kChannelAck) return text + "ack " + std::to_string(packet.ack);
    if (packet.channel == link::kChannelLinkEstablishment) {
        const char* name = LinkMessageName(packet.payload);
        return text + (name
                           ? name
                           : "link message of " + std::to_string(packet.payload.size()) + " bytes");
    }
    text += "ch" + std::to_string(packet.channel);
    if (packet.reliable) text += " seq " + std::to_string(packet.seq);
    text += " ack " + std::to_string(packet.ack) + " ";
    if (packet.channel == link::kChannelChipCommand) {
        return text + DescribePdu(packet.payload.data(), packet.payload.size());
    }
    if (packet.channel == link::kChannelHostController) {
        // From the host the payload is unwrapped as a command, from the chip as an event; when
        // unwrapping fails, only the byte count is shown.
        auto pdu =
            fromHost
                ? link::UnwrapHostControllerCommand(packet.payload.data(), packet.payload.size())
                : link::UnwrapHostControllerEvent(packet.payload.data(), packet.payload.size());
        if (pdu) return text + DescribePdu(pdu->data(), pdu->size());
    }
    return text + std::to_string(packet.payload.size()) + " bytes";
}

bool TracingChannel::Write(const uint8_t* data, size_t size) {
    // The bytes are traced before the write, so a write that fails still shows as sent.
    Show(sent_, data, size, true);
    return inner_.Write(data, size);
}

long TracingChannel::Read(uint8_t* buffer, size_t max, uint32_t waitMs) {
    long got = inner_.Read(buffer, max, waitMs);
    // A result of 0 or less, nothing read or a failure, is never fed to the decoder.
    if (got > 0) Show(received_, buffer, static_cast<size_t>(got), false);
    return got;
}

void TracingChannel::Show(link::FrameDecoder& decoder, const uint8_t* data, size_t size,
                          bool fromHost) {
    std::vector<link::Packet> packets;
    // Comparing the decoder's count of dropped frames before and after gives at most one line per
    // call, however many frames were dropped.
    size_t droppedBefore = decoder.DroppedFrames();
    decoder.Feed(data, size, packets);
    for (const link::Packet& packet : packets) trace_(DescribePacket(packet, fromHost));
    if (decoder.DroppedFrames() != droppedBefore) {
        trace_(std::string(fromHost ? "> " : "< ") + "bad frame or noise dropped");
    }
}

}  // namespace connection
