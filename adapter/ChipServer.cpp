/*
 * Answers chip-command requests against the PS stores. Handle parses a request PDU, copies its
 * header and payload into a GetResp, and sends it by variable id to ServePs, ServePsSize or
 * ServeClear; the reset variables give back a reboot request and no response. Writes and clears
 * that change an implementation or factory store go through Persist, which saves them through the
 * sink and puts the old contents back if a save fails. The host-controller path unwraps the
 * command, runs the same Handle, and wraps the response in an event.
 */
#include "adapter/ChipServer.h"

#include <optional>
#include <utility>

#include "link/Pdu.h"

namespace adapter {
namespace {

// Payload words: key, length or size, stores, then the value.
constexpr size_t kKey = 0;
constexpr size_t kLength = 1;
constexpr size_t kStores = 2;
constexpr size_t kValue = 3;
// PS_CLR_STORES: key, stores.
constexpr size_t kClearStores = 1;

// Only these two stores are saved by Persist; changes to any other store stay in memory.
bool IsPersistent(Store store) {
    return store == Store::Implementation || store == Store::Factory;
}

}  // namespace

ChipReply ChipServer::HandlePdu(const uint8_t* data, size_t size) {
    return Handle(data, size);
}

ChipReply ChipServer::HandleHostController(const uint8_t* data, size_t size) {
    const std::optional<std::vector<uint8_t>> pdu = link::UnwrapHostControllerCommand(data, size);
    // A command that does not unwrap gets an empty reply, so nothing is sent.
    if (!pdu) return {};
    ChipReply reply = Handle(pdu->data(), pdu->size());
    // An ignored request or a reset has no response to wrap, so the reply passes through as it is
    // and rebootRequested still reaches the caller.
    if (reply.response.empty()) return reply;
    std::vector<uint8_t> event = link::WrapHostControllerEvent(reply.response);
    if (event.empty()) {
        // The answer does not fit an event; the request did, so its echo does.
        std::optional<link::Pdu> request = link::ParsePdu(pdu->data(), pdu->size());
        // The echo carries the request's own payload, so it is the same size as a request that
        // already fit in a command.
        request->type = link::kGetResp;
        request->status = link::kStatusTooBig;
        event = link::WrapHostControllerEvent(link::EncodePdu(*request));
    }
    reply.response = std::move(event);
    return reply;
}

ChipReply ChipServer::Handle(const uint8_t* data, size_t size) {
    std::optional<link::Pdu> request = link::ParsePdu(data, size);
    // Not a request: nothing in it can be trusted, not even the seqno.
    if (!request || (request->type != link::kGetReq && request->type != link::kSetReq)) return {};

    // The response starts as a copy of the request's payload: a get fills in the answer, and an
    // error status goes back with the request's words.
    link::Pdu response;
    response.type = link::kGetResp;
    response.seqno = request->seqno;
    response.varid = request->varid;
    response.payload = request->payload;
    bool notKept = false;
    switch (request->varid) {
        case link::kVarPs:
            response.status = ServePs(request->type, response.payload, notKept);
            break;
        case link::kVarPsSize:
            response.status = ServePsSize(request->type, response.payload);
            break;
        case link::kVarPsClrStores:
            response.status = ServeClear(request->type, response.payload);
            break;
        case link::kVarColdReset:
        case link::kVarWarmReset:
            // A reset answers only a set, and its reply has no response PDU: the reboot is the
            // answer, and a warm reset keeps RAM.
            if (request->type == link::kSetReq) {
                ChipReply reboot;
                reboot.rebootRequested = true;
                reboot.keepRam = request->varid == link::kVarWarmReset;
                return reboot;
            }
            response.status = link::kStatusWriteOnly;
            break;
        default:
            response.status = link::kStatusNoSuchVarid;
            break;
    }
    ChipReply reply;
    reply.response = link::EncodePdu(response);
    reply.writeNotKept = notKept;
    return reply;
}

// For a get, the payload is cut to the three header words, the length word is replaced by the size
// actually read, and the value is added after it. For example, asking for 4 words of a 2-word
// value answers length 2 followed by those 2 words.
uint16_t ChipServer::ServePs(uint16_t type, std::vector<uint16_t>& payload, bool& notKept) {
    const uint16_t key = payload[kKey];
    const uint16_t length = payload[kLength];
    const uint16_t mask = payload[kStores];
    if (type == link::kGetReq) {
        Value value;
        const link::ChipStatus status = stores_.Read(key, mask, length, value);
        if (status != link::kStatusOk) return status;
        payload.resize(kValue);
        payload[kLength] = static_cast<uint16_t>(value.size());
        payload.insert(payload.end(), value.begin(), value.end());
        return status;
    }
    // A set must carry at least length value words after the three header words.
    if (payload.size() < kValue + length) return link::kStatusBadReq;
    const Value value(payload.begin() + kValue, payload.begin() + kValue + length);
    if (value.size() > kMaxValueWords) return link::kStatusTooBig;
    const std::optional<Store> target = PsStores::WriteTarget(mask);
    // A mask that names valid stores but none that can be written gets ReadOnly. A mask that is
    // not valid gets BadReq.
    if (!target) return PsStores::IsValidMask(mask) ? link::kStatusReadOnly : link::kStatusBadReq;
    // A stuck key answers OK without touching any store, and the reply flags the write as not
    // kept.
    if (stuckKeys_.count(key) != 0) {
        notKept = true;
        return link::kStatusOk;
    }

    // The target's contents before the write serve two purposes: they are restored if saving
    // fails, and they show whether the write changed anything.
    const std::vector<std::pair<Store, KeyMap>> snapshot{{*target, stores_.Contents(*target)}};
    Store written = *target;
    const link::ChipStatus status = stores_.Write(key, mask, value, &written);
    if (status != link::kStatusOk) return status;
    // A write that leaves the contents as they were is not saved again.
    if (stores_.Contents(written) == snapshot.front().second) return status;
    return Persist({written}, snapshot) ? status : link::kStatusError;
}

uint16_t ChipServer::ServePsSize(uint16_t type, std::vector<uint16_t>& payload) {
    // The size variable can only be read, so a set gets ReadOnly. A get puts the size into the
    // length word.
    if (type != link::kGetReq) return link::kStatusReadOnly;
    uint16_t size = 0;
    const link::ChipStatus status = stores_.Size(payload[kKey], payload[kStores], size);
    if (status == link::kStatusOk) payload[kLength] = size;
    return status;
}

uint16_t ChipServer::ServeClear(uint16_t type, const std::vector<uint16_t>& payload) {
    // Every store the mask could clear is copied first, so a failed save can put all of them back.
    if (type != link::kSetReq) return link::kStatusWriteOnly;
    const uint16_t mask = payload[kClearStores];
    std::vector<std::pair<Store, KeyMap>> snapshot;
    for (Store store : PsStores::ClearTargets(mask)) {
        snapshot.emplace_back(store, stores_.Contents(store));
    }
    std::vector<Store> changed;
    const link::ChipStatus status = stores_.Clear(payload[kKey], mask, &changed);
    // A clear that changed no store needs no save.
    if (status != link::kStatusOk || changed.empty()) return status;
    return Persist(changed, snapshot) ? status : link::kStatusError;
}

// Stores are saved in the order of changed, and stores that are not persistent are skipped. When a
// save fails, every store in the snapshot is put back in memory, and each store already saved is
// written again with the restored contents. The call then returns false, and the caller answers
// Error.
bool ChipServer::Persist(const std::vector<Store>& changed,
                         const std::vector<std::pair<Store, KeyMap>>& snapshot) {
    std::vector<Store> saved;
    for (Store store : changed) {
        if (!IsPersistent(store)) continue;
        if (!sink_.Save(store, stores_.Contents(store))) {
            // Undo in memory, and on disk for the stores already saved.
            for (const auto& [kept, contents] : snapshot) stores_.Replace(kept, contents);
            for (Store done : saved) sink_.Save(done, stores_.Contents(done));
            return false;
        }
        saved.push_back(store);
    }
    return true;
}

}  // namespace adapter
