#pragma once

// The form under test, created modeless with an open session on the
// scripted library, and the words of the call log the tests compare.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/KestruneDlg.h"
#include "tests/windows/support/MessageBoxWatcher.h"
#include "tests/windows/support/ScriptedTestEngine.h"

using Words = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

class ConfigFormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static scripted::Engine& Engine() { return scripted::Engine::Instance(); }

    // Opens the session the commands need and starts the log afresh.
    void OpenSession();
    void Press(int id);

    void Check(int id, bool checked);
    bool IsChecked(int id);
    bool IsEnabled(int id);
    void SetText(CWnd& edit, const std::string& text);  // WM_SETTEXT: no text limit
    std::string Text(CWnd& edit) { return edit.GetWindowTextString(); }
    // The three command buttons' enabled states, as "WRD" with '-' for disabled.
    std::string CommandButtons();
    void SetCommandButtons(bool enabled);

    // The log since the session opened, one readable line per event.
    Lines Calls() const;
    // Only the events for which keep() holds.
    template <class Keep>
    Lines CallsWhere(Keep keep) const {
        Lines lines;
        for (const scripted::Event& e : Engine().Log()) {
            if (keep(e)) lines.push_back(scripted::Describe(e));
        }
        return lines;
    }

    CKestruneDlg dlg;
    std::unique_ptr<MessageBoxWatcher> watcher;
};

// Expected log lines, in the words of scripted::Describe. Keys and stores
// are spelled as numbers here so that a wrong constant shows.
std::string WriteOf(uint16_t key, const Words& words);
std::string ReadOf(uint16_t key, uint16_t arrayLength);
std::string SizeOf(uint16_t key);
std::string ClearOf(uint16_t key);
std::string MessageOf(const std::string& text);
Lines PinLinkedClears();
// Every call of a Read of which no call fails.
Lines ReadSequence();
Words WordsOf(const std::string& text);  // one character per word, sign-extended
Lines Concat(std::initializer_list<Lines> parts);
std::string Repeat(const std::string& part, int times);
