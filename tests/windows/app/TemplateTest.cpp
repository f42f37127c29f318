// The compiled templates, strings, icon, version block and manifest against
// the form's design, read back from the executable's own resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/resource.h"
#include "framework/DialogInit.h"
#include "tests/windows/app/FormLists.h"
#include "tests/windows/app/TemplateReader.h"

namespace {

// Class atoms the reader reports for predefined window classes; each Row's kind is compared with
// TemplateItem::classAtom, and a control given by class name instead fails the empty className
// check.
constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kCombo = 0x85;

// Every control in these templates is a child window; Shown adds WS_VISIBLE, so a Hidden row is
// one that exists in the template but starts invisible, and its style must lack that bit exactly.
constexpr DWORD Shown(DWORD style) {
    return WS_CHILD | WS_VISIBLE | style;
}
constexpr DWORD Hidden(DWORD style) {
    return WS_CHILD | style;
}

// Style bundles shared by many rows, so a row states only what differs, such as WS_DISABLED or
// ES_PASSWORD added to an edit box.
constexpr DWORD kRightText = SS_RIGHT | WS_GROUP;
constexpr DWORD kLeftText = SS_LEFT | WS_GROUP;
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kEditBox = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;

// One expected control: id is -1 for controls that carry no id of their own, kind is the class
// atom, and x, y, cx, cy are dialog units as stored in the template, not pixels.
struct Row {
    int id;
    WORD kind;
    DWORD style;
    DWORD exStyle;
    std::wstring text;
    short x, y, cx, cy;
};

// Lets SCOPED_TRACE name a failing row by id and position, which tells apart the many rows that
// share id -1.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "id " << row.id << " at " << row.x << "," << row.y;
}

