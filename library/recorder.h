// recorder.h: the engine's GL wherever its frames are recorded (the native
// renderer, libcorvelle, the web page): the plug-in's portable code calls
// the GL entry points of the call list (render/gl_calls.h), and this
// recorder defines them: each call, with its exact arguments, goes into the
// section being recorded, and is checked against what real GL would refuse
// (render/gl_rules.h). Each thread records into its own section.
#pragma once

#include <string>

#include "render/gl_stream.h"

namespace recorder {

// Where calls go from now on (null: nowhere, and unchecked).
void recordInto(glStream::Section* section);

// Ends a section: false when a call in it, or its end, would be refused by
// real GL; then error() says which call and why. The first refusal sticks.
bool endSection();

// The first refusal, as "glName: reason", or empty.
const std::string& error();
// Whether a call since reset() was refused.
bool refused();

// Forgets the refusal and the run state (a new recording).
void reset();

// While set, each time the section being recorded holds `calls` calls or
// more and the last of them cannot be inside a run (glEnd, a state call or
// a clear), full(section, context) is called with it and returns
// the section to go on recording into, so a long frame can be handed on in
// pieces while it is recorded. calls 0 (and reset()) turns it off.
using SectionFull = glStream::Section* (*)(glStream::Section* full, void* context);
void splitEvery(size_t calls, SectionFull full, void* context);

}  // namespace recorder
