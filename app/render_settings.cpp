// render_settings.cpp: the offline render's settings record.
#include "app/render_settings.h"

#include "app/settings_file.h"

#include <cstdio>
#include <cstring>

// Makes the render record from the user's record.
void makeRenderSettings(const unsigned char* userBytes, size_t size, int width, int height, Settings* out,
                        int displayMode) {
  // Defaults go in first, so an empty or short user record replaces only the leading bytes it has.
  setDefaultSettings(out);
  if (userBytes != nullptr && size > 0) std::memcpy(out, userBytes, size < sizeof(Settings) ? size : sizeof(Settings));
  std::memset(out->padding1, 0, sizeof(out->padding1));
  std::memset(out->padding2, 0, sizeof(out->padding2));
  // These follow the copy because the user's record may hold other values, which would overwrite
  // anything set earlier.
  out->showKeyHelp = 0;
  out->fullScreen640 = 0;
  out->fullScreenDesktop = 0;
  out->windowX = kRenderWindowX;
  out->windowY = kRenderWindowY;
  out->windowWidth = width;
  out->windowHeight = height;
  // A value outside the range, such as the default -1, leaves the mode that the copy or the
  // defaults set.
  if (displayMode >= Points && displayMode <= SolidPolygons) out->displayMode = displayMode;
}

// The settings file's record (or the defaults) at the frame size; a file
// that is no record is refused (readSettingsFile).
bool readRenderRecord(const RunDescription& options, int width, int height, Settings* out, std::string* error) {
  Settings user;
  size_t got = 0;
  if (!options.renderSettings.empty() && options.renderSettings != "-") {
    if (!readSettingsFile(options.renderSettings, &user, error)) return false;
    got = sizeof(user);
  }
  makeRenderSettings(reinterpret_cast<const unsigned char*>(&user), got, width, height, out, options.displayMode);
  return true;
}