// Template order, which is the tab order.
const std::vector<Row>& ConfigRows() {
    // Row i must match item i of the template, so inserting, removing or moving a control in the
    // dialog means editing this list at the same place; hidden rows stay listed because the
    // template still holds them.
    static const std::vector<Row> rows = {
        {-1, kStatic, Shown(kRightText), 0, L"Com Port", 91, 37, 33, 8},
        {IDC_COM_PORT, kCombo, Shown(kList), 0, L"", 130, 35, 91, 73},
        {-1, kStatic, Hidden(kRightText), 0, L"Baud Rate", 14, 156, 36, 8},
        {IDC_HOST_BAUD, kCombo, Hidden(kList), 0, L"", 57, 154, 90, 71},
        {IDC_CONNECT, kButton, Hidden(kPush), 0, L"Connect", 78, 184, 66, 13},
        {IDC_DISCONNECT, kButton, Hidden(kPush), 0, L"Disconnect", 152, 184, 66, 14},
        {-1, kStatic, Hidden(kLeftText), 0, L"SPP Role:", 261, 87, 32, 8},
        {IDC_MASTER_MODE, kButton, Shown(BS_AUTORADIOBUTTON | WS_GROUP), 0, L"Master Mode", 269, 96,
         70, 10},
        {IDC_SLAVE_MODE, kButton, Shown(BS_AUTORADIOBUTTON), 0, L"Slave Mode", 269, 138, 71, 10},
        {-1, kStatic, Shown(kRightText), 0, L"Device Name", 336, 59, 43, 8},
        {IDC_DEVICE_NAME, kEdit, Shown(kEditBox), 0, L"", 389, 55, 115, 14},
        {-1, kStatic, Shown(kLeftText), 0, L"This device BT address : ", 269, 36, 92, 8},
        {IDC_LOCAL_NAP, kEdit, Shown(kEditBox | WS_DISABLED), 0, L"", 389, 35, 34, 12},
        {IDC_LOCAL_UAP, kEdit, Shown(kEditBox | WS_DISABLED), 0, L"", 426, 35, 22, 12},
        {IDC_LOCAL_LAP, kEdit, Shown(kEditBox | WS_DISABLED), 0, L"", 451, 35, 53, 12},
        {-1, kStatic, Hidden(kRightText), 0, L"Pre-defined Remote BD Address", 383, 137, 99, 8},
        {IDC_PEER_NAP, kEdit, Shown(kEditBox), 0, L"", 389, 117, 34, 13},
        {IDC_PEER_UAP, kEdit, Shown(kEditBox), 0, L"", 426, 117, 22, 13},
        {IDC_PEER_LAP, kEdit, Shown(kEditBox), 0, L"", 451, 117, 53, 12},
        {IDC_SPARE_CHECK, kButton, Hidden(BS_AUTOCHECKBOX | WS_TABSTOP), 0, L"", 307, 76, 9, 8},
        {-1, kStatic, Shown(kLeftText), WS_EX_RIGHT, L"Password", 345, 76, 34, 8},
        // Masked: the PIN is a secret.
        {IDC_PIN_CODE, kEdit, Shown(kEditBox | ES_PASSWORD), 0, L"", 389, 75, 115, 13},
        {-1, kStatic, Shown(kRightText), 0, L"Status", 336, 158, 43, 8},
        {IDC_DISCOVERABLE, kCombo, Shown(kList), 0, L"", 389, 156, 116, 42},
        {-1, kStatic, Shown(kRightText), 0, L"Baud Rate", 66, 57, 58, 8},
        {IDC_BAUD_RATE, kCombo, Shown(kList), 0, L"", 130, 56, 91, 77},
        {-1, kStatic, Hidden(kLeftText), WS_EX_RIGHT, L"Handshake(DSR/DTR):", 385, 205, 74, 8},
        {IDC_HANDSHAKE, kCombo, Hidden(kList), 0, L"", 464, 202, 55, 44},
        {-1, kStatic, Shown(kRightText), 0, L"RTS/CTS Flow Control", 52, 118, 72, 8},
        {IDC_FLOW_CONTROL, kCombo, Shown(kList), 0, L"", 130, 116, 91, 43},
        {-1, kStatic, Shown(kRightText), 0, L"Stop Bit", 93, 98, 31, 8},
        {IDC_STOP_BITS, kCombo, Shown(kList), 0, L"", 130, 96, 91, 42},
        {-1, kStatic, Shown(kRightText), 0, L"Parity Check", 76, 78, 48, 8},
        {IDC_PARITY, kCombo, Shown(kList), 0, L"", 130, 76, 92, 55},
        {IDC_READ, kButton, Shown(kPush), 0, L"Read ", 43, 222, 89, 25},
        {IDC_WRITE, kButton, Shown(kPush), 0, L"Write ", 380, 222, 89, 25},
        {IDC_DFU_MODE, kButton, Hidden(kPush), 0, L"DFU mode", 302, 170, 66, 13},
        {-1, kStatic, Hidden(kRightText), 0, L"Reconnected", 144, 169, 46, 8},
        {IDC_RECONNECT, kCombo, Hidden(kList), 0, L"", 196, 167, 90, 42},
        {IDC_RESET, kButton, Hidden(kPush | WS_DISABLED), 0, L"Reset", 288, 187, 86, 34},
        {-1, kStatic, Hidden(kLeftText), 0, L"Deep sleep:", 412, 187, 42, 10},
        {IDC_DEEP_SLEEP, kCombo, Hidden(CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP), 0, L"",
         457, 185, 58, 42},
        {-1, kStatic, Hidden(kLeftText), 0, L"Firmware Version:", 14, 205, 60, 14},
        {IDC_FIRMWARE_VERSION, kEdit, Hidden(kEditBox | ES_READONLY), 0, L"", 71, 202, 155, 16},
        {IDC_SPARE_EDIT, kEdit, Hidden(kEditBox), 0, L"", 53, 185, 21, 14},
        {-1, kStatic, Hidden(kLeftText), 0, L"AT Cmd Response", 20, 169, 54, 8},
        {IDC_AT_RESPONSE, kCombo, Hidden(kList), 0, L"", 77, 167, 58, 42},
        {-1, kButton, Shown(BS_GROUPBOX), 0, L"Morvetta Tool V2.10", 7, 7, 527, 195},
        {-1, kButton, Shown(BS_GROUPBOX), 0, L"UART Format", 24, 24, 219, 161},
        {-1, kButton, Shown(BS_GROUPBOX), 0, L"BT Configuration", 254, 24, 262, 161},
        {IDC_DEFAULT, kButton, Shown(kPush), 0, L"Default", 213, 222, 89, 25},
        {IDC_PREDEFINED_PEER, kButton, Shown(BS_AUTOCHECKBOX | WS_TABSTOP), 0,
         L"Pre-defined Remote BD Address", 277, 119, 109, 10},
    };
    return rows;
}

