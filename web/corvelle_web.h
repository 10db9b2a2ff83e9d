/* corvelle_web.h: what the web build of libcorvelle adds to the C API
 * (include/corvelle/corvelle.h) for a page: the WebGL 2 context the draws
 * go to. corvelle_draw_gl draws into the canvas of that context;
 * corvelle_draw_offscreen draws into a framebuffer of its own in the same
 * context and reads it back. */
#ifndef CORVELLE_WEB_H
#define CORVELLE_WEB_H

#include "corvelle/corvelle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a WebGL 2 context on the canvas `selector` names (e.g. "#view")
 * and makes it current: no alpha, a depth buffer, no multisampling, the
 * drawing buffer kept after a frame (for screenshots and reading).
 * CORVELLE_ERROR_NO_GL when the browser gives no WebGL 2 context there. */
CORVELLE_API corvelle_status corvelle_web_context(const char* selector);

#ifdef __cplusplus
}
#endif

#endif
