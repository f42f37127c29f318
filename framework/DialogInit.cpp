/*
 * Reads the dialog's initialisation resource and splits it into records, reading each field with
 * memcpy at byte offsets.
 */
#include "framework/DialogInit.h"

#include <string.h>

namespace {
template <class T>
T ReadAt(const uint8_t* data, size_t offset) {
    T value;
    memcpy(&value, data + offset, sizeof value);  // records are not aligned
    return value;
}
}  // namespace

std::vector<DialogInitRecord> ParseDialogInit(const uint8_t* data, size_t size) {
    std::vector<DialogInitRecord> records;
    constexpr size_t kHeader = 2 + 2 + 4;
    size_t offset = 0;
    // At least the two-byte id must remain; a single leftover byte ends the loop with the records
    // read so far.
    while (data && offset + 2 <= size) {
        WORD id = ReadAt<WORD>(data, offset);
        if (id == 0 || offset + kHeader > size) break;
        WORD message = ReadAt<WORD>(data, offset + 2);
        DWORD length = ReadAt<DWORD>(data, offset + 4);
        offset += kHeader;
        // Written as length > size - offset, which cannot wrap because offset <= size here, unlike
        // offset + length with a huge length.
        if (length > size - offset) break;
        const char* text = reinterpret_cast<const char*>(data + offset);
        // The text ends at its terminator, or at the record's end without one.
        records.push_back({id, message, std::string(text, strnlen(text, length))});
        offset += length;
    }
    return records;
}

std::vector<DialogInitRecord> LoadDialogInit(HINSTANCE module, UINT id) {
    HRSRC found =
        ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kDialogInitResourceType));
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return {};
    // SizeofResource bounds the parse, so a record running past the resource ends it.
    return ParseDialogInit(static_cast<const uint8_t*>(data), ::SizeofResource(module, found));
}
