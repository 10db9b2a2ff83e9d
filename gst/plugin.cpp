// plugin.cpp: libgstcorvelle.so, the GStreamer plug-in that holds the
// element "corvelle" (rank none: players offer it by its Visualization
// klass, it never replaces the system's default visualization).
#include "corvelle_version.h"
#include "gst/element.h"

// The package GST_PLUGIN_DEFINE names the plug-in after.
#define PACKAGE "corvelle"

namespace {

// Registers the element.
gboolean registerPlugin(GstPlugin* plugin) {
  return gst_element_register(plugin, "corvelle", GST_RANK_NONE, GST_TYPE_CORVELLE);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, corvelle,
                  "Corvelle: a spectrum landscape music visualizer drawn offscreen with OpenGL", registerPlugin,
                  CORVELLE_VERSION, "MIT/X11", "Corvelle", CORVELLE_HOMEPAGE)
