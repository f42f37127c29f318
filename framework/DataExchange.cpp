/*
 * Forwards to the dialog's BindControl; the exchange direction plays no part.
 */
#include "framework/DataExchange.h"

#include "framework/Dialog.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    dx->m_pDlgWnd->BindControl(id, control);
}
