/*
 * Builds the main window's fixed description as plain data: position, title, fonts and an ordered
 * list of controls. Small factory functions each fill one ControlDef, and Build pushes their
 * results in creation order. MainFormDefinition hands out the one shared result, and
 * FindInDefinition turns a name into the control's index in that list, so the order of the pushes
 * decides the ids. Captions are written here in UTF-8 and pass through Sjis before they are
 * stored.
 */
#include "ui/window_def.h"

#include <array>
#include <cstdio>

#include "platform/sjis.h"

namespace tesora {
namespace {

// The prefecture grid, row by row (the creation and Tab order of the check
// boxes): the number of the box and its caption (UTF-8). 0 is an empty cell.
struct GridCell {
  // Becomes the two digits of the CHECKnn name. It is independent of the cell's place in the grid:
  // box 5 stands before box 3.
  int number;
  const char* caption;
};
constexpr int kGridColumns = 9;
// Columns are 66 pixels apart and a box is 60 wide, which leaves a gap of 6. Rows are 18 apart,
// exactly the height of a box, so taller boxes would overlap.
constexpr std::array<int, kGridColumns> kGridX = {24, 90, 156, 222, 288, 354, 420, 486, 552};
constexpr std::array<int, 6> kGridY = {66, 84, 102, 120, 138, 156};
constexpr GridCell kGrid[6][kGridColumns] = {
    {{1, "北海道"},
     {2, "青森"},
     {5, "秋田"},
     {3, "岩手"},
     {4, "宮城"},
     {7, "福島"},
     {6, "山形"},
     {8, "茨城"},
     {9, "栃木"}},
    {{13, "東京"},
     {10, "群馬"},
     {11, "埼玉"},
     {12, "千葉"},
     {14, "神奈川"},
     {19, "山梨"},
     {22, "静岡"},
     {23, "愛知"},
     {21, "岐阜"}},
    {{15, "新潟"},
     {16, "富山"},
     {17, "石川"},
     {18, "福井"},
     {20, "長野"},
     {25, "滋賀"},
     {24, "三重"},
     {29, "奈良"},
     {30, "和歌山"}},
    {{26, "京都"},
     {27, "大阪"},
     {28, "兵庫"},
     {33, "岡山"},
     {31, "鳥取"},
     {34, "広島"},
     {32, "島根"},
     {35, "山口"},
     {0, nullptr}},
    {{36, "徳島"},
     {37, "香川"},
     {38, "愛媛"},
     {39, "高知"},
     {0, nullptr},
     {0, nullptr},
     {0, nullptr},
     {0, nullptr},
     {0, nullptr}},
    {{40, "福岡"},
     {41, "佐賀"},
     {42, "長崎"},
     {44, "大分"},
     {43, "熊本"},
     {45, "宮崎"},
     {46, "鹿児島"},
     {47, "沖縄"},
     {48, "全国"}},
};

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

// Expects text already in Shift-JIS; Button and Label convert before calling. Fields not set here
// keep ControlDef's defaults until the caller changes them.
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

// number counts from 1. Box 1 starts at x = 102 and box 6 at 102 + 78 * 5 = 492, ending at 564,
// left of the CLR button at 582.
ControlDef WordBox(int number) {
  char name[8];
  std::snprintf(name, sizeof name, "EDIT%02d", number);
  ControlDef c = Make(ControlKind::kEdit, name, "", 102 + 78 * (number - 1), 12, 72, 20);
  c.tab_stop = true;
  c.text_limit = kTextLimit;
  c.ime = ImeMode::kHiraganaOn;
  c.border = true;
  c.auto_hscroll = true;
  return c;
}

ControlDef CheckBox(const GridCell& cell, int x, int y) {
  // CHECK48 plus the terminating zero fills all 8 bytes; a three-digit number would be cut short
  // by snprintf and give a wrong name.
  char name[8];
  std::snprintf(name, sizeof name, "CHECK%02d", cell.number);
  ControlDef c = Make(ControlKind::kCheckBox, name, Sjis(cell.caption), x, y, 60, 18);
  c.tab_stop = true;
  c.font.bold = (cell.number == 48);  // 全国 stands out
  return c;
}

ControlDef ResultArea() {
  ControlDef c = Make(ControlKind::kMultiLineEdit, "ADDLIST", "", 18, 210, 612, 210);
  c.text_limit = kTextLimit;  // for typing; text the program sets is shown whole
  c.border = true;
  c.auto_hscroll = true;
  c.auto_vscroll = true;
  c.vertical_scroll_bar = true;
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
  w.copy_menu_item = Sjis("コピー(&Y)");
  w.font.face = "FixedSys";
  w.font.point_size = 18;

  // Position in this vector is the control's id: BUTTON_EXEC is 0, EDIT01 to EDIT06 are 1 to 6,
  // and the first check box is 9. Inserting a control shifts the ids of all that follow.
  auto& c = w.controls;
  c.push_back(Button("BUTTON_EXEC", "検索実行", 24, 180, 70, 20));
  for (int i = 1; i <= 6; ++i) c.push_back(WordBox(i));
  c.push_back(Label("TEXT1", "検索ワード", 24, 18, 70, 18, kBlue));
  c.push_back(Button("BUTTON_CLS3", "一覧を消去", 534, 180, 85, 20));
  for (size_t row = 0; row < kGridY.size(); ++row) {
    for (size_t col = 0; col < kGridX.size(); ++col) {
      const GridCell& cell = kGrid[row][col];
      // An empty cell adds nothing, so it leaves no gap in the ids, and its null caption never
      // reaches Sjis.
      if (cell.number != 0) c.push_back(CheckBox(cell, kGridX[col], kGridY[row]));
    }
  }
  c.push_back(Label("TEXT2", "検索する都道府県を選択（多いほど検索に時間が掛かります）", 24, 42,
                    390, 18, kRed));
  c.push_back(ResultArea());
  c.push_back(Button("BUTTON_CLS1", "CLR", 582, 12, 35, 20));
  c.push_back(Button("BUTTON_CLS2", "CLR", 582, 126, 35, 20));
  ControlDef header = Label("TEXT3", "***", 120, 180, 396, 22, kGrey);
  // Replaces the whole font that Label set, so italic and underline must be set after it.
  header.font = ControlFont(kHeaderPoints, true);
  header.font.italic = true;
  header.font.underline = true;
  header.alignment = Alignment::kCenter;
  c.push_back(header);
  return w;
}

// Folds ASCII letters alone, independent of the locale; other bytes pass unchanged.
char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

const WindowDef& MainFormDefinition() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const WindowDef def = Build();
  return def;
}

bool SameControlName(std::string_view a, std::string_view b) {
  // Equal lengths are what make indexing b by a's positions valid below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The window's own name is tested first, then the controls in order, so the first match wins.
ControlId FindInDefinition(const WindowDef& def, std::string_view name) {
  if (SameControlName(def.name, name)) return kWindowId;
  for (size_t i = 0; i < def.controls.size(); ++i) {
    if (SameControlName(def.controls[i].name, name)) return static_cast<ControlId>(i);
  }
  return kNoControl;
}

}  // namespace tesora
