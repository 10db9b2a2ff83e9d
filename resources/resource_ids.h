// resource_ids.h: the numbers of the plug-in's dialogs, pictures and dialog
// controls, shared by corvelle.rc and the dialog code. Macros, because the
// resource compiler reads only the preprocessor's language.
#pragma once

// Dialog templates.
#define IDD_CONFIG 101    // the configuration dialog (extended template)
#define IDD_WELCOME 114   // the welcome page
#define IDD_KEY_HELP 118  // the key-help page

// Bitmaps.
#define IDB_BANNER 110   // 320x100, in the configuration dialog
#define IDB_EMBLEM 113   // 154x200, in the configuration dialog
#define IDB_WELCOME 117  // 640x480, the welcome page

// Controls of the configuration dialog.
#define IDC_SPIN_X 1004
#define IDC_ALWAYS_ON_TOP 1005
#define IDC_SPIN_Y 1006
#define IDC_AMPLITUDE 1007  // slider 1..16
#define IDC_SPIN_Z 1008
#define IDC_TUNNEL 1009
#define IDC_KEY_HELP 1010   // "Display key controls before starting"
#define IDC_CLOUDS 1011
#define IDC_DATA_SKIP 1013   // slider 1..16
#define IDC_DATA_BLEND 1014  // slider 0..8
#define IDC_FULL_SCREEN_640 1015
#define IDC_APPLY 1016  // store and stay open
#define IDC_ANTI_ALIAS 1018
#define IDC_POINTS 1019  // the display-mode radio buttons, in mode order
#define IDC_TIME_LINES 1022
#define IDC_WIREFRAME 1023
#define IDC_SOLID_POLYGONS 1024
#define IDC_FULL_SCREEN_DESKTOP 1026

// Texts, pictures and group boxes that nothing addresses.
#define IDC_NONE (-1)
