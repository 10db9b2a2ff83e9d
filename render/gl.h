// gl.h: the one way the scene code reaches OpenGL 1.1. On Windows <GL/gl.h>
// needs windows.h first; nothing else in render/ includes it.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include <GL/gl.h>
#ifndef GLAPIENTRY
#define GLAPIENTRY APIENTRY  // mingw's gl.h names the calling convention APIENTRY only
#endif
