/* gl_isolation.c: a host that links libcorvelle (shared or static) and
 * libGL and makes GL calls of its own: its glBegin and glEnd must be
 * libGL's, never the library's command recorder, and the library must still
 * draw with its own. Exit status 0 when both hold; the reason otherwise. */
#define _GNU_SOURCE /* RTLD_NOLOAD */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <GL/gl.h>
#include <corvelle/corvelle.h>

int main(void) {
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!gl) {
    printf("libGL.so.1 is not loaded: the host's glBegin and glEnd came from elsewhere\n");
    return 1;
  }
  void (*begin)(GLenum) = glBegin;
  void (*end)(void) = glEnd;
  if ((void*)begin != dlsym(gl, "glBegin") || (void*)end != dlsym(gl, "glEnd")) {
    printf("the host's glBegin/glEnd are not libGL's: %p/%p, libGL's %p/%p\n", (void*)begin, (void*)end,
           dlsym(gl, "glBegin"), dlsym(gl, "glEnd"));
    return 1;
  }
  /* No context is current: libGL's calls do nothing; the recorder's would
   * record into the library's frame. */
  glBegin(GL_TRIANGLES);
  glEnd();

  /* The library draws a frame of a tone offscreen, with its own GL. */
  enum { kWidth = 64, kHeight = 48, kRate = 44100 };
  static int16_t tone[kRate * 2];
  for (int i = 0; i < kRate; ++i) tone[2 * i] = tone[2 * i + 1] = (int16_t)((i % 100 < 50) ? 12000 : -12000);
  static uint8_t rgba[kWidth * kHeight * 4];
  corvelle_instance* vis = NULL;
  corvelle_status status = corvelle_create(&vis);
  if (status == CORVELLE_OK) status = corvelle_feed_s16(vis, tone, kRate, 2, kRate, 0);
  for (int n = 0; n < 5 && status == CORVELLE_OK; ++n)
    status = corvelle_draw_offscreen(vis, n / 30.0, kWidth, kHeight, rgba, 0);
  if (status != CORVELLE_OK) {
    printf("the library's draw failed: %s\n", corvelle_last_error());
    return 1;
  }
  corvelle_destroy(vis);
  long lit = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) lit += rgba[4 * i] + rgba[4 * i + 1] + rgba[4 * i + 2] > 0;
  if (lit < kWidth * kHeight / 20) {
    printf("the library's frame is nearly black (%ld of %d pixels lit)\n", lit, kWidth * kHeight);
    return 1;
  }
  printf("ok: the host's GL is libGL's; the library drew %ld lit pixels\n", lit);
  return 0;
}
