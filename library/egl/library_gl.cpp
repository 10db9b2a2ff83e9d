// library_gl.cpp: the library's GL entry points, the start state and the caller's state.
#include "library/egl/library_gl.h"

#include <EGL/egl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace libraryGl {

namespace {

// Enables that no attribute group holds, saved and restored one by one.
constexpr GLenum kLooseCaps[3] = {GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD, GL_DEPTH_CLAMP};
// Capabilities the frames may meet switched on in a host's context; all off at the start.
constexpr GLenum kOffCaps[] = {
    GL_ALPHA_TEST,   GL_AUTO_NORMAL,  GL_BLEND,        GL_COLOR_LOGIC_OP,    GL_COLOR_MATERIAL,  GL_CULL_FACE,
    GL_DEPTH_TEST,   GL_FOG,          GL_LIGHTING,     GL_LINE_SMOOTH,       GL_LINE_STIPPLE,    GL_NORMALIZE,
    GL_POINT_SMOOTH, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH,
    GL_POLYGON_STIPPLE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2,
    GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_COVERAGE,
    GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD, GL_DEPTH_CLAMP, GL_PROGRAM_POINT_SIZE, GL_POINT_SPRITE};
// These switches exist once per texture unit, so startState turns them off unit by unit instead of
// with kOffCaps.
constexpr GLenum kTextureCaps[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                                   GL_TEXTURE_RECTANGLE, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                   GL_TEXTURE_GEN_Q};
// Runs in step with kMatrixNames and CallerState's matrices_: index m is the mode to load into,
// the name to query and the saved copy, so the order must stay the same in both arrays.
constexpr GLenum kMatrixModes[3] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
constexpr GLenum kMatrixNames[3] = {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX};

// Fills `gl` through `lookUp`; false with the first missing entry point named.
template <typename LookUp>
bool fill(Functions* gl, LookUp lookUp, std::string* missing) {
// Every name is looked up before any is checked. Missing optional and framebuffer entries just
// stay null, and code that uses them tests for that; only the call list and the extras make fill
// fail. `missing` must be empty on entry, as it also serves as the result.
#define LIBRARY_GL_CALL(ret, name, kind, params, args) \
  gl->table.name = reinterpret_cast<ret(GLAPIENTRY*) params>(lookUp(#name));
  CORVELLE_GL_CALLS(LIBRARY_GL_CALL)
#undef LIBRARY_GL_CALL
#define LIBRARY_GL_EXTRA(ret, name, params) gl->name = reinterpret_cast<ret(GLAPIENTRY*) params>(lookUp(#name));
  LIBRARY_GL_EXTRAS(LIBRARY_GL_EXTRA)
  LIBRARY_GL_OPTIONAL(LIBRARY_GL_EXTRA)
  LIBRARY_GL_FRAMEBUFFER(LIBRARY_GL_EXTRA)
#undef LIBRARY_GL_EXTRA
#define LIBRARY_GL_NEED(ret, name, ...) \
  if (gl->name == nullptr && missing->empty()) *missing = #name;
#define LIBRARY_GL_NEED_CALL(ret, name, kind, params, args) \
  if (gl->table.name == nullptr && missing->empty()) *missing = #name;
  CORVELLE_GL_CALLS(LIBRARY_GL_NEED_CALL)
  LIBRARY_GL_EXTRAS(LIBRARY_GL_NEED)
#undef LIBRARY_GL_NEED_CALL
#undef LIBRARY_GL_NEED
  return missing->empty();
}

// One table made once per source, with the reason when it could not be.
struct Loaded {
  // Written only inside the call_once of its owner and read only afterwards, so threads can share
  // it without a lock.
  Functions gl;
  bool ok = false;
  std::string error;
};

}  // namespace

// The first call does the loading and later ones repeat its outcome, a failure included, without
// trying again. The result points into a static and stays valid for the life of the process.
// `error` is written only on failure.
const Functions* systemGl(std::string* error) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is never closed, because the table's entries point into the library.
    void* library = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      loaded.error = "no OpenGL library (libOpenGL.so.0 or libGL.so.1; install libopengl0 or libgl1)";
      return;
    }
    std::string missing;
    loaded.ok = fill(&loaded.gl, [library](const char* name) { return dlsym(library, name); }, &missing);
    if (!loaded.ok) loaded.error = "the OpenGL library lacks " + missing;
  });
  if (!loaded.ok) *error = loaded.error;
  return loaded.ok ? &loaded.gl : nullptr;
}

