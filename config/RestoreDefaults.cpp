#include "app/KestruneDlg.h"

// Placeholder until the subsystem lands.
void CKestruneDlg::RestoreDefaults() {}
