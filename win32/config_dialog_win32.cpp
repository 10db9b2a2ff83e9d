// config_dialog_win32.cpp: the configuration dialog (template 101). It edits
// the settings record in place on OK and Apply, asks the output for a fresh
// GL set-up and rewrites the settings file; Cancel and the close command
// leave the record alone.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>

#include "engine/vis_module.h"
#include "engine/scene.h"
#include "resources/resource_ids.h"
#include "win32/dialogs.h"
#include "engine/settings.h"

namespace {

// A check box and the flag byte it shows.
struct CheckBinding {
  int id;                   // control id
  uint8_t Settings::*flag;  // flag byte in the record
};

// The check boxes in the order they are filled and read.
constexpr CheckBinding kCheckBoxes[] = {
    {IDC_SPIN_X, &Settings::spinX},
    {IDC_SPIN_Y, &Settings::spinY},
    {IDC_SPIN_Z, &Settings::spinZ},
    {IDC_TUNNEL, &Settings::tunnel},
    {IDC_CLOUDS, &Settings::clouds},
    {IDC_KEY_HELP, &Settings::showKeyHelp},
    {IDC_ALWAYS_ON_TOP, &Settings::alwaysOnTop},
    {IDC_FULL_SCREEN_640, &Settings::fullScreen640},
    {IDC_FULL_SCREEN_DESKTOP, &Settings::fullScreenDesktop},
    {IDC_ANTI_ALIAS, &Settings::antiAlias},
};

// The radio buttons of Points, TimeLines, Wireframe and SolidPolygons, in mode order.
constexpr int kModeButtons[] = {IDC_POINTS, IDC_TIME_LINES, IDC_WIREFRAME, IDC_SOLID_POLYGONS};

// A slider, its range and the field it shows.
struct SliderBinding {
  int id;                    // control id
  int32_t Settings::*field;  // field in the record
  int minimum;               // lowest position
  int maximum;               // highest position
};

// The sliders in the order they are filled and read.
constexpr SliderBinding kSliders[] = {
    {IDC_AMPLITUDE, &Settings::amplitude, 1, 16},
    {IDC_DATA_SKIP, &Settings::dataSkip, 1, 16},
    {IDC_DATA_BLEND, &Settings::dataBlend, 0, 8},
};

// Sends a message to one of the dialog's controls.
LRESULT sendToControl(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

// Shows the record in the controls.
void fillControls(HWND dialog) {
  for (const CheckBinding& box : kCheckBoxes)
    if (readSetting(settings()->*box.flag) != 0) sendToControl(dialog, box.id, BM_SETCHECK, BST_CHECKED, 0);
  const int32_t mode = readSetting(settings()->displayMode);
  if (mode >= Points && mode <= SolidPolygons)
    sendToControl(dialog, kModeButtons[mode], BM_SETCHECK, BST_CHECKED, 0);
  for (const SliderBinding& slider : kSliders) {
    sendToControl(dialog, slider.id, TBM_SETRANGE, TRUE, MAKELPARAM(slider.minimum, slider.maximum));
    sendToControl(dialog, slider.id, TBM_SETPOS, TRUE, static_cast<LPARAM>(readSetting(settings()->*slider.field)));
  }
}

// Copies the controls into the record, raises the GL set-up request after the
// last field, and saves the file.
void readControls(HWND dialog) {
  for (const CheckBinding& box : kCheckBoxes)
    writeSetting(settings()->*box.flag, sendToControl(dialog, box.id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  for (int32_t mode = Points; mode <= SolidPolygons; ++mode) {
    if (sendToControl(dialog, kModeButtons[mode], BM_GETCHECK, 0, 0) == BST_CHECKED) {
      writeSetting(settings()->displayMode, mode);
      break;
    }
  }
  for (const SliderBinding& slider : kSliders)
    writeSetting(settings()->*slider.field, static_cast<int32_t>(sendToControl(dialog, slider.id, TBM_GETPOS, 0, 0)));
  glSetupPending().store(1);
  saveSettings();
}

}  // namespace

// The configuration dialog's procedure; every way out ends the dialog with 1.
INT_PTR CALLBACK configDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      loadSettings();
      fillControls(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          readControls(dialog);
          EndDialog(dialog, 1);
          break;
        case IDC_APPLY:
          readControls(dialog);
          break;
        case IDCANCEL:
          EndDialog(dialog, 1);
          break;
      }
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

// Shows the configuration dialog modally over the player's window. The
// trackbar class is registered first, so hosts that never did it still get
// the dialog.
void showConfigDialog(winampVisModule* module) {
  INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&classes);
  DialogBoxParamA(static_cast<HINSTANCE>(module->hDllInstance), MAKEINTRESOURCEA(IDD_CONFIG),
                  static_cast<HWND>(module->hwndParent), configDialogProc, 0);
}
