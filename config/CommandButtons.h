#pragma once

#include <stdint.h>

#include "app/resource.h"
#include "config/Messages.h"
#include "framework/Dialog.h"

// Write, Read and Default, in that order: disabled while a command moves
// the configuration, enabled again at its end.
inline void EnableCommandButtons(CWnd& form, BOOL enable) {
    for (int id : {IDC_WRITE, IDC_READ, IDC_DEFAULT}) form.GetDlgItem(id)->EnableWindow(enable);
}

// The start that Write and Default share: without a session only the
// message; otherwise the three buttons are disabled and the data exchange
// runs. Returns whether the command goes on.
inline bool BeginStoringCommand(CDialog& form, uint32_t session) {
    if (session == 0) {
        form.MessageBox(MSG_WRITE_ERROR);
        return false;
    }
    EnableCommandButtons(form, FALSE);
    form.UpdateData(TRUE);
    return true;
}
