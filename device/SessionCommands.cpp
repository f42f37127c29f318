#include "app/KestruneDlg.h"

// Placeholders until the subsystem lands.
void CKestruneDlg::ConnectAndRead() {}
void CKestruneDlg::ConnectDevice() {}
void CKestruneDlg::DisconnectDevice() {}
void CKestruneDlg::ResetDevice() {}