// Works like systemGl but with a result of its own, so a failure of one says nothing about the
// other.
const Functions* eglGl(std::string* error) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string missing;
    loaded.ok = fill(&loaded.gl, [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); },
                     &missing);
    if (!loaded.ok) loaded.error = "the EGL driver's OpenGL lacks " + missing;
  });
  if (!loaded.ok) *error = loaded.error;
  return loaded.ok ? &loaded.gl : nullptr;
}

// Nothing is cached here: each call clears and refills the caller's table, asking the loader for
// every name. After a false return the table may be partly filled and must not be used.
bool loaderGl(Loader loader, void* context, Functions* gl, std::string* error) {
  *gl = Functions{};
  std::string missing;
  if (fill(gl, [loader, context](const char* name) { return loader(context, name); }, &missing)) return true;
  *error = "the host's GL loader gives no " + missing;
  return false;
}

// Needs a current context. Having the entry points is not enough, as a library can export
// functions that the context does not support, so the version or the extension list has to confirm
// them.
bool hasFramebuffers(const Functions& gl) {
  bool all = true;
#define LIBRARY_GL_HAVE(ret, name, params) all = all && gl.name != nullptr;
  LIBRARY_GL_FRAMEBUFFER(LIBRARY_GL_HAVE)
#undef LIBRARY_GL_HAVE
  if (!all) return false;
  const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
  if (version == nullptr) return false;
  // Only the first character is read: "4.6 ..." passes, while "2.1 ..." goes on to the extension
  // list. Testing the version first also spares a core profile the GL_EXTENSIONS query, which is
  // an error there.
  if (version[0] >= '3' && version[0] <= '9') return true;  // "3.0 ..." and later
  const char* extensions = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
  if (extensions == nullptr) return false;
  for (const char* at = std::strstr(extensions, "GL_ARB_framebuffer_object"); at != nullptr;
       at = std::strstr(at + 1, "GL_ARB_framebuffer_object")) {
    // sizeof counts the closing zero, hence the minus one. The match must be a whole word, so a
    // longer name that merely contains this one is passed over, and `at == extensions` is tested
    // first so that at[-1] never reads before the string.
    const char end = at[sizeof("GL_ARB_framebuffer_object") - 1];
    if ((at == extensions || at[-1] == ' ') && (end == '\0' || end == ' ')) return true;
  }
  return false;
}

bool contextCurrent(const Functions& gl) { return gl.glGetString(GL_VERSION) != nullptr; }

// Overwrites state freely, so in a caller's context CallerState::save must come first. Disabling a
// capability that the context does not know raises a GL error; replayFrame clears those before it
// replays.
void startState(const Functions& gl) {
  const glStream::Table& t = gl.table;
  for (GLenum cap : kOffCaps) t.glDisable(cap);
  for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light) t.glDisable(light);
  // Without glActiveTexture there is just the one unit. With 8 units the loop makes 8 x 9 = 72
  // glDisable calls.
  GLint units = 1;
  if (gl.glActiveTexture != nullptr) gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  for (GLint unit = 0; unit < units; ++unit) {
    if (gl.glActiveTexture != nullptr) gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    for (GLenum cap : kTextureCaps) t.glDisable(cap);
  }
  if (gl.glActiveTexture != nullptr) gl.glActiveTexture(GL_TEXTURE0);
  // Unlike the capabilities above, these two are on in a fresh GL context.
  t.glEnable(GL_DITHER);
  t.glEnable(GL_MULTISAMPLE);
  gl.glDepthFunc(GL_LESS);
  gl.glDepthMask(GL_TRUE);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glShadeModel(GL_SMOOTH);
  gl.glFrontFace(GL_CCW);
  gl.glClearDepth(1.0);
  gl.glDepthRange(0.0, 1.0);
  if (gl.glBlendEquation != nullptr) gl.glBlendEquation(GL_FUNC_ADD);
  t.glBlendFunc(GL_ONE, GL_ZERO);
  gl.glFogi(GL_FOG_MODE, GL_EXP);
  t.glFogf(GL_FOG_DENSITY, 1.0f);
  t.glFogf(GL_FOG_START, 0.0f);
  t.glFogf(GL_FOG_END, 1.0f);
  gl.glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
  const GLfloat clear[4] = {0, 0, 0, 0};
  t.glFogfv(GL_FOG_COLOR, clear);
  gl.glHint(GL_FOG_HINT, GL_DONT_CARE);
  gl.glHint(GL_POINT_SMOOTH_HINT, GL_DONT_CARE);
  gl.glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
  t.glPointSize(1.0f);
  t.glLineWidth(1.0f);
  t.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  t.glClearColor(0, 0, 0, 0);
  t.glColor4f(1, 1, 1, 1);
  // Modelview comes last, so the frame starts with it as the current matrix mode.
  for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW}) {  // the texture matrix is never used: textures are off
    t.glMatrixMode(mode);
    t.glLoadIdentity();
  }
}

