// qt_plugin.cpp: corvelle.so, the plug-in for Audacious's Qt interface: a
// QOpenGLWidget that the library draws into with corvelle_draw_gl_rect
// through Qt's own GL functions (Qt's context there is a compatibility one,
// as the library needs; the library draws in a framebuffer of its own there
// and copies the frame into the widget's), its keys, and the plug-in's
// header, aud_plugin_instance.
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include "audacious/visual.h"

namespace {

// A Qt key as a virtual-key code of the key table, or 0: the letters and
// the digits of the main block keep their upper-case ASCII codes, as Qt's
// own codes and the virtual keys do; + and - only on the keypad; a key held
// with Ctrl, Alt or Meta is Audacious's shortcut, never the visualization's.
uint32_t virtualKeyOf(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  const bool keypad = mods & Qt::KeypadModifier;
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9 && !keypad) return static_cast<uint32_t>(key);
  switch (key) {
    case Qt::Key_Escape: return CORVELLE_KEY_ESCAPE;
    case Qt::Key_Space: return CORVELLE_KEY_SPACE;
    case Qt::Key_Left: return CORVELLE_KEY_LEFT;
    case Qt::Key_Up: return CORVELLE_KEY_UP;
    case Qt::Key_Right: return CORVELLE_KEY_RIGHT;
    case Qt::Key_Down: return CORVELLE_KEY_DOWN;
    case Qt::Key_Plus: return keypad ? CORVELLE_KEY_ADD : 0;
    case Qt::Key_Minus: return keypad ? CORVELLE_KEY_SUBTRACT : 0;
    default: return 0;
  }
}

// Qt's GL entry points of its current context, for the library.
void* qtEntryPoint(void* context, const char* name) {
  return reinterpret_cast<void*>(static_cast<QOpenGLContext*>(context)->getProcAddress(name));
}

// The picture: one frame per step of the scene, the last one kept (partial
// updates) for every other repaint.
class CorvelleWidget : public QOpenGLWidget {
 public:
  CorvelleWidget() {
    setFocusPolicy(Qt::StrongFocus);
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setMinimumSize(160, 120);  // the widget's framebuffer needs no depth: the library draws in its own
    visual::attachView(repaint, this);
  }
  ~CorvelleWidget() override {
    visual::detachView(this);
    if (context()) {
      disconnect(context(), nullptr, this, nullptr);
      releaseFramebuffer();
    }
  }

 protected:
  // A new context (the first, or one after the dock moved to another
  // window): Qt's entry points for it, and the library's framebuffer in it
  // let go before it goes.
  void initializeGL() override {
    if (corvelle_instance* vis = visual::instance()) corvelle_set_gl_loader(vis, qtEntryPoint, context());
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseFramebuffer(); });
    resized_ = true;
  }

  void paintGL() override {
    const qreal ratio = devicePixelRatioF();
    const int width = static_cast<int>(this->width() * ratio + 0.5);
    const int height = static_cast<int>(this->height() * ratio + 0.5);
    // A repaint between two steps shows the picture drawn, kept in the
    // framebuffer, unless the framebuffer is a new one.
    if (!visual::takeStep() && !resized_) return;
    resized_ = false;
    if (width != drawnWidth_ || height != drawnHeight_) AUDINFO("corvelle: drawing at %dx%d\n", width, height);
    drawnWidth_ = width;
    drawnHeight_ = height;
    corvelle_instance* vis = visual::instance();
    const corvelle_status status =
        vis ? corvelle_draw_gl_rect(vis, visual::drawTime(), 0, 0, width, height) : CORVELLE_ERROR_NO_GL;
    if (status == CORVELLE_OK) return;
    // Why is in Audacious's log (the library's line); the picture is black.
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  }

  // A new framebuffer: the picture is drawn again.
  void resizeGL(int, int) override { resized_ = true; }

  void keyPressEvent(QKeyEvent* event) override {
    const uint32_t key = virtualKeyOf(event);
    if (key && visual::pressKey(key)) event->accept();
    else QOpenGLWidget::keyPressEvent(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    setFocus(Qt::MouseFocusReason);
    QOpenGLWidget::mousePressEvent(event);
  }

 private:
  static void repaint(void* self) { static_cast<CorvelleWidget*>(self)->update(); }

  void releaseFramebuffer() {
    corvelle_instance* vis = visual::instance();
    if (!vis) return;
    makeCurrent();
    corvelle_release_gl(vis);
    doneCurrent();
  }

  int drawnWidth_ = 0, drawnHeight_ = 0;  // the size of the picture in the framebuffer
  bool resized_ = true;                   // the framebuffer is new: no picture in it yet
};


}  // namespace

// The plug-in; its type is outside the unnamed namespace, so that its one
// object keeps the external name Audacious looks up.
class CorvelleQt : public VisPlugin {
 public:
  static constexpr PluginInfo info = {"Corvelle", nullptr, visual::kAbout, &visual::preferencesPage, PluginQtOnly};

  constexpr CorvelleQt() : VisPlugin(info, Visualizer::MultiPCM) {}

  bool init() override { return visual::start(static_cast<const Plugin*>(this)); }
  void cleanup() override { visual::stop(); }
  void clear() override { visual::clear(); }
  void render_multi_pcm(const float* pcm, int channels) override { visual::feed(pcm, channels); }
  void* get_qt_widget() override { return new CorvelleWidget; }
};

// What Audacious looks up in a plug-in's file.
__attribute__((visibility("default"))) CorvelleQt aud_plugin_instance;
