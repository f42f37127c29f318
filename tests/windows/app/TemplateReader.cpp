/*
 * Parses a dialog template from the running module's resources into DialogTemplateInfo, accepting
 * both the classic and the extended layout. Cursor reads fixed-size values and names from the
 * resource bytes with a bounds check; ReadDialogTemplate walks the header, the optional font and
 * each item, and reports through gtest when the template is absent or ends early.
 */
#include "tests/windows/app/TemplateReader.h"

#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

#include <utility>

namespace {

// ok_ is sticky: a read past the end returns a zeroed value, leaves the offset where it was and
// marks the cursor failed for good, so a single check at the end catches any overrun.
class Cursor {
public:
    Cursor(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    template <class T>
    T Take() {
        T value{};
        if (offset_ + sizeof(T) > size_) {
            ok_ = false;
            return value;
        }
        memcpy(&value, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }
    // An ordinal (0xFFFF then a WORD) or a zero-terminated UTF-16 string.
    void TakeNameOrOrdinal(std::wstring* name, WORD* ordinal) {
        WORD first = Take<WORD>();
        if (first == 0xFFFF) {
            *ordinal = Take<WORD>();
            return;
        }
        for (WORD c = first; ok_ && c != 0; c = Take<WORD>())
            name->push_back(static_cast<wchar_t>(c));
    }
    std::wstring TakeString() {
        std::wstring text;
        WORD ignored = 0;
        TakeNameOrOrdinal(&text, &ignored);
        return text;
    }
    // Rounds up to the next multiple: offset 18 with n = 4 becomes 20, and 20 stays 20.
    void AlignTo(size_t n) { offset_ = (offset_ + n - 1) / n * n; }
    // No bounds check here; a skip past the end makes the next Take fail.
    void Skip(size_t n) { offset_ += n; }

private:
    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace

std::vector<BYTE> ResourceBytes(LPCWSTR type, LPCWSTR name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    // The bytes are copied out so the result does not depend on the module's resource memory.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    if (!data) return {};
    return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

bool ReadDialogTemplate(UINT id, DialogTemplateInfo* out) {
    std::vector<BYTE> bytes = ResourceBytes(MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(id));
    EXPECT_FALSE(bytes.empty()) << "no dialog template " << id;
    if (bytes.empty()) return false;
    Cursor in(bytes.data(), bytes.size());

    WORD version = in.Take<WORD>();
    WORD signature = in.Take<WORD>();
    // The extended layout starts with version 1 and 0xFFFF; in the classic one those two WORDs are
    // the low and high halves of the style.
    out->extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (out->extended) {
        in.Take<DWORD>();  // help id
        out->exStyle = in.Take<DWORD>();
        out->style = in.Take<DWORD>();
    } else {
        out->style = MAKELONG(version, signature);
        out->exStyle = in.Take<DWORD>();
    }
    count = in.Take<WORD>();
    out->x = in.Take<short>();
    out->y = in.Take<short>();
    out->cx = in.Take<short>();
    out->cy = in.Take<short>();
    WORD ordinal = 0;
    in.TakeNameOrOrdinal(&out->menu, &ordinal);
    in.TakeNameOrOrdinal(&out->windowClass, &ordinal);
    out->caption = in.TakeString();
    if (out->style & DS_SETFONT) {
        out->pointSize = in.Take<WORD>();
        // Weight is a WORD, italic and charset a byte each: four bytes.
        if (out->extended) in.Skip(4);  // weight, italic, charset
        out->typeface = in.TakeString();
    }
    for (WORD i = 0; i < count && in.ok(); ++i) {
        // Every item starts on a four-byte boundary.
        in.AlignTo(4);
        TemplateItem item;
        if (out->extended) {
            in.Take<DWORD>();  // help id
            item.exStyle = in.Take<DWORD>();
            item.style = in.Take<DWORD>();
        } else {
            item.style = in.Take<DWORD>();
            item.exStyle = in.Take<DWORD>();
        }
        item.x = in.Take<short>();
        item.y = in.Take<short>();
        item.cx = in.Take<short>();
        item.cy = in.Take<short>();
        // The classic id is a WORD read as signed, so 0xFFFF becomes -1.
        item.id = out->extended ? static_cast<int>(in.Take<DWORD>())
                                : static_cast<int>(static_cast<short>(in.Take<WORD>()));
        in.TakeNameOrOrdinal(&item.className, &item.classAtom);
        // A predefined class may be named instead of given by its atom.
        const std::pair<const wchar_t*, WORD> predefined[] = {
            {L"button", 0x80}, {L"edit", 0x81}, {L"static", 0x82}, {L"combobox", 0x85}};
        for (const auto& known : predefined) {
            // A name matching a predefined class is turned into its atom, so callers compare atoms
            // only.
            if (!item.className.empty() && _wcsicmp(item.className.c_str(), known.first) == 0) {
                item.classAtom = known.second;
                item.className.clear();
            }
        }
        in.TakeNameOrOrdinal(&item.text, &item.textOrdinal);
        // The creation data is a WORD length followed by that many bytes.
        in.Skip(in.Take<WORD>());  // creation data
        out->items.push_back(item);
    }
    EXPECT_TRUE(in.ok()) << "template " << id << " ends early";
    return in.ok();
}
