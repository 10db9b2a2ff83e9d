// dialogs.h: the configuration dialog and the two start-up information dialogs.
#pragma once

struct winampVisModule;

// Shows the configuration dialog modally over the player's window; returns
// when it has been closed. Needs no Init.
void showConfigDialog(winampVisModule* module);

// Shows the welcome dialog, then the key-help dialog, each modal over the
// player's window; returns when both have been closed.
void showInfoDialogs(winampVisModule* module);
