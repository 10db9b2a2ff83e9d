// render_demo.h: the demo: the built-in tune's four segments, each a
// display mode with its scripted keys, rendered into one video with the
// sound and a captioned contact sheet of eight of its frames.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

// Renders DIR/demo.mp4 (640x480, 30 fps) and DIR/demo.png from the plug-in's
// default settings: each segment by `self` (this renderer) or, with
// `dllHost`, by corvelle-host.exe under wine; both files appear only when
// both are whole. Returns the exit status (reported; 128 + `*stop`, the
// signal's number, once stopped).
int renderDemo(const std::string& dir, const std::string& self, const std::string& dllHost,
               const std::string& x264Preset, bool quiet, const volatile sig_atomic_t* stop);

// The demo's segments as "DISPLAYMODE|KEYS" lines (the parity test renders
// each through the DLL and natively).
void printDemoSegments(FILE* out);