// The about box: an icon static whose text is a resource ordinal rather than a string, so its
// expected text is empty, then a label with SS_NOPREFIX, then the default push button.
const std::vector<Row>& AboutRows() {
    static const std::vector<Row> rows = {
        {-1, kStatic, Shown(SS_ICON), 0, L"", 11, 17, 20, 20},
        {-1, kStatic, Shown(SS_LEFT | SS_NOPREFIX | WS_GROUP), 0, L"Kestrune Version 1.0", 40, 10,
         119, 8},
        {IDOK, kButton, Shown(BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP), 0, L"\u78ba\u5b9a", 178, 7,
         50, 14},
    };
    return rows;
}

const wchar_t kTemplateFont[] = L"\u65b0\u7d30\u660e\u9ad4";  // 新細明體

// Compares the reader's items with the rows field by field, by index. The size ASSERT returns only
// from this helper, not from the calling test, so callers that index items afterwards must check
// again; the loop stays in range because both sizes are equal by then.
void ExpectItems(const std::vector<TemplateItem>& items, const std::vector<Row>& rows) {
    ASSERT_EQ(items.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& want = rows[i];
        const TemplateItem& got = items[i];
        SCOPED_TRACE(testing::Message() << "item " << i << ", " << want);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.classAtom, want.kind);
        EXPECT_TRUE(got.className.empty());
        // Printed in hex because a mismatch in one flag bit then reads off directly, e.g.
        // 0x50010000 against 0x40010000 differ only in WS_VISIBLE.
        EXPECT_EQ(got.style, want.style)
            << std::hex << "got 0x" << got.style << " want 0x" << want.style;
        EXPECT_EQ(got.exStyle, want.exStyle);
        // Compared with EXPECT_TRUE, so a failure shows no values, only the row trace above.
        EXPECT_TRUE(got.text == want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
    }
}

// The config dialog's frame must be stored as an extended template whose style carries DS_SETFONT,
// which is what makes the point size and typeface fields present at all.
TEST(ConfigTemplate, FrameCaptionAndFont) {
    DialogTemplateInfo t;
    ASSERT_TRUE(ReadDialogTemplate(IDD_CONFIG_DIALOG, &t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.style,
              DWORD(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.exStyle, DWORD(WS_EX_APPWINDOW));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 554);
    EXPECT_EQ(t.cy, 265);
    EXPECT_TRUE(t.menu.empty());
    EXPECT_TRUE(t.windowClass.empty());
    // The caption pads with exactly 55 spaces between its two halves and ends in two spaces;
    // U+FF0D is a fullwidth hyphen-minus, not an ASCII hyphen, so a retyped caption fails here.
    std::wstring caption =
        L"Morvetta Tool V2.10" + std::wstring(55, L' ') + L"Wireless 2.4G RS\uff0d232  ";
    EXPECT_TRUE(t.caption == caption);
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_TRUE(t.typeface == kTemplateFont);
}

// Covers each control's class, id, style, extended style, text and rectangle in one pass, so any
// template edit that ConfigRows does not mirror fails with the item index.
TEST(ConfigTemplate, EveryControlInTabOrder) {
    DialogTemplateInfo t;
    ASSERT_TRUE(ReadDialogTemplate(IDD_CONFIG_DIALOG, &t));
    ExpectItems(t.items, ConfigRows());
}

// The combo box contents come from the dialog's initialisation resource; the parsed records must
// equal the FormLists entries flattened in order, one record per string, each carrying the same
// message word.
TEST(ConfigTemplate, ListItemsAreTheInitialisationData) {
    std::vector<DialogInitRecord> records =
        LoadDialogInit(GetModuleHandleW(nullptr), IDD_CONFIG_DIALOG);
    std::vector<DialogInitRecord> expected;
    for (const auto& list : FormLists()) {
        for (const std::string& item : list.second) {
            expected.push_back({static_cast<WORD>(list.first), 0x0403, item});
        }
    }
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].controlId, expected[i].controlId) << i;
        EXPECT_EQ(records[i].message, expected[i].message) << i;
        EXPECT_EQ(records[i].text, expected[i].text) << i;
    }
    // Each record's length counts its terminator, and the data ends with a zero id.
    std::vector<BYTE> raw =
        ResourceBytes(MAKEINTRESOURCEW(DIALOG_INIT_RESOURCE), MAKEINTRESOURCEW(IDD_CONFIG_DIALOG));
    // Starts at 2 for the zero control id that ends the data; each record adds an 8-byte header
    // (id, message, 32-bit length) plus its text and terminator, so a list holding only "COM1"
    // gives 2 + 13 = 15 bytes with the end marker at bytes 13 and 14.
    size_t size = 2;
    for (const DialogInitRecord& r : expected) size += 8 + r.text.size() + 1;
    // The resource may be longer than the computed size, so only the two bytes at the computed end
    // are checked, not the total length.
    ASSERT_GE(raw.size(), size);
    EXPECT_EQ(raw[size - 2], 0);
    EXPECT_EQ(raw[size - 1], 0);
}

