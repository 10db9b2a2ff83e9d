// launcher_usage.cpp: the launcher's commands' help: each command's own
// lines, and its options' rows from the option table.
#include "app/launcher_usage.h"

#include <cstdlib>
#include <cstring>

#include "app/option_table.h"

namespace {

// Builds the help text of one launcher command from a null-terminated list of rows, where an entry
// starting with "=" carries a line of text and the others name options. launcherUsage finds the
// command in kHelp, has optionUsage lay its rows out, and puts two usage lines in front when the
// rows are the ones install and uninstall share. The whole text then goes through namedAsCalled,
// which swaps "./corvelle" for the name in CORVELLE_CALLED_AS. New text must therefore spell the
// launcher exactly "./corvelle", and a wrapped usage line must start with at least eight spaces to
// stay aligned.
const char* const kRender[] = {
    "=usage: ./corvelle render IN -o OUT.mp4 [--size WxH] [--fps N] [--start S] [--seconds S] [--keys LIST]",
    "=                         [--jobs N] [--frames DIR] [--settings FILE] [--dll]",
    "=",
    "=Renders any audio file ffmpeg can decode through the plug-in, offline and as",
    "=fast as the machine allows, into an H.264 MP4 with the audio in sync. It runs",
    "=natively (headless EGL, frames drawn in parallel), drawing exactly the frames",
    "=the DLL draws; --dll renders through the real DLL under Wine instead.",
    "=",
    "-o", "--size", "--fps", "--start", "--seconds", "--keys", "--jobs", "--frames", "--settings", "--dll",
    "=",
    "=It uses the settings that ./corvelle config and ./corvelle play keep, with the",
    "=window at the frame size; it never changes them.",
    nullptr};

// No option is named here: -o and --dll are explained in the prose, so a change to either has to
// be made in these lines by hand.
const char* const kDemo[] = {
    "=usage: ./corvelle demo [-o DIR] [--dll]",
    "=",
    "=Renders the built-in demo tune (20 s, bass, chords, arpeggio and drums)",
    "=through the plug-in, natively: demo.mp4 (640x480, 30 fps, H.264 with the",
    "=sound) and demo.png, a contact sheet of frames from each display mode and",
    "=effect, both in DIR (default: the current folder). --dll renders it",
    "=through the real DLL under Wine instead. The demo starts from the plug-in's",
    "=default settings, not yours. (In a checkout of the sources it first does",
    "=the set-up and the builds it needs.)",
    nullptr};

// Only --dll is a named option row; --shots is described in the prose about F12.
const char* const kPlay[] = {
    "=usage: ./corvelle play [--dll] [--shots DIR] [IN]",
    "=",
    "=Plays any audio file ffmpeg can decode (or the demo tune when none is given)",
    "=live through the plug-in in a window on your desktop (DISPLAY or",
    "=WAYLAND_DISPLAY must be set), natively, with the sound on your default audio",
    "=device; with no device it runs in silence. Keys on the window steer the",
    "=picture; Z restart, X play, C pause, V stop, B next; F12 saves a screenshot",
    "=corvelle-YYYYMMDD-HHMMSS.png in the current folder (or --shots DIR). Esc,",
    "=closing the window or the end of the track ends it. Your settings (the",
    "=window's size and place included) are those ./corvelle config edits.",
    "=",
    "--dll",
    nullptr};

const char* const kListen[] = {
    "=usage: ./corvelle listen [--source NAME] [--list] [--shots DIR]",
    "=",
    "=Shows what the system is playing, live through the plug-in in a window on",
    "=your desktop (DISPLAY or WAYLAND_DISPLAY must be set): it records the",
    "=monitor of PulseAudio's default output (PipeWire's pulse server does too).",
    "=The keys are those of ./corvelle play; F12 saves a screenshot.",
    "=",
    "--source", "--list", "--shots",
    nullptr};

const char* const kConfig[] = {
    "=usage: ./corvelle config",
    "=",
    "=Opens the plug-in's configuration dialog on your desktop (DISPLAY must be",
    "=set). What you choose there is what ./corvelle play and ./corvelle render use.",
    nullptr};

const char* const kWeb[] = {
    "=usage: ./corvelle web [--port N]",
    "=",
    "=Serves the web page (the engine in WebAssembly, drawn with WebGL 2), a",
    "=static site any web server can serve, on http://127.0.0.1:N/ until Ctrl-C:",
    "=a checkout builds it into build/web first, the Debian package's copy",
    "=serves /usr/share/corvelle/web. Open it, drop a song on the page, and",
    "=press H on the picture for the keys.",
    "=",
    "--port",
    nullptr};

// install's and uninstall's, after their two usage lines.
const char* const kInstall[] = {
    "=",
    "=install puts the release into DIR (default ~/.local): the launcher",
    "=DIR/bin/corvelle, which runs render, play, listen, config and demo from any",
    "=folder, without the sources; the programs in DIR/lib/corvelle; the texts in",
    "=DIR/share/doc/corvelle; and a desktop entry \"Corvelle\" (it runs listen) in",
    "=DIR/share/applications. From a checkout it builds the release first; from",
    "=an unpacked release archive (bin/corvelle install) it installs that. What it",
    "=installed is listed in DIR/lib/corvelle/install-manifest; an earlier install there is",
    "=replaced.",
    "=",
    "=uninstall removes exactly what install put in DIR, and the folders it made",
    "=there once they are empty. Your settings (~/.local/share/corvelle) and the",
    "=installed launcher's Wine prefixes (~/.cache/corvelle) stay.",
    nullptr};

// Each command's rows and the width of its option column.
struct CommandHelp {
  const char* command;
  // Ends with nullptr, the only mark of its length, since no count is kept beside it.
  const char* const* rows;
  size_t column;
};
// install and uninstall point at the same array, and launcherUsage relies on that to recognise
// them.
const CommandHelp kHelp[] = {{"render", kRender, 16}, {"demo", kDemo, 16},    {"play", kPlay, 11},
                             {"listen", kListen, 16}, {"config", kConfig, 16}, {"web", kWeb, 16},
                             {"install", kInstall, 16}, {"uninstall", kInstall, 16}};

}  // namespace

