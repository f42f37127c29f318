#pragma once

#include "app/resource.h"
#include "framework/Wnd.h"

// Write, Read and Default, in that order: disabled while a command moves
// the configuration, enabled again at its end.
inline void EnableCommandButtons(CWnd& form, BOOL enable) {
    for (int id : {IDC_WRITE, IDC_READ, IDC_DEFAULT}) form.GetDlgItem(id)->EnableWindow(enable);
}