// Hand-built bytes: a whole record for control 1001 (0x03E9, little-endian) of length 5 for "COM1"
// and its terminator, then a second record claiming 9 text bytes but holding only 2, which the
// parser must drop.
TEST(DialogInitData, ParsingStopsAtTheEndMarkerOrATruncatedRecord) {
    const uint8_t data[] = {0xE9, 0x03, 0x03, 0x04, 5,    0, 0, 0, 'C', 'O', 'M', '1',
                            0,    0xE9, 0x03, 0x03, 0x04, 9, 0, 0, 0,   'C', 'O'};
    std::vector<DialogInitRecord> records = ParseDialogInit(data, sizeof data);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].controlId, 1001);
    EXPECT_EQ(records[0].text, "COM1");
    // A record of length 2 for "A", then a zero id that ends the data; the bytes after the marker
    // must not start a second record.
    const uint8_t ended[] = {0xE9, 0x03, 0x03, 0x04, 2, 0, 0, 0, 'A', 0, 0, 0, 0xE9, 0x03};
    EXPECT_EQ(ParseDialogInit(ended, sizeof ended).size(), 1u);
    // Seven bytes are shorter than one 8-byte record header, so nothing is parsed.
    EXPECT_TRUE(ParseDialogInit(data, 7).empty());
}

// The frame has neither WS_VISIBLE nor any extended style, unlike the config dialog, and the
// controls are checked with the same helper.
TEST(AboutTemplate, FrameAndControls) {
    DialogTemplateInfo t;
    ASSERT_TRUE(ReadDialogTemplate(IDD_ABOUTBOX, &t));
    EXPECT_EQ(t.style, DWORD(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(t.cx, 235);
    EXPECT_EQ(t.cy, 55);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_TRUE(t.caption == L"\u95dc\u65bc Kestrune");  // 關於 Kestrune
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_TRUE(t.typeface == kTemplateFont);
    ExpectItems(t.items, AboutRows());
    // Guards the index below, because the size assertion inside ExpectItems does not stop this
    // test.
    ASSERT_FALSE(t.items.empty());
    // The icon static names its image by resource ordinal, which must be the main frame icon.
    EXPECT_EQ(t.items[0].textOrdinal, IDR_MAINFRAME);
}

// Each listed resource must exist in LANGID 1028 and in no other language, so a second copy in a
// neutral or other language fails the list comparison even though FindResourceExW succeeds.
TEST(Resources, AllInChineseTaiwan) {
    struct Entry {
        LPCWSTR type;
        LPCWSTR name;
    };
    // Types are the standard numeric resource types: 5 dialog, 6 string table, 14 icon group, 16
    // version, 24 manifest. A string table block holds 16 strings, so the block is the id divided
    // by 16 plus one, e.g. id 101 lies in block 7.
    const Entry entries[] = {
        {MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_ABOUTBOX)},
        {MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_CONFIG_DIALOG)},
        {MAKEINTRESOURCEW(DIALOG_INIT_RESOURCE), MAKEINTRESOURCEW(IDD_CONFIG_DIALOG)},
        {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(IDS_ABOUTBOX / 16 + 1)},  // string block
        {MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME)},         // icon group
        {MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)},                     // version
        {MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)},                     // manifest
    };
    const WORD chineseTaiwan = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
    // MAKELANGID puts the sublanguage above the ten-bit primary language: 0x04 | (0x01 << 10) =
    // 0x0404 = 1028, the same value as the version block's translation.
    ASSERT_EQ(chineseTaiwan, 1028);
    for (const Entry& e : entries) {
        SCOPED_TRACE(testing::Message() << "type " << reinterpret_cast<uintptr_t>(e.type) << " id "
                                        << reinterpret_cast<uintptr_t>(e.name));
        EXPECT_NE(FindResourceExW(nullptr, e.type, e.name, chineseTaiwan), nullptr);
        std::vector<WORD> languages;
        // The callback is a captureless lambda, so it converts to the plain function pointer the
        // API takes; the vector travels through the LONG_PTR parameter and every reported language
        // is appended.
        EnumResourceLanguagesW(
            GetModuleHandleW(nullptr), e.type, e.name,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) -> BOOL {
                reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&languages));
        EXPECT_EQ(languages, std::vector<WORD>{chineseTaiwan});
    }
}

