/*
 * Describes the main window as data, built once, and answers lookups on it. Small helpers make
 * each kind of control with its shared settings, and Build() appends the controls one after
 * another. A control's place in that list is its ControlId and also its place in the Tab order, so
 * moving a line in Build() changes both. FindInDefinition() turns a name into such an id, and
 * NextTabStop() walks the same ids as a ring.
 */
#include "window/window_def.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/sjis.h"
#include "search/prefectures.h"
#include "search/request.h"

namespace tesora {
namespace {

// The prefecture grid, row by row (the creation and Tab order of the check
// boxes): the number of the box in each cell, 0 for an empty cell. Boxes 1 to
// 47 are captioned with their prefecture's name without its suffix, box 48
// is 全国 (nationwide).
constexpr int kGridColumns = 9;
// Columns are 66 apart for boxes 60 wide, and rows are 18 apart, exactly the box height. Build()
// takes its loop bounds from these two arrays, so they must match the dimensions of kGrid.
constexpr std::array<int, kGridColumns> kGridX = {24, 90, 156, 222, 288, 354, 420, 486, 552};
constexpr std::array<int, 6> kGridY = {66, 84, 102, 120, 138, 156};
// clang-format off
constexpr int kGrid[6][kGridColumns] = {
    { 1,  2,  5,  3,  4,  7,  6,  8,  9},
    {13, 10, 11, 12, 14, 19, 22, 23, 21},
    {15, 16, 17, 18, 20, 25, 24, 29, 30},
    {26, 27, 28, 33, 31, 34, 32, 35,  0},
    {36, 37, 38, 39,  0,  0,  0,  0,  0},
    {40, 41, 42, 44, 43, 45, 46, 47, 48},
};
// clang-format on

constexpr int kTextLimit = 32767;
constexpr int kControlPoints = 14;
constexpr int kHeaderPoints = 20;
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGrey{128, 128, 128};

FontDef ControlFont(int points, bool bold = false) {
  FontDef f;
  f.face = Sjis("ＭＳ Ｐゴシック");
  f.point_size = points;
  f.bold = bold;
  return f;
}

// Every control starts with the regular 14-point font, and the callers then change what differs.
// `text` is stored as given, so it must already be Shift_JIS.
ControlDef Make(ControlKind kind, std::string name, std::string text, int x, int y, int w, int h) {
  ControlDef c;
  c.kind = kind;
  c.name = std::move(name);
  c.text = std::move(text);
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.font = ControlFont(kControlPoints);
  return c;
}

ControlDef Button(std::string name, std::string_view utf8, int x, int y, int w, int h) {
  return Make(ControlKind::kPushButton, std::move(name), Sjis(utf8), x, y, w, h);
}

ControlDef Label(std::string name, std::string_view utf8, int x, int y, int w, int h, Rgb color) {
  ControlDef c = Make(ControlKind::kLabel, std::move(name), Sjis(utf8), x, y, w, h);
  c.text_color = color;
  c.font.bold = true;
  return c;
}

// `number` runs from 1 to 6. Box 1 stands at x = 102 and box 6 at 102 + 78 * 5 = 492, ending at
// 564, clear of the CLR button at 582.
ControlDef WordBox(int number) {
  char name[8];
  std::snprintf(name, sizeof name, "EDIT%02d", number);
  ControlDef c = Make(ControlKind::kEdit, name, "", 102 + 78 * (number - 1), 12, 72, 20);
  // "検索ワード1" .. "検索ワード6": the label's text and the box's number.
  c.accessible_name = Sjis("検索ワード") + std::to_string(number);
  c.tab_stop = true;
  c.text_limit = kTextLimit;
  c.ime = ImeMode::kHiraganaOn;
  c.border = true;
  c.hide_selection = false;  // the selection stays visible without the focus
  c.auto_hscroll = true;
  return c;
}

ControlDef CheckBox(int number, int x, int y) {
  // "CHECK48" is seven characters and fills the buffer with its terminator; snprintf would cut
  // anything longer.
  char name[8];
  std::snprintf(name, sizeof name, "CHECK%02d", number);
  // Box 48 is no prefecture, so it must not reach PrefectureByCode().
  const std::string_view caption =
      number == kNationwideFlag ? std::string_view("全国") : PrefectureByCode(number).name;
  ControlDef c = Make(ControlKind::kCheckBox, name, Sjis(caption), x, y, 60, 18);
  c.tab_stop = true;
  c.font.bold = (number == kNationwideFlag);  // 全国 stands out
  return c;
}

ControlDef ResultArea() {
  ControlDef c = Make(ControlKind::kMultiLineEdit, "ADDLIST", "", 18, 210, 612, 210);
  c.accessible_name = Sjis("検索結果");
  c.text_limit = kTextLimit;  // for typing; text the program sets is shown whole
  c.border = true;
  c.hide_selection = false;
  c.auto_hscroll = true;  // no word wrap: long lines scroll sideways
  c.auto_vscroll = true;
  c.vertical_scroll_bar = true;
  c.horizontal_scroll_bar = false;
  c.word_wrap = false;
  c.read_only = false;
  return c;
}

WindowDef Build() {
  WindowDef w;
  w.name = "MAINFORM";
  w.title = "***";
  w.x = 290;
  w.y = 237;
  w.w = 648;
  w.h = 459;
  // Title bar with system menu, sizing border and minimize box; no maximize box.
  w.title_bar = true;
  w.system_menu = true;
  w.sizing_border = true;
  w.minimize_box = true;
  w.maximize_box = false;
  w.show = ShowState::kNormal;
  w.copy_menu_item = Sjis("コピー(&Y)");
  w.font.face = "FixedSys";
  w.font.point_size = 18;

  auto& c = w.controls;
  c.push_back(Button("BUTTON_EXEC", "検索実行", 24, 180, 70, 20));
  for (int i = 1; i <= 6; ++i) c.push_back(WordBox(i));
  c.push_back(Label("TEXT1", "検索ワード", 24, 18, 70, 18, kBlue));
  c.push_back(Button("BUTTON_CLS3", "一覧を消去", 534, 180, 85, 20));
  for (size_t row = 0; row < kGridY.size(); ++row) {
    for (size_t col = 0; col < kGridX.size(); ++col) {
      const int number = kGrid[row][col];
      // Empty cells make no control: the 54 cells give 48 boxes.
      if (number != 0) c.push_back(CheckBox(number, kGridX[col], kGridY[row]));
    }
  }
  c.push_back(Label("TEXT2", "検索する都道府県を選択（多いほど検索に時間が掛かります）", 24, 42,
                    390, 18, kRed));
  c.push_back(ResultArea());
  // The two "CLR" buttons are told apart by what they clear.
  c.push_back(Button("BUTTON_CLS1", "CLR", 582, 12, 35, 20));
  // back() is the button just added, so this has to come before the next push_back.
  c.back().accessible_description = Sjis("検索ワードを消去");
  c.push_back(Button("BUTTON_CLS2", "CLR", 582, 126, 35, 20));
  c.back().accessible_description = Sjis("都道府県の選択を消去");
  ControlDef header = Label("TEXT3", "***", 120, 180, 396, 22, kGrey);
  header.font = ControlFont(kHeaderPoints, true);
  header.font.italic = true;
  header.font.underline = true;
  header.alignment = Alignment::kCenter;
  c.push_back(header);
  return w;
}

// Compares plain ranges, so the result does not depend on the locale and bytes above 0x7F come
// back unchanged.
char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

// Built on the first call, once even if several threads make it together; the reference stays
// valid for later callers.
const WindowDef& MainFormDefinition() {
  static const WindowDef def = Build();
  return def;
}

// Only ASCII case is ignored: "Edit01" matches the stored "EDIT01".
bool SameControlName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The window's own name is tried first and would win over a control of the same name; among
// controls the first match counts.
ControlId FindInDefinition(const WindowDef& def, std::string_view name) {
  if (SameControlName(def.name, name)) return kWindowId;
  for (size_t i = 0; i < def.controls.size(); ++i) {
    if (SameControlName(def.controls[i].name, name)) return static_cast<ControlId>(i);
  }
  return kNoControl;
}

// Tries each control at most once, `from` itself last, so a lone usable tab stop leads back to
// itself. `usable` is asked only about tab stops.
ControlId NextTabStop(const WindowDef& def, ControlId from, bool backwards,
                      const std::function<bool(ControlId)>& usable) {
  const int n = static_cast<int>(def.controls.size());
  // An id past the end counts as no starting point, instead of being wrapped to some other
  // control.
  if (from >= n) from = kNoControl;
  for (int step = 1; step <= n; ++step) {
    int i;
    if (from < 0) {
      // Without a starting point the walk begins at one end: at 0 going forwards, at n - 1 going
      // backwards.
      i = backwards ? n - step : step - 1;
    } else {
      // Adding n keeps the left side of % from going negative: with 62 controls, one step back
      // from 0 is (0 - 1 + 62) % 62 = 61, the last one.
      i = backwards ? (from - step + n) % n : (from + step) % n;
    }
    if (def.controls[static_cast<size_t>(i)].tab_stop && usable(i)) return i;
  }
  return kNoControl;
}

}  // namespace tesora
