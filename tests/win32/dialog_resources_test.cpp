// The DLL's resources as the dialog manager reads them: the three dialog
// templates, control by control, and the three pictures' size and format.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/player.h"

namespace {

// Checks the plug-in DLL's embedded dialogs and bitmaps byte by byte, without opening a window.
// The fixture loads the DLL and copies a resource into a vector; parseDialog walks a template's
// bytes with a TemplateReader into a StoredDialog, which is compared field by field with the table
// from wantedDialogs. Bitmaps are checked by their header, their size and a sample of their bytes,
// and a last test enumerates the ids of both kinds. Template fields have no offsets of their own,
// so the parser must read them strictly in stored order: one wrong width shifts everything after
// it.
constexpr DWORD kVisibleChild = WS_CHILD | WS_VISIBLE;
// Compared with a 16-bit id widened to 32 bits, so it stays 0x0000FFFF. Extended templates store
// 32-bit ids, and there the same meaning is 0xFFFFFFFF, the local `none` in wantedDialogs.
constexpr uint32_t kNoId = 0xFFFF;  // "no id" in a plain template's 16-bit field

// A class or text field of a template: a name, or 0xFFFF and an ordinal.
struct NameOrOrdinal {
  // Tells whether `ordinal` or `name` holds the value. False with an empty name means the field
  // was stored as a single zero word, which is how a template says "no menu" or "default class".
  bool isOrdinal = false;
  uint16_t ordinal = 0;
  std::string name;  // ASCII of the UTF-16 text
};

// One control of a template as stored.
struct StoredControl {
  uint32_t id;
  std::string className;  // "Button", "Static" for the predefined ordinals
  NameOrOrdinal text;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

// One template as stored.
struct StoredDialog {
  bool extended = false;
  DWORD style = 0, exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu, windowClass;
  std::string caption;
  // The -1 values remain when the template stores no such field: a plain template has only a point
  // size and typeface, and without DS_SETFONT there is no font data at all.
  int pointSize = 0, weight = -1, italic = -1, charset = -1;
  std::string typeface;
  std::vector<StoredControl> controls;
};

// Reads the template fields in order, words at a time.
class TemplateReader {
 public:
  // Keeps only the pointer, so the bytes must outlive the reader.
  TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Once a read has run past the end this stays false, so a caller can read many fields in a row
  // and check once at the end. Values read after a failure must not be used.
  bool ok() const { return ok_; }
  uint16_t word() {
    uint16_t value = 0;
    take(&value, 2);
    return value;
  }
  uint32_t dword() {
    uint32_t value = 0;
    take(&value, 4);
    return value;
  }
  int16_t shortValue() { return static_cast<int16_t>(word()); }
  uint8_t byte() {
    uint8_t value = 0;
    take(&value, 1);
    return value;
  }
  std::string text() {
    std::string out;
    // Ends at the terminating zero, which is consumed but not stored, or at a failed read. Each
    // UTF-16 unit gives exactly one char, with '?' for anything outside ASCII, so the length is
    // kept and such text cannot pass for a different ASCII letter.
    for (uint16_t c = word(); ok_ && c != 0; c = word()) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
  NameOrOrdinal nameOrOrdinal() {
    NameOrOrdinal field;
    // The first word decides the form: 0xFFFF means one ordinal word follows, zero means an empty
    // field with nothing after it, and anything else is already the first character of a name. For
    // example 0xFFFF, 0x0080 is ordinal 0x80, while 'O', 'K', 0 is the name "OK".
    uint16_t first = word();
    if (first == 0xFFFF) {
      field.isOrdinal = true;
      field.ordinal = word();
    } else if (first != 0) {
      // This character has been consumed, so it is added here before text() reads the rest up to
      // the zero.
      field.name += first < 128 ? static_cast<char>(first) : '?';
      field.name += text();
    }
    return field;
  }
  // Rounds the offset up to a multiple of four: 45 becomes 48, and 48 stays 48. The offset counts
  // from the start of the template, so the data passed in has to begin there.
  void alignToDword() { at_ = (at_ + 3) & ~size_t{3}; }
  // Moves without a bounds check; a read that starts beyond the end is caught in take().
  void skip(size_t n) { at_ += n; }

 private:
  void take(void* out, size_t n) {
    // A read that does not fit copies nothing and leaves the position alone, so the caller returns
    // its initial zero.
    if (at_ + n > size_) {
      ok_ = false;
      return;
    }
    // Copying instead of casting the pointer lets a field lie at any offset, since names and
    // single bytes leave later fields unaligned. The stored little-endian order is also that of
    // Windows machines, so no bytes need swapping.
    std::memcpy(out, data_ + at_, n);
    at_ += n;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Turns the reserved class ordinals into names so that both ways of storing a class compare alike.
// An unknown ordinal becomes its decimal number, such as "#134" for 0x86, which shows up readably
// in a failed comparison.
std::string predefinedClass(const NameOrOrdinal& field) {
  if (!field.isOrdinal) return field.name;
  switch (field.ordinal) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
  }
  return "#" + std::to_string(field.ordinal);
}

// Parses a dialog template (plain or extended); false when it does not hold together.
bool parseDialog(const uint8_t* data, size_t size, StoredDialog* dialog) {
  // Fills `dialog` as it goes, so after a false return it may hold a part of the template. The
  // caller should pass a fresh StoredDialog, because controls are appended and absent fields keep
  // their defaults.
  TemplateReader in(data, size);
  uint16_t first = in.word();
  uint16_t second = in.word();
  int count = 0;
  // An extended template opens with version 1 and the signature 0xFFFF. In a plain one the same
  // two words are the low and high halves of the style.
  if (first == 1 && second == 0xFFFF) {
    dialog->extended = true;
    in.dword();  // help id
    dialog->exStyle = in.dword();
    dialog->style = in.dword();
  } else {
    // For the welcome dialog, WS_POPUP, WS_CAPTION and DS_SETFONT make 0x80C00040, stored as
    // 0x0040 and then 0x80C0; shifting the second word by 16 puts them together again.
    dialog->style = first | (DWORD{second} << 16);
    // The extended style comes after the style here but before it in an extended template. The
    // controls below differ in the same way.
    dialog->exStyle = in.dword();
  }
  count = in.word();
  dialog->x = in.shortValue();
  dialog->y = in.shortValue();
  dialog->cx = in.shortValue();
  dialog->cy = in.shortValue();
  dialog->menu = in.nameOrOrdinal();
  dialog->windowClass = in.nameOrOrdinal();
  dialog->caption = in.text();
  // The font fields exist only with this style bit. Reading them without it would swallow the
  // start of the first control.
  if (dialog->style & DS_SETFONT) {
    dialog->pointSize = in.word();
    if (dialog->extended) {
      dialog->weight = in.word();
      dialog->italic = in.byte();
      dialog->charset = in.byte();
    }
    dialog->typeface = in.text();
  }
  // The count comes from the data, so the loop also stops at the first failed read instead of
  // adding up to 65535 empty controls.
  for (int i = 0; i < count && in.ok(); ++i) {
    // Each control starts on a four-byte boundary, but the texts before it can end on any even
    // offset.
    in.alignToDword();
    StoredControl control = {};
    if (dialog->extended) {
      in.dword();  // help id
      control.exStyle = in.dword();
      control.style = in.dword();
    } else {
      control.style = in.dword();
      control.exStyle = in.dword();
    }
    control.x = in.shortValue();
    control.y = in.shortValue();
    control.cx = in.shortValue();
    control.cy = in.shortValue();
    // The id is four bytes in an extended template and two in a plain one; the wrong width would
    // misplace the class and text that follow.
    control.id = dialog->extended ? in.dword() : in.word();
    control.className = predefinedClass(in.nameOrOrdinal());
    control.text = in.nameOrOrdinal();
    // Length of the control's creation data, which is passed over and not compared.
    uint16_t extra = in.word();
    in.skip(extra);
    dialog->controls.push_back(control);
  }
  return in.ok();
}

// What a control must be. A negative `bitmap` means text, else the picture's id.
struct WantControl {
  // Must be as wide as the template kind stores it: `none` for extended dialogs, kNoId for plain
  // ones.
  uint32_t id;
  const char* className;
  // May be null only when `bitmap` holds a picture id, since the text comparison reads it
  // otherwise.
  const char* text;
  int bitmap;
  int x, y, cx, cy;
  DWORD style;
};

// What a dialog must be.
struct WantDialog {
  int resource;
  bool extended;
  const char* caption;
  int cx, cy;
  DWORD style, exStyle;
  // Set to -1 in the plain entries, where the test does not compare them.
  int weight, italic, charset;  // extended templates only
  std::vector<WantControl> controls;
};

// Compared character for character with the stored text, so the line breaks count, and so do the
// spaces where adjacent literals join.
const char kCredit[] =
    "Corvelle Landscape - an OpenGL visualization plug-in\nMade by the Corvelle developers\n"
    "Free software, provided as is, without any warranty\nProblems and ideas: the Corvelle issue tracker";
const char kRemarks[] =
    "Something not working, or looking odd on your graphics card? Tell us what you did, what you saw and "
    "which card and driver you use: the last line of the credits in the configuration dialog says where. "
    "Have fun! - the Corvelle developers";

constexpr DWORD kTrackbar = kVisibleChild | TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP;

// The table is built on the first call and shared afterwards. Sizes and places are in dialog
// units, not pixels.
const std::vector<WantDialog>& wantedDialogs() {
  const uint32_t none = 0xFFFFFFFF;
  const DWORD check = kVisibleChild | BS_AUTOCHECKBOX | WS_TABSTOP;
  const DWORD text = kVisibleChild | SS_LEFT | WS_GROUP;
  const DWORD group = kVisibleChild | BS_GROUPBOX;
  // Order matters: controls are compared by index, and the dialog manager takes tab order and
  // groups from it. The four display modes form one radio group because WS_GROUP on their group
  // box opens it and WS_GROUP on the full-screen box after them ends it.
  static const std::vector<WantDialog> dialogs = {
      {101, true, "Corvelle Configuration", 382, 263,
       WS_CAPTION | DS_CENTER | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT, WS_EX_TOOLWINDOW, FW_NORMAL, 0,
       DEFAULT_CHARSET,
       {
           {IDOK, "Button", "OK", -1, 231, 231, 50, 14, kVisibleChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
           {IDCANCEL, "Button", "Cancel", -1, 159, 231, 50, 14, kVisibleChild | BS_PUSHBUTTON | WS_TABSTOP},
           {1016, "Button", "Apply", -1, 313, 231, 50, 14, kVisibleChild | BS_PUSHBUTTON | WS_TABSTOP},
           {none, "Static", kCredit, -1, 143, 80, 216, 36,
            kVisibleChild | SS_CENTER | SS_SUNKEN | WS_BORDER | WS_GROUP},
           {none, "Button", "Amplitude Modifier", -1, 6, 145, 140, 25, group},
           {1007, "msctls_trackbar32", "Slider1", -1, 8, 152, 132, 18, kTrackbar},
           {none, "Button", "Sampling Options", -1, 6, 173, 140, 72, group},
           {none, "Static", "Data Skip (set to high values if sluggish)", -1, 8, 182, 126, 8, text},
           {1013, "msctls_trackbar32", "Slider1", -1, 8, 190, 132, 18, kTrackbar},
           {none, "Static", "Data Blend", -1, 8, 210, 36, 8, text},
           {1014, "msctls_trackbar32", "Slider1", -1, 7, 221, 132, 18, kTrackbar},
           {1004, "Button", "Spin (X axis)", -1, 166, 136, 54, 10, check},
           {1005, "Button", "Always On Top", -1, 166, 147, 64, 10, check},
           {1018, "Button", "Anti-Alias", -1, 166, 158, 45, 10, check},
           {none, "Button", "General Options", -1, 157, 128, 205, 43, group},
           {none, "Button", "Display Modes", -1, 158, 176, 205, 48, group | WS_GROUP},
           {1019, "Button", "Points", -1, 167, 191, 35, 10, kVisibleChild | BS_AUTORADIOBUTTON | WS_TABSTOP},
           {1022, "Button", "Time Lines", -1, 167, 201, 50, 10, kVisibleChild | BS_AUTORADIOBUTTON},
           {1023, "Button", "Wireframe", -1, 275, 191, 48, 10, kVisibleChild | BS_AUTORADIOBUTTON},
           {1024, "Button", "Solid Polygons", -1, 275, 201, 62, 10, kVisibleChild | BS_AUTORADIOBUTTON},
           {1015, "Button", "Full Screen (640x480)", -1, 276, 211, 85, 10, check | WS_GROUP},
           {none, "Static", nullptr, 113, 17, 10, 103, 123, kVisibleChild | SS_BITMAP},
           {none, "Static", nullptr, 110, 144, 10, 213, 62, kVisibleChild | SS_BITMAP},
           {1026, "Button", "Full Screen (desktop size)", -1, 168, 211, 97, 9, check | WS_GROUP},
           {1006, "Button", "Spin (Y axis)", -1, 231, 136, 54, 10, check},
           {1008, "Button", "Spin (Z axis)", -1, 297, 136, 54, 10, check},
           {1009, "Button", "Tunnel", -1, 231, 147, 54, 10, check},
           {1010, "Button", "Display key controls before starting", -1, 231, 158, 129, 10, check},
           {1011, "Button", "Clouds", -1, 297, 147, 54, 10, check},
       }},
      {114, false, "Welcome", 434, 305, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, -1, -1, -1,
       {
           {IDOK, "Button", "Let's get it on!", -1, 193, 284, 54, 14,
            WS_CHILD | BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP},  // hidden
           {kNoId, "Static", nullptr, 117, 4, 3, 427, 295, kVisibleChild | SS_BITMAP},
       }},
      {118, false, "Oh yeah :)", 382, 231, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
       -1, -1, -1,
       {
           {IDOK, "Button", "Enough! Start the damn plugin already!", -1, 103, 210, 180, 14,
            kVisibleChild | BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP},
           {kNoId, "Static", "Oh yeah, forgot to mention that this plugin has key controls :)", -1, 7, 7, 368, 11, text},
           {kNoId, "Static", "Z,X,C,V,B - Same as WinAMP", -1, 12, 34, 98, 11, text},
           {kNoId, "Button", "Song control", -1, 7, 20, 110, 45, group},
           {kNoId, "Static", "Grey +/-  - Inc/dec \"gain\"", -1, 12, 48, 98, 11, text},
           {kNoId, "Button", "Palette", -1, 119, 20, 256, 45, group},
           {kNoId, "Static", "1 - \"Earth\"", -1, 127, 33, 46, 11, text},
           {kNoId, "Static", "2 - \"Hell\"", -1, 127, 48, 46, 11, text},
           {kNoId, "Static", "3 - \"Asteroid\"", -1, 174, 33, 46, 11, text},
           {kNoId, "Static", "4 - \"Plutonium\"", -1, 174, 48, 54, 11, text},
           {kNoId, "Static", "5 - Random", -1, 237, 33, 46, 11, text},
           {kNoId, "Static", "P - Begin/force colour cycling", -1, 237, 48, 102, 11, text},
           {kNoId, "Static", "O - Stop cycling", -1, 293, 33, 70, 11, text},
           {kNoId, "Button", "Effects", -1, 7, 68, 368, 59, group},
           {kNoId, "Static", "6 - Toggle crappy oscilloscope :)", -1, 12, 79, 102, 11, text},
           {kNoId, "Static", "Space - Reset angles to zero", -1, 241, 108, 134, 11, text},
           {kNoId, "Static", "8 - Toggle \"Clouds\"", -1, 155, 79, 76, 11, text},
           {kNoId, "Static", "Q.A - Inc/dec altitude (beware of clipping bugs!!)", -1, 155, 94, 159, 11, text},
           {kNoId, "Static", "W,E,R - Toggle Y/X/Z rotation", -1, 241, 79, 134, 11, text},
           {kNoId, "Static", "Arrow keys - Pitch, yaw", -1, 12, 108, 134, 11, text},
           {kNoId, "Static", "N,M - Roll", -1, 155, 108, 57, 11, text},
           {kNoId, "Static", "7 - Toggle intensity alpha mapping tunnel", -1, 12, 94, 134, 11, text},
           {kNoId, "Static", kRemarks, -1, 103, 151, 182, 46, text},
       }},
  };
  return dialogs;
}

// Collects the ids of the resources of one type; -1 for a named one.
BOOL CALLBACK collectResourceId(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  // `param` carries the caller's vector through the enumeration. An integer id travels in the low
  // word of the name pointer; the -1 for a string name matches no expected id, so a named resource
  // fails the comparison.
  reinterpret_cast<std::vector<int>*>(param)->push_back(IS_INTRESOURCE(name) ? LOWORD(name) : -1);
  // TRUE keeps the enumeration going; FALSE would stop it after the first resource.
  return TRUE;
}

class Resources : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a loaded
  // library.
  void SetUp() override { ASSERT_TRUE(plugin.load()); }
  // The resource's bytes; empty when it is missing.
  std::vector<uint8_t> resource(int type, int id) {
    // FindResourceA takes the name before the type, the reverse of this method's own parameters.
    HRSRC found = FindResourceA(plugin.library, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    if (!found) return {};
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(plugin.library, found)));
    // Copies the bytes, so the result does not depend on the DLL staying loaded.
    return std::vector<uint8_t>(data, data + SizeofResource(plugin.library, found));
  }
  LoadedPlugin plugin;
};

TEST_F(Resources, ThePicturesAre24BitUncompressedBottomUpAtTheirSizes) {
  struct Want {
    int id, width, height;
  };
  for (const Want& want : {Want{110, 320, 100}, Want{113, 154, 200}, Want{117, 640, 480}}) {
    SCOPED_TRACE("bitmap " + std::to_string(want.id));
    // A bitmap resource has no file header; its bytes start directly with the BITMAPINFOHEADER.
    std::vector<uint8_t> bytes = resource(2 /* RT_BITMAP */, want.id);
    ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, want.width);
    EXPECT_EQ(header.biHeight, want.height) << "positive height: rows bottom-up";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biClrUsed, 0u) << "no colour table";
    // Rows are padded to a multiple of four bytes. A width of 154 needs 462 bytes, and (462 + 3) &
    // ~3 gives 464; with 200 rows and the 40-byte header, picture 113 needs at least 92840 bytes.
    size_t stride = (static_cast<size_t>(want.width) * 3 + 3) & ~size_t{3};
    EXPECT_GE(bytes.size(), header.biSize + stride * want.height) << "all rows present";
    // Not a blank picture.
    size_t differing = 0;
    // Compares every third byte with the first byte of the pixel data, which a single-coloured
    // picture would hardly ever differ from.
    for (size_t i = header.biSize + 3; i < bytes.size(); i += 3) differing += bytes[i] != bytes[header.biSize];
    // Only a third of the bytes are sampled, so a twentieth of the whole size means that about 15
    // percent of the samples must differ.
    EXPECT_GT(differing, bytes.size() / 20);
  }
}

TEST_F(Resources, TheDialogTemplatesHoldEveryControlAsLaidOut) {
  for (const WantDialog& want : wantedDialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(want.resource));
    std::vector<uint8_t> bytes = resource(5 /* RT_DIALOG */, want.resource);
    // Fatal, as are the parse and the control count below: the later checks would have nothing
    // meaningful to read. Such a failure ends the test, so the remaining dialogs are not looked
    // at.
    ASSERT_FALSE(bytes.empty());
    StoredDialog got;
    ASSERT_TRUE(parseDialog(bytes.data(), bytes.size(), &got));
    EXPECT_EQ(got.extended, want.extended);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.x, 0);
    EXPECT_EQ(got.y, 0);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    // std::hex changes only the failure message, where style bits are easier to read.
    EXPECT_EQ(got.style, want.style) << std::hex << got.style;
    EXPECT_EQ(got.exStyle, want.exStyle) << std::hex << got.exStyle;
    EXPECT_FALSE(got.menu.isOrdinal || !got.menu.name.empty()) << "no menu";
    EXPECT_FALSE(got.windowClass.isOrdinal || !got.windowClass.name.empty()) << "the dialog class";
    EXPECT_EQ(got.pointSize, 8);
    EXPECT_EQ(got.typeface, "MS Sans Serif");
    if (want.extended) {
      EXPECT_EQ(got.weight, want.weight);
      EXPECT_EQ(got.italic, want.italic);
      EXPECT_EQ(got.charset, want.charset);
    }
    // Must stay fatal, because the loop indexes both lists with the same `i`.
    ASSERT_EQ(got.controls.size(), want.controls.size());
    for (size_t i = 0; i < want.controls.size(); ++i) {
      const WantControl& w = want.controls[i];
      const StoredControl& g = got.controls[i];
      // Picture controls have a null text, which must not reach the string concatenation.
      SCOPED_TRACE("control " + std::to_string(i) + " " + (w.text ? w.text : "picture"));
      EXPECT_EQ(g.id, w.id);
      // Class names match as the window manager matches them: without regard to case.
      EXPECT_STRCASEEQ(g.className.c_str(), w.className);
      if (w.bitmap >= 0) {
        // A picture control stores its bitmap's id as an ordinal in the text field, so a name here
        // would mean it refers to no numbered bitmap.
        EXPECT_TRUE(g.text.isOrdinal);
        EXPECT_EQ(g.text.ordinal, w.bitmap);
      } else {
        EXPECT_FALSE(g.text.isOrdinal);
        EXPECT_EQ(g.text.name, w.text);
      }
      EXPECT_EQ(g.x, w.x);
      EXPECT_EQ(g.y, w.y);
      EXPECT_EQ(g.cx, w.cx);
      EXPECT_EQ(g.cy, w.cy);
      EXPECT_EQ(g.style, w.style) << std::hex << g.style << " want " << w.style;
      // The same for all controls of the three dialogs, so the table has no column for it.
      EXPECT_EQ(g.exStyle, 0u);
    }
  }
}

TEST_F(Resources, OnlyTheSixResourcesOfTheirKinds) {
  // Which ids each kind holds.
  struct Kind {
    int type;
    std::vector<int> ids;
  };
  // Type 2 is bitmaps and type 5 is dialogs; other resource types are not examined.
  for (const Kind& kind : {Kind{2, {110, 113, 117}}, Kind{5, {101, 114, 118}}}) {
    std::vector<int> found;
    EnumResourceNamesA(plugin.library, MAKEINTRESOURCEA(kind.type), collectResourceId,
                       reinterpret_cast<LONG_PTR>(&found));
    // Compares order as well as content. Integer ids are kept in ascending order in a DLL's
    // resource directory, so the expected lists must be ascending too. An extra, missing or named
    // resource fails here.
    EXPECT_EQ(found, kind.ids) << "resource type " << kind.type;
  }
}

}  // namespace
