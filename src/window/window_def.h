// The main window as data: MAINFORM and its 62 controls in creation order.
//
// Every front end builds its widgets from this one table and reaches the
// controls through the index they have in it:
//
//   const WindowDef& def = MainFormDefinition();
//   for (size_t i = 0; i < def.controls.size(); ++i) {
//     const ControlDef& c = def.controls[i];     // creation order = Tab order
//     ... make a widget of kind c.kind at (c.x, c.y, c.w, c.h) with
//         SjisToUtf8(c.text), c.font, c.text_color, c.background, ...
//   }
//   ControlId id = FindInDefinition(def, "Edit01");   // index of "EDIT01"
//
// Texts are Shift-JIS bytes. Geometry is in device pixels and is never
// scaled: control positions are relative to the window's client area, the
// window's own placement is in screen pixels and its size is the outer size
// (frame and title bar included); each front end derives the client area from
// the frame its toolkit draws. Fonts are given as the definition records
// them, in points; the start-up step replaces the point sizes by pixel heights
// (MainForm::Startup, controls.h).
//
// The table describes the window, not one toolkit: a front end reads every
// field and builds what its toolkit can show. What the Qt front end cannot
// honour, and why:
//
//   WindowDef::x, y      a request only: an X11 window manager may place a new
//                        window by its own rules (start-up moves it anyway).
//   system_menu          the window manager draws and owns the menu of the
//                        frame; Qt can ask for it and for the close box that
//                        comes with it, but cannot add an item to it, so
//                        copy_menu_item is offered by a context menu of the
//                        window's empty area and by Alt+Y instead.
//   title_bar, sizing_border, minimize_box, maximize_box
//                        hints to the window manager, which may draw its frame
//                        otherwise; a window without a sizing border gets a
//                        fixed size, which window managers do honour. (A
//                        minimize or maximize box brings the title bar and
//                        the system menu, in Qt as in Win32.)
//   w, h                 Qt sizes the client area; the Qt front end takes the
//                        frame the window manager reports once the window is
//                        on screen and gives the client area the rest.
//   ControlDef::auto_hscroll, auto_vscroll set to false
//                        Qt's edit widgets always scroll to the cursor; typing
//                        that stops at the box's visible edge is not offered.
//   ime (kHiraganaOn)    Qt has no request for an input method's state or mode,
//                        and the Linux input-method frameworks keep one state
//                        per program or window, not per box: the box enables
//                        the input method; starting in hiragana is the input
//                        method's setting (README).
// The Win32 front end can honour all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tesora {

// A handle of a control of the window. Front ends built from the definition
// use the index of the control in WindowDef::controls; the window itself is
// kWindowId.
using ControlId = int;
inline constexpr ControlId kNoControl = -1;
inline constexpr ControlId kWindowId = -2;

// The longest control name the start-up binding accepts.
inline constexpr size_t kMaxControlName = 21;

enum class ControlKind {
  kPushButton,     // ordinary push button, never a default button
  kCheckBox,       // two-state box that toggles itself when clicked
  kEdit,           // single-line edit box
  kMultiLineEdit,  // the result area
  kLabel,          // static text
};

enum class Alignment {
  kLeft,    // text starts at the left edge
  kCenter,  // text centred in the control
};

// Input-method state of an edit box.
enum class ImeMode {
  kDefault,     // whatever the system gives a new box
  kHiraganaOn,  // the box's own state, switched on in full-width hiragana
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

struct FontDef {
  std::string face;    // Shift-JIS
  int point_size = 0;  // as the definition records it
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
};

struct ControlDef {
  ControlKind kind = ControlKind::kLabel;
  std::string name;  // as defined ("EDIT01"); found without regard to case
  std::string text;  // Shift-JIS, the text as defined (a check box's caption)
  int x = 0, y = 0, w = 0, h = 0;
  FontDef font;
  Rgb text_color = kBlack;
  Rgb background = kWhite;
  bool tab_stop = false;
  int text_limit = 0;  // bytes the user may type; 0 for controls without typing
  ImeMode ime = ImeMode::kDefault;
  Alignment alignment = Alignment::kLeft;  // labels
  bool border = false;                     // thin border (edit boxes, labels)
  bool hide_selection = false;             // false: the selection stays visible unfocused
  bool auto_hscroll = false;  // scrolls sideways while typing; false: typing stops at the edge
  bool auto_vscroll = false;  // scrolls down while typing; false: typing stops at the bottom
  bool vertical_scroll_bar = false;
  bool horizontal_scroll_bar = false;
  bool word_wrap = false;
  bool read_only = false;
  int initial_check = 0;  // check boxes: 0, not ticked
  // What assistive technology (a screen reader) reads for the control,
  // Shift-JIS. An empty name: the control is named by its own text (buttons,
  // check boxes, labels), and the name follows that text when it changes.
  std::string accessible_name;
  std::string accessible_description;  // a longer description; may be empty
};

// How the window first appears when it is shown.
enum class ShowState {
  kNormal,     // at its own placement and size
  kMinimized,  // minimized to the task bar
  kMaximized,  // filling the screen
};

struct WindowDef {
  std::string name;   // "MAINFORM"
  std::string title;  // Shift-JIS, the caption as defined
  int x = 0, y = 0;   // outer top-left corner, screen pixels
  int w = 0, h = 0;   // outer size, frame and title bar included
  Rgb background = kWhite;
  // Frame: title bar with system menu, sizing border, minimize box, no maximize box.
  bool title_bar = true;
  bool system_menu = true;  // the menu at the title bar's left, with the close box
  bool sizing_border = true;
  bool minimize_box = true;
  bool maximize_box = false;
  // The extra item after a separator at the end of the system menu; it puts a
  // bitmap of the window's client area (without its controls) on the clipboard.
  std::string copy_menu_item;  // Shift-JIS "コピー(&Y)"
  // The window's own text font. It is never used: the window draws no text.
  FontDef font;
  ShowState show = ShowState::kNormal;  // initial show state
  std::vector<ControlDef> controls;     // creation order, which is also Tab order
};

// The definition of MAINFORM, built once.
const WindowDef& MainFormDefinition();

// Compares two control names without regard to ASCII letter case.
bool SameControlName(std::string_view a, std::string_view b);

// The index of the control named `name` (any letter case), kWindowId for the
// window's own name, kNoControl when the window has no such control.
ControlId FindInDefinition(const WindowDef& def, std::string_view name);

// The control whose font a front end's progress line (ScanProgressText,
// main_form.h) takes: the result area it lies over, so that it reads in the
// window's body font rather than the toolkit's.
inline constexpr std::string_view kProgressFontControl = "ADDLIST";

// Where Tab (Shift+Tab: `backwards`) moves the focus from control `from`: the
// next tab stop in creation order (the previous one), wrapping around at the
// ends, skipping every control for which `usable` is false (disabled or
// hidden). From the window itself or no control (`from` < 0) the cycle starts
// at its ends: the first tab stop, backwards the last. kNoControl when no tab
// stop is usable.
ControlId NextTabStop(const WindowDef& def, ControlId from, bool backwards,
                      const std::function<bool(ControlId)>& usable);

}  // namespace tesora
