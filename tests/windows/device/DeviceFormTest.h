#pragma once

// The form, created modeless, with every boundary of the device commands
// traced in one record: serial-port calls (real ports) and pauses, calls
// of the scripted TestEngine library, message boxes (pressed OK) and the
// enabled state of the session and command buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/KestruneDlg.h"
#include "tests/windows/device/ButtonEnableSpy.h"
#include "tests/windows/device/DeviceTrace.h"
#include "tests/windows/device/PlatformCallSpy.h"
#include "tests/windows/device/TestPorts.h"
#include "tests/windows/device/WirePort.h"
#include "tests/windows/support/MessageBoxWatcher.h"
#include "tests/windows/support/ScriptedTestEngine.h"

class DeviceFormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    scripted::Engine& Library() { return scripted::Engine::Instance(); }
    // Selects the COM-port item with this text.
    void SelectPort(const std::string& name);
    // Clicks the button as the message map sees a click; the trace records
    // what the click did.
    void Press(int id);
    const std::vector<std::string>& Trace() const { return trace_.Lines(); }
    // Every control's id, enabled and visible state, text, selection and check.
    std::string FormState() const;
    bool Enabled(int id) const;

    CKestruneDlg dlg_;
    DeviceTrace trace_;

private:
    std::unique_ptr<MessageBoxWatcher> watcher_;
    PlatformCallSpy platform_{trace_};
    std::unique_ptr<ButtonEnableSpy> buttons_;
};
