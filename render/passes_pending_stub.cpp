// passes_pending_stub.cpp: placeholder bodies of the three passes until the
// drawing code lands; this file is removed with it.
#include "render/passes.h"

void drawLandscape() {}
void drawScope() {}
void drawTunnel() {}
