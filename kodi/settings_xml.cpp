// settings_xml.cpp: writes the add-on's settings dialog from the library's
// settings table: resources/settings.xml (Kodi's settings format 1) and the
// English strings it names (resources/language/resource.language.en_gb/
// strings.po). usage: corvelle-kodi-settings ADDON_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kodi/kodi_settings.h"

namespace {

// Kodi's string ids of the add-on: 30000 the category, 30001 + 20 * n the
// setting n's label (its choices after it).
constexpr int kCategoryLabel = 30000;
// With no choice given the -1 cancels the + 1 and the id is the setting's own label: n = 2 gives
// 30041, and its choice 3 gives 30045. The step of 20 holds the label and 19 choices (0 to 18); a
// choice 19 would land on the next setting's label.
int labelOf(int n, int choice = -1) { return 30001 + 20 * n + (choice + 1); }

// One setting's entry.
void writeSetting(std::ostream& xml, const corvelle_setting_info& info, int n) {
  const bool flag = info.kind == CORVELLE_KIND_FLAG;
  // Label and help carry the same id, so the one description serves as both.
  xml << "        <setting id=\"" << info.name << "\" type=\"" << (flag ? "boolean" : "integer") << "\" label=\""
      << labelOf(n) << "\" help=\"" << labelOf(n) << "\">\n"
      << "          <level>0</level>\n"
      << "          <default>" << (flag ? (info.default_value != 0 ? "true" : "false") : std::to_string(info.default_value))
      << "</default>\n";
  if (info.kind == CORVELLE_KIND_CHOICE) {
    xml << "          <constraints>\n            <options>\n";
    // The option's value is the setting's own number while its label counts from zero: with a
    // minimum of 1, value 3 takes the label of choice 2. main writes the choices' strings by the
    // same count.
    for (int v = info.minimum; v <= info.maximum; ++v)
      xml << "              <option label=\"" << labelOf(n, v - info.minimum) << "\">" << v << "</option>\n";
    xml << "            </options>\n          </constraints>\n"
        << "          <control type=\"spinner\" format=\"string\"/>\n";
  } else if (info.kind == CORVELLE_KIND_INTEGER) {
    xml << "          <constraints>\n            <minimum>" << info.minimum << "</minimum>\n"
        << "            <step>1</step>\n            <maximum>" << info.maximum << "</maximum>\n"
        << "          </constraints>\n"
        << "          <control type=\"slider\" format=\"integer\">\n            <popup>false</popup>\n"
        << "          </control>\n";
  } else {
    xml << "          <control type=\"toggle\"/>\n";
  }
  xml << "        </setting>\n";
}

// The id in msgctxt ties the string to the label numbers in settings.xml; msgstr stays empty
// because the msgid is already the English text.
void writeString(std::ostream& po, int id, const std::string& text) {
  std::string quoted;
  for (char c : text) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  po << "msgctxt \"#" << id << "\"\nmsgid \"" << quoted << "\"\nmsgstr \"\"\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvelle-kodi-settings ADDON_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path language = folder / "resources/language/resource.language.en_gb";
  std::error_code error;
  // Taking the error code keeps a failure from throwing: a folder that could not be made leaves
  // streams that fail to open, which the test at the end catches.
  std::filesystem::create_directories(language, error);
  std::ofstream xml(folder / "resources/settings.xml"), po(language / "strings.po");
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      << "<!-- Made from libcorvelle's settings table by corvelle-kodi-settings. -->\n"
      << "<settings version=\"1\">\n  <section id=\"visualization.corvelle\">\n"
      << "    <category id=\"general\" label=\"" << kCategoryLabel << "\">\n      <group id=\"1\">\n";
  po << "# Kodi Media Center language file\n# Addon Name: Corvelle\n# Addon id: visualization.corvelle\n"
     << "msgid \"\"\nmsgstr \"\"\n\"Language: en_GB\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  writeString(po, kCategoryLabel, "General");
  const auto settings = kodiSettings::shown();
  // n counts the settings shown, not the library's numbers, and both files get the same n; a
  // setting added or left out moves the ids of those after it.
  for (size_t n = 0; n < settings.size(); ++n) {
    const corvelle_setting_info& info = settings[n];
    writeSetting(xml, info, static_cast<int>(n));
    writeString(po, labelOf(static_cast<int>(n)), info.description);
    if (info.kind == CORVELLE_KIND_CHOICE)
      for (int v = 0; v <= info.maximum - info.minimum; ++v)
        writeString(po, labelOf(static_cast<int>(n), v), info.choices[v]);
  }
  xml << "      </group>\n    </category>\n  </section>\n</settings>\n";
  // Closing flushes what is still buffered, so a write that fails only then is seen by the test
  // below.
  xml.close();
  po.close();
  if (!xml || !po) {
    std::fprintf(stderr, "corvelle-kodi-settings: cannot write in '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
