// gl_tracer_win32.h: corvelle-host.exe's GL call tracer (--gl-trace FILE).
//
// Once the plug-in DLL is loaded, the tracer rewrites the DLL's import
// address table: each OPENGL32 entry point of the call list
// (engine/gl_calls.h) becomes a thunk that records the call with its exact
// arguments and then calls the real one, and GDI32's SwapBuffers becomes a
// thunk that writes the section it ends. The file is a glStream trace
// (engine/gl_stream.h), written front to back (a pipe will do):
//
//   header     the frame size, 0 by 0 when the command line did not give one
//   set-up     every call before the first frame: Init's window, sizes,
//              paints and keys; it ends when the host begins the frames, or
//              at an earlier SwapBuffers, or with the run
//   frames     one section per later SwapBuffers, with the calls since the
//              end of the section before it
//
// Calls after the last SwapBuffers belong to no frame and are not written.
// The state is the tracer's own, in gl_tracer_win32.cpp: openGlTrace makes
// it, finishGlTrace ends it; without openGlTrace every call here does nothing.
#pragma once

#include <windows.h>

#include <string>

// Opens FILE and writes the header; false with a one-line reason.
bool openGlTrace(const std::string& path, int width, int height, std::string* error);

// Puts the thunks into the loaded plug-in's import table; false with a
// one-line reason when the trace could not hold every GL call it makes (an
// OPENGL32 import outside the call list, or imports it cannot name).
bool installGlTracer(HMODULE plugin, std::string* error);

// The host is about to render the first frame: writes the set-up section.
void endGlTraceSetup();

// Writes what is left to write (the set-up, when no frame came), flushes
// and closes the file; false with a one-line reason when it could not be
// written. The thunks stay in place and record nothing from then on.
bool finishGlTrace(std::string* error);
