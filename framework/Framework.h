#pragma once

// Everything the application code uses of the dialog framework.
#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/MessageMap.h"
#include "framework/PaintDC.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
