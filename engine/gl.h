// gl.h: the one way the scene code reaches OpenGL 1.1. On Windows <GL/gl.h>
// wants windows.h only for its two calling-convention words; they are given
// here as windows.h spells them, so the engine takes no OS header and a
// later windows.h redefines nothing.
#pragma once

#ifdef _WIN32
#ifndef WINAPI
#define WINAPI __stdcall
#endif
#ifndef DECLSPEC_IMPORT
#define DECLSPEC_IMPORT __declspec (dllimport)
#endif
#ifndef APIENTRY
#define APIENTRY WINAPI
#endif
#ifndef WINGDIAPI
#define WINGDIAPI DECLSPEC_IMPORT
#endif
#endif
#include <GL/gl.h>
#ifndef GLAPIENTRY
#define GLAPIENTRY APIENTRY  // mingw's gl.h names the calling convention APIENTRY only
#endif
