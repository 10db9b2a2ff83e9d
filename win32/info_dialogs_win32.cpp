// info_dialogs_win32.cpp: the welcome page (template 114) and the key-help
// page (template 118) shown before the output opens. Both only wait to be
// closed: by their OK command (the button or Enter) or the close command;
// Esc does nothing.
#include <windows.h>

#include "engine/vis_module.h"
#include "resources/resource_ids.h"
#include "win32/dialogs.h"

// The procedure of both information dialogs; each ends with 1.
INT_PTR CALLBACK infoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

// Shows the welcome dialog, then the key-help dialog, each modal over the
// player's window.
void showInfoDialogs(winampVisModule* module) {
  DialogBoxParamA(static_cast<HINSTANCE>(module->hDllInstance), MAKEINTRESOURCEA(IDD_WELCOME),
                  static_cast<HWND>(module->hwndParent), infoDialogProc, 0);
  DialogBoxParamA(static_cast<HINSTANCE>(module->hDllInstance), MAKEINTRESOURCEA(IDD_KEY_HELP),
                  static_cast<HWND>(module->hwndParent), infoDialogProc, 0);
}
