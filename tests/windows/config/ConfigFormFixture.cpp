/*
 * Test fixture that drives the config dialog against the scripted engine, plus free helpers that
 * build the log lines tests expect from it. SetUp resets the engine, creates the dialog, and only
 * then starts a message-box watcher that ignores the form itself. TearDown stops the watcher
 * before destroying the dialog and then resets the engine again. The helpers fill an Event and
 * format it through scripted::Describe, so expected lines come out in the same text form as the
 * logged ones.
 */
#include "tests/windows/config/ConfigFormFixture.h"

using scripted::Event;
using scripted::Op;

void ConfigFormTest::SetUp() {
    Engine().Reset();
    ASSERT_TRUE(dlg.Create(IDD_CONFIG_DIALOG));
    // After the form exists: its own activation is not a message box.
    watcher = std::make_unique<MessageBoxWatcher>();
    watcher->Ignore(dlg.GetSafeHwnd());
}

void ConfigFormTest::TearDown() {
    watcher.reset();
    dlg.DestroyWindow();
    Engine().Reset();
}

// Gives the dialog an open engine handle, then clears the log so Calls() holds only what the test
// does afterwards, not the open itself.
void ConfigFormTest::OpenSession() {
    dlg.m_hTestEngine = openTestEngine(1, "COM1", 9600, 5000, 0);
    ASSERT_NE(dlg.m_hTestEngine, 0u);
    Engine().ClearLog();
}

// Sends the click notification straight to the dialog, as the button would, without moving focus
// or the mouse.
void ConfigFormTest::Press(int id) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.GetDlgItem(id)->GetSafeHwnd()));
}

void ConfigFormTest::Check(int id, bool checked) {
    dlg.CheckDlgButton(id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool ConfigFormTest::IsChecked(int id) {
    return dlg.IsDlgButtonChecked(id) == BST_CHECKED;
}

bool ConfigFormTest::IsEnabled(int id) {
    return dlg.GetDlgItem(id)->IsWindowEnabled() != FALSE;
}

void ConfigFormTest::SetText(CWnd& edit, const std::string& text) {
    edit.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// One character per button in Write, Read, Default order, a dash when disabled: "W-D" means only
// Read is disabled.
std::string ConfigFormTest::CommandButtons() {
    std::string states;
    states += IsEnabled(IDC_WRITE) ? 'W' : '-';
    states += IsEnabled(IDC_READ) ? 'R' : '-';
    states += IsEnabled(IDC_DEFAULT) ? 'D' : '-';
    return states;
}

void ConfigFormTest::SetCommandButtons(bool enabled) {
    for (int id : {IDC_WRITE, IDC_READ, IDC_DEFAULT}) dlg.GetDlgItem(id)->EnableWindow(enabled);
}

Lines ConfigFormTest::Calls() const {
    return CallsWhere([](const Event&) { return true; });
}

std::string WriteOf(uint16_t key, const Words& words) {
    Event e;
    e.op = Op::Write;
    e.key = key;
    e.store = 1;
    e.length = static_cast<uint16_t>(words.size());
    e.words = words;
    return scripted::Describe(e);
}

namespace {
std::string Line(Op op, uint16_t key, uint16_t store, uint16_t length = 0) {
    Event e;
    e.op = op;
    e.key = key;
    e.store = store;
    e.length = length;
    return scripted::Describe(e);
}
}  // namespace

// Reads use store 7 with the given array length; sizes also use store 7, while clears and writes
// use store 1.
std::string ReadOf(uint16_t key, uint16_t arrayLength) {
    return Line(Op::Read, key, 7, arrayLength);
}
std::string SizeOf(uint16_t key) {
    return Line(Op::Size, key, 7);
}
std::string ClearOf(uint16_t key) {
    return Line(Op::Clear, key, 1);
}

std::string MessageOf(const std::string& text) {
    Event e;
    e.op = Op::MessageBox;
    e.text = text;
    return scripted::Describe(e);
}

// Nine Clear lines, keys 691 through 699 in rising order.
Lines PinLinkedClears() {
    Lines lines;
    for (uint16_t key = 691; key <= 699; ++key) lines.push_back(ClearOf(key));
    return lines;
}

Lines ReadSequence() {
    Event bdAddr;
    bdAddr.op = Op::ReadBdAddr;
    return {SizeOf(690),     ReadOf(690, 20), ReadOf(657, 16),
            SizeOf(659),     ReadOf(659, 40), scripted::Describe(bdAddr),
            ReadOf(663, 16), SizeOf(660),     ReadOf(660, 16),
            ReadOf(665, 16), ReadOf(665, 16), ReadOf(665, 16),
            ReadOf(656, 16), ReadOf(553, 16), ReadOf(661, 16),
            ReadOf(450, 16)};
}

// Bytes from 0x80 up are widened as a signed char would be: 0xE9 becomes 0xFFE9, while 'A' stays
// 0x0041.
Words WordsOf(const std::string& text) {
    Words words;
    for (unsigned char c : text) words.push_back(c >= 0x80 ? static_cast<uint16_t>(0xFF00 | c) : c);
    return words;
}

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Repeat("ab", 3) is "ababab"; a count of zero or less gives an empty string.
std::string Repeat(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}
