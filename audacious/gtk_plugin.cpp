// gtk_plugin.cpp: corvelle-gtk.so, the plug-in for Audacious's GTK
// interface (GTK 2, Audacious's default): a drawing area showing the
// frames the library draws offscreen (its own EGL context: GTK 2 gives a
// widget no GL), its keys, and the plug-in's header, aud_plugin_instance.
// A file of its own, as Audacious's own plug-ins have one per toolkit:
// GTK 2 and Qt's GTK 3 theme cannot share a process.
#include <cstdint>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include "audacious/visual.h"

namespace {

// A GDK key as a virtual-key code of the key table, or 0: letters and the
// main block's digits as their upper-case ASCII codes, + and - only on the
// keypad; a key held with Ctrl, Alt or Super is Audacious's shortcut.
uint32_t virtualKeyOf(const GdkEventKey* event) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return 0;
  const guint key = gdk_keyval_to_upper(event->keyval);
  if (key >= GDK_KEY_A && key <= GDK_KEY_Z) return static_cast<uint32_t>('A' + (key - GDK_KEY_A));
  if (key >= GDK_KEY_0 && key <= GDK_KEY_9) return static_cast<uint32_t>('0' + (key - GDK_KEY_0));
  switch (key) {
    case GDK_KEY_Escape: return CORVELLE_KEY_ESCAPE;
    case GDK_KEY_space: return CORVELLE_KEY_SPACE;
    case GDK_KEY_Left: return CORVELLE_KEY_LEFT;
    case GDK_KEY_Up: return CORVELLE_KEY_UP;
    case GDK_KEY_Right: return CORVELLE_KEY_RIGHT;
    case GDK_KEY_Down: return CORVELLE_KEY_DOWN;
    case GDK_KEY_KP_Add: return CORVELLE_KEY_ADD;
    case GDK_KEY_KP_Subtract: return CORVELLE_KEY_SUBTRACT;
    default: return 0;
  }
}

// One drawing area and its last picture (RGBA, top row first).
struct View {
  GtkWidget* area = nullptr;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;  // the picture's size
};

void repaint(void* view) { gtk_widget_queue_draw(static_cast<View*>(view)->area); }

// A new frame for a step owed or a new size, else the last picture again.
void drawFrame(View* view, int width, int height) {
  if (width != view->width || height != view->height) AUDINFO("corvelle: drawing at %dx%d\n", width, height);
  view->pixels.resize(static_cast<size_t>(width) * height * 4);
  view->width = width;
  view->height = height;
  corvelle_instance* vis = visual::instance();
  const corvelle_status status = vis ? corvelle_draw_offscreen(vis, visual::drawTime(), width, height,
                                                               view->pixels.data(), 0)
                                     : CORVELLE_ERROR_NO_GL;
  if (status == CORVELLE_OK) return;
  // Why is in Audacious's log (the library's line); the picture is black.
  for (size_t i = 0; i < view->pixels.size(); i += 4) {
    view->pixels[i] = view->pixels[i + 1] = view->pixels[i + 2] = 0;
    view->pixels[i + 3] = 255;
  }
}

gboolean exposed(GtkWidget* area, GdkEventExpose*, gpointer data) {
  View* view = static_cast<View*>(data);
  GtkAllocation size;
  gtk_widget_get_allocation(area, &size);
  if (size.width < 1 || size.height < 1) return TRUE;
  const int width = size.width < CORVELLE_MAX_SIZE ? size.width : CORVELLE_MAX_SIZE;
  const int height = size.height < CORVELLE_MAX_SIZE ? size.height : CORVELLE_MAX_SIZE;
  if (visual::takeStep() || width != view->width || height != view->height) drawFrame(view, width, height);
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(view->pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, view->width,
                                                view->height, view->width * 4, nullptr, nullptr);
  cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(area));
  gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(picture);
  return TRUE;
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer) {
  const uint32_t key = virtualKeyOf(event);
  return key && visual::pressKey(key);  // FALSE: Audacious's window has the key
}

gboolean clicked(GtkWidget* area, GdkEventButton*, gpointer) {
  gtk_widget_grab_focus(area);
  return FALSE;
}

void destroyed(GtkWidget*, gpointer data) {
  View* view = static_cast<View*>(data);
  visual::detachView(view);
  delete view;
}

GtkWidget* makeView() {
  View* view = new View;
  view->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(view->area, 160, 120);
  gtk_widget_set_can_focus(view->area, TRUE);
  gtk_widget_set_double_buffered(view->area, FALSE);  // each paint covers the whole area
  gtk_widget_add_events(view->area, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(view->area, "expose-event", G_CALLBACK(exposed), view);
  g_signal_connect(view->area, "key-press-event", G_CALLBACK(keyPressed), view);
  g_signal_connect(view->area, "button-press-event", G_CALLBACK(clicked), view);
  g_signal_connect(view->area, "destroy", G_CALLBACK(destroyed), view);
  visual::attachView(repaint, view);
  return view->area;
}


}  // namespace

// The plug-in; its type is outside the unnamed namespace, so that its one
// object keeps the external name Audacious looks up.
class CorvelleGtk : public VisPlugin {
 public:
  static constexpr PluginInfo info = {"Corvelle", nullptr, visual::kAbout, &visual::preferencesPage, PluginGLibOnly};

  constexpr CorvelleGtk() : VisPlugin(info, Visualizer::MultiPCM) {}

  bool init() override { return visual::start(static_cast<const Plugin*>(this)); }
  void cleanup() override { visual::stop(); }
  void clear() override { visual::clear(); }
  void render_multi_pcm(const float* pcm, int channels) override { visual::feed(pcm, channels); }
  void* get_gtk_widget() override { return makeView(); }
};

// What Audacious looks up in a plug-in's file.
__attribute__((visibility("default"))) CorvelleGtk aud_plugin_instance;
