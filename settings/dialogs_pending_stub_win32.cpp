// dialogs_pending_stub_win32.cpp: placeholder until the dialogs land; this
// file is removed with them.
#include "settings/dialogs.h"

void showConfigDialog(winampVisModule*) {}
void showInfoDialogs(winampVisModule*) {}
