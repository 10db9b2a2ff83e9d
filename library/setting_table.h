// setting_table.h: the one table of the library's settings: each one's
// name, description, kind, range and default, the field of the 56-byte
// record it lives in, and whether it is one of the plug-in's own window. The C API, the GStreamer element's properties and the
// web page's panel are all built from it. Portable.
#pragma once

#include <cstdint>

#include "corvelle/corvelle.h"
#include "engine/settings.h"

namespace settingTable {

// The description of `setting`, or null for a value that is no setting.
const corvelle_setting_info* describe(int setting);

// The setting named `name` exactly, or -1.
int find(const char* name);

// The setting's value in `record` (one relaxed load of its field).
int32_t read(const Settings& record, int setting);

// Stores `value` in the setting's field of `record` (one relaxed store);
// the caller has checked the range.
void write(Settings& record, int setting, int32_t value);

// Whether `setting` is one of the plug-in's own window (false for a value
// that is no setting).
bool isWindow(int setting);

// Whether `value` lies in the setting's range.
bool inRange(int setting, int32_t value);

}  // namespace settingTable