TEST(Resources, Strings) {
    wchar_t text[64] = {};
    // LoadStringW returns the character count, so a result above zero means the string exists and
    // is non-empty.
    ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64), 0);
    EXPECT_TRUE(std::wstring(text) == L"\u95dc\u65bc Kestrune(&A)...");
    char pin[16] = {};
    // The narrow variant converts to the process code page and truncates to fit the 16-byte
    // buffer.
    ASSERT_GT(LoadStringA(GetModuleHandleW(nullptr), IDS_FACTORY_PIN, pin, sizeof pin), 0);
    EXPECT_STREQ(pin, EXPECTED_FACTORY_PIN);
}

// An icon group is a 6-byte header whose word at offset 4 is the image count, then one 14-byte
// entry per image: width, height, colour count, planes, bit count at offset 6, byte size, and the
// image's icon resource id at offset 12. Two images give exactly 6 + 28 = 34 bytes.
TEST(Resources, IconHasA32And16PixelImageOf16Colours) {
    std::vector<BYTE> group = ResourceBytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(group.size(), 6u);
    WORD count = *reinterpret_cast<const WORD*>(&group[4]);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = &group[6 + 14 * i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry[0], entry[1]);                            // square
        EXPECT_EQ(entry[2], 16);                                  // colours
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 4);  // bits per pixel
        sizes.push_back(entry[0]);
        WORD imageId = *reinterpret_cast<const WORD*>(entry + 12);
        // Each entry's id names a separate icon image resource (type 3) that begins with a
        // BITMAPINFOHEADER, whose width must agree with the directory entry.
        std::vector<BYTE> image = ResourceBytes(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(imageId));
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
        EXPECT_EQ(header->biWidth, entry[0]);
        EXPECT_EQ(header->biBitCount, 4);
    }
    // Order matters: the 32-pixel image must come first.
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

TEST(Resources, VersionBlock) {
    wchar_t path[MAX_PATH];
    // A null module means the running test executable, so the block read is the one linked into
    // it.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one language and code page pair; 1200 is the UTF-16 code page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0404);
    EXPECT_EQ(translation[1], 1200);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"Kestrune MFC Application"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"InternalName", L"Kestrune"},
        {L"OriginalFilename", L"Kestrune.EXE"},
        {L"ProductName", L"Kestrune Application"},
        {L"ProductVersion", L"1, 0, 0, 1"},
    };
    for (const auto& s : strings) {
        // The key joins that translation in hex, language 0404 and code page 04b0 (1200), so every
        // value must live under that one string table.
        std::wstring key = std::wstring(L"\\StringFileInfo\\040404b0\\") + s.first;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_TRUE(std::wstring(value) == s.second);
    }
}

// The manifest is searched as plain text for the exact requestedExecutionLevel element, a dpiAware
// value of true, and the absence of any dependentAssembly element, so a change in attribute order
// or spacing also fails the first check.
TEST(Resources, ManifestAsInvokerAndDpiAware) {
    std::vector<BYTE> bytes = ResourceBytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    std::string manifest(bytes.begin(), bytes.end());
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("dependentAssembly"), std::string::npos);
}

}  // namespace