// When this returns false nothing has been changed and restore must not be called. On success `gl`
// is kept by pointer and has to outlive the restore.
bool CallerState::save(const Functions& gl) {
  GLint depth = 0, most = 0;
  gl.glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  gl.glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &most);
  // With a limit of 16, depth 15 still has room and 16 is refused. Pushing onto a full stack would
  // save nothing, and the later pop would then take an entry of the caller's.
  if (depth >= most) return false;
  gl_ = &gl;
  gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
  gl.glGetIntegerv(GL_MATRIX_MODE, &mode_);
  // Matrices are in no attribute group. Copying them out avoids glPushMatrix, whose stacks may be
  // full as well. The texture matrix read is that of the caller's active unit.
  for (int m = 0; m < 3; ++m) gl.glGetFloatv(kMatrixNames[m], matrices_[m]);
  program_ = 0;
  // The caller's program is noted and then unbound, as the frame relies on fixed-function drawing.
  if (gl.glUseProgram != nullptr) {
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    gl.glUseProgram(0);
  }
  activeTexture_ = GL_TEXTURE0;
  if (gl.glActiveTexture != nullptr) gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  for (int c = 0; c < 3; ++c) loose_[c] = gl.glIsEnabled(kLooseCaps[c]);
  framebuffers_ = hasFramebuffers(gl);
  drawFramebuffer_ = readFramebuffer_ = renderbuffer_ = 0;
  if (framebuffers_) {
    // Drawing and reading can be bound to different framebuffers, so both are kept. The draw one
    // is also where the finished frame is copied to.
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
  }
  return true;
}

// Call once after each successful save, with the same context current and the attribute stack as
// save left it.
void CallerState::restore() {
  const Functions& gl = *gl_;
  if (framebuffers_) {
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_));
  }
  for (int c = 0; c < 3; ++c) (loose_[c] ? gl.table.glEnable : gl.table.glDisable)(kLooseCaps[c]);
  // Must precede the matrix loads: the texture matrix belongs to the active unit, and startState
  // left unit 0 active.
  if (gl.glActiveTexture != nullptr) gl.glActiveTexture(static_cast<GLenum>(activeTexture_));
  if (gl.glUseProgram != nullptr) gl.glUseProgram(static_cast<GLuint>(program_));
  for (int m = 0; m < 3; ++m) {
    gl.table.glMatrixMode(kMatrixModes[m]);
    gl.glLoadMatrixf(matrices_[m]);
  }
  // The loads above changed the mode, so it is put back after them.
  gl.table.glMatrixMode(static_cast<GLenum>(mode_));
  // Popped after the caller's framebuffer is bound again, because the group includes the draw
  // buffer setting, which belongs to the bound framebuffer.
  gl.glPopAttrib();
}

// Clears the pending errors and returns true if there were none, so a call before some work
// discards old errors and a call after it judges that work. The limit of 32 ends the loop where
// glGetError keeps reporting an error, as it may without a usable context.
bool takeErrors(const Functions& gl) {
  bool none = true;
  for (int i = 0; i < 32 && gl.glGetError() != GL_NO_ERROR; ++i) none = false;
  return none;
}

}  // namespace libraryGl
