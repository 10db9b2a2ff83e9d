// live_outputs.h: what corvelle-live writes besides the picture: F12's
// screenshots, and the window's place and size into the settings record
// (the move and size messages).
#pragma once

// The back buffer as it stands, top row first, into a new PNG in shotsDir; prints its path.
void saveScreenshot();

// The move message: the outer top-left corner, unless minimized.
void windowMoved(int x, int y);

// The size message, unless minimized.
void windowSized();
