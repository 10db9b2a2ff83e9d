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

/* An instance's look: what the keys change that the settings record does
 * not keep, in parts a page may take one by one (or'ed together). */
enum {
  CORVELLE_WEB_LOOK_COLOURS = 1, /* the colour scheme, its cycling and the random sequence behind it */
  CORVELLE_WEB_LOOK_SCOPE = 2,   /* the oscilloscope on or off */
  CORVELLE_WEB_LOOK_TUNNEL = 4,  /* the tunnel on or off */
  CORVELLE_WEB_LOOK_CLOUDS = 8,  /* the clouds on or off */
  CORVELLE_WEB_LOOK_CAMERA = 16, /* the camera: angles, speeds, altitude */
  CORVELLE_WEB_LOOK_ALL = 31
};

/* The bytes of a look (a build's own layout, with a tag: keep them, give
 * them back to the same build). */
CORVELLE_API size_t corvelle_web_look_size(void);

/* The instance's look into `look` (corvelle_web_look_size() bytes), as its
 * last draw left it; an instance that has not drawn yet gives the look its
 * first draw starts with. CORVELLE_ERROR_RECORD_SIZE for another size. */
CORVELLE_API corvelle_status corvelle_web_read_look(const corvelle_instance* instance, void* look, size_t size);

/* Puts the `parts` of a look read before on the instance: at once (shown
 * from the next draw, the GL set-up redone for the colours), or, before
 * the first draw, right after that draw's start-up (which would set them
 * otherwise). CORVELLE_ERROR_RECORD_SIZE for another size,
 * CORVELLE_ERROR_INVALID_ARGUMENT for bytes of no look (another tag). */
CORVELLE_API corvelle_status corvelle_web_write_look(corvelle_instance* instance, const void* look, size_t size,
                                                     int parts);

/* The look's switches into flags[4]: the oscilloscope, the tunnel, the
 * clouds and colour cycling, each 0 (off) or 1 (on). */
CORVELLE_API corvelle_status corvelle_web_look_switches(const corvelle_instance* instance, int32_t* flags);

#ifdef __cplusplus
}
#endif

#endif