// The text with each "./corvelle" named as the launcher that asks
// (CORVELLE_CALLED_AS: an installed copy is "corvelle"); a usage's
// continued lines keep under its first.
std::string namedAsCalled(const std::string& text) {
  const std::string from = "./corvelle";
  const char* called = std::getenv("CORVELLE_CALLED_AS");
  // A variable set to nothing counts as unset, so the text keeps "./corvelle".
  const std::string to = called != nullptr && *called != '\0' ? called : from;
  // For "corvelle" this is 10 - 8 = 2; a longer name gives 0 instead of wrapping round, and
  // continued lines then stay where they are.
  const size_t shrink = from.size() > to.size() ? from.size() - to.size() : 0;
  std::string out;
  bool inUsage = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The newline stays with its line, and a last line without one ends at the text's end.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    // Tested before inUsage is updated, so it reflects the line above. The second usage line of
    // install has seven spaces and names the launcher itself, so it is not shifted.
    const bool continued = inUsage && line.rfind("        ", 0) == 0 && line.find(from) == std::string::npos;
    // The first line that does not begin with a space, an empty one included, ends the usage
    // block, so indented lines further down keep their place.
    inUsage = line.rfind("usage:", 0) == 0 || (inUsage && line.rfind(" ", 0) == 0);
    // In render's help the continued line has 25 spaces, the width of "usage: ./corvelle render ";
    // with "corvelle" it drops to 23 and still meets the first option.
    if (continued) line.erase(0, shrink);
    // The search resumes after the inserted name: with no variable set the name equals what is
    // sought, and searching from the same place would never end.
    for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
      line.replace(at, from.size(), to);
    out += line;
  }
  return out;
}

// The command's lines and rows laid out; install and uninstall each name itself first.
std::string launcherUsage(const std::string& command) {
  for (const CommandHelp& help : kHelp) {
    if (command != help.command) continue;
    std::string head;
    // Compares the array's address, not its text. The command asked for comes first, and the seven
    // spaces before the other match the width of "usage: ".
    if (help.rows == kInstall) {
      const std::string other = command == "install" ? "uninstall" : "install";
      head = "usage: ./corvelle " + command + " [--prefix DIR]\n       ./corvelle " + other + " [--prefix DIR]\n";
    }
    // Renaming comes last so that it covers the usage lines in head as well as the rows.
    return namedAsCalled(head + optionUsage(help.rows, help.column, help.command));
  }
  // Names match whole and by case, so "Render" ends here too.
  return "";
}
