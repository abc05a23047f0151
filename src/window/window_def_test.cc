/*
 * Holds the main window's definition to expected values written out by hand, then tries the two
 * functions that find a way through it, by name and by Tab. Control() looks names up with
 * FindInDefinition(), so a broken name search also fails the placement tests. kGrid serves two
 * tests: a cell's row and column give a check box's position, and the same cells read row by row
 * give the creation and Tab order. The table's Shift-JIS captions are converted to UTF-8 before
 * they are compared with the literals here.
 */
#include "window/window_def.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "search/prefectures.h"

namespace tesora {
namespace {

const WindowDef& Def() {
  return MainFormDefinition();
}

// EXPECT_GE records a failure but does not return. For an unknown name the id -1 then becomes the
// largest size_t, so at() throws and ends the test instead of reading outside the vector.
const ControlDef& Control(std::string_view name) {
  ControlId id = FindInDefinition(Def(), name);
  EXPECT_GE(id, 0) << name;
  return Def().controls.at(static_cast<size_t>(id));
}

// "ＭＳ Ｐゴシック" (the blank in it is half-width).
constexpr char kFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

TEST(WindowDefTest, WindowProperties) {
  const WindowDef& w = Def();
  EXPECT_EQ(w.name, "MAINFORM");
  EXPECT_EQ(w.title, "***");
  EXPECT_EQ(w.x, 290);
  EXPECT_EQ(w.y, 237);
  EXPECT_EQ(w.w, 648);
  EXPECT_EQ(w.h, 459);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(w.background, (Rgb{255, 255, 255}));
  // The 14 controls of kPlaced and the 48 check boxes of kGrid; a control added to the definition
  // has to be added to one of them and to CreationOrder() too.
  EXPECT_EQ(w.controls.size(), 62u);
}

// Every control but the check boxes, with its place on the window.
struct Placed {
  const char* name;
  ControlKind kind;
  const char* caption_utf8;
  int x, y, w, h;
};
const Placed kPlaced[] = {
    {"BUTTON_EXEC", ControlKind::kPushButton, "検索実行", 24, 180, 70, 20},
    {"EDIT01", ControlKind::kEdit, "", 102, 12, 72, 20},
    {"EDIT02", ControlKind::kEdit, "", 180, 12, 72, 20},
    {"EDIT03", ControlKind::kEdit, "", 258, 12, 72, 20},
    {"EDIT04", ControlKind::kEdit, "", 336, 12, 72, 20},
    {"EDIT05", ControlKind::kEdit, "", 414, 12, 72, 20},
    {"EDIT06", ControlKind::kEdit, "", 492, 12, 72, 20},
    {"TEXT1", ControlKind::kLabel, "検索ワード", 24, 18, 70, 18},
    {"BUTTON_CLS3", ControlKind::kPushButton, "一覧を消去", 534, 180, 85, 20},
    {"TEXT2", ControlKind::kLabel, "検索する都道府県を選択（多いほど検索に時間が掛かります）", 24,
     42, 390, 18},
    {"ADDLIST", ControlKind::kMultiLineEdit, "", 18, 210, 612, 210},
    {"BUTTON_CLS1", ControlKind::kPushButton, "CLR", 582, 12, 35, 20},
    {"BUTTON_CLS2", ControlKind::kPushButton, "CLR", 582, 126, 35, 20},
    {"TEXT3", ControlKind::kLabel, "***", 120, 180, 396, 22},
};

TEST(WindowDefTest, ControlsOtherThanCheckBoxes) {
  for (const Placed& p : kPlaced) {
    SCOPED_TRACE(p.name);
    const ControlDef& c = Control(p.name);
    // The lookup ignores case, so this comparison alone pins the spelling.
    EXPECT_EQ(c.name, p.name);  // spelled as defined, the word boxes in capitals
    EXPECT_EQ(c.kind, p.kind);
    EXPECT_EQ(SjisToUtf8(c.text), p.caption_utf8);
    EXPECT_EQ(c.x, p.x);
    EXPECT_EQ(c.y, p.y);
    EXPECT_EQ(c.w, p.w);
    EXPECT_EQ(c.h, p.h);
  }
}

// The grid, row by row: the box number in each cell (0 empty) and its caption.
struct Cell {
  int number;
  const char* caption_utf8;
};
// Columns are 66 pixels apart and the boxes 60 wide, which leaves a gap of 6; rows are 18 apart,
// the height of a box, so they touch.
const int kColumnX[] = {24, 90, 156, 222, 288, 354, 420, 486, 552};
const int kRowY[] = {66, 84, 102, 120, 138, 156};
// The numbers do not run in sequence along a row, so a box's place follows from its cell and not
// from its number: CHECK05 is in row 0, column 2, and therefore at (156, 66).
const Cell kGrid[6][9] = {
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
     {0, ""}},
    {{36, "徳島"},
     {37, "香川"},
     {38, "愛媛"},
     {39, "高知"},
     {0, ""},
     {0, ""},
     {0, ""},
     {0, ""},
     {0, ""}},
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

// Pads to two digits, as the definition spells the names: 5 gives CHECK05. The buffer has ample
// room for these seven characters and the terminator.
std::string CheckName(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "CHECK%02d", n);
  return buf;
}

TEST(WindowDefTest, CheckBoxGridPlacementAndCaptions) {
  int boxes = 0;
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 9; ++col) {
      const Cell& cell = kGrid[row][col];
      if (cell.number == 0) continue;
      ++boxes;
      SCOPED_TRACE(CheckName(cell.number));
      const ControlDef& c = Control(CheckName(cell.number));
      EXPECT_EQ(c.kind, ControlKind::kCheckBox);
      EXPECT_EQ(SjisToUtf8(c.text), cell.caption_utf8);
      EXPECT_EQ(c.x, kColumnX[col]);
      EXPECT_EQ(c.y, kRowY[row]);
      EXPECT_EQ(c.w, 60);
      EXPECT_EQ(c.h, 18);
      EXPECT_EQ(c.initial_check, 0);
      // Box n stands for the prefecture with code n, its name without suffix.
      if (cell.number <= 47) {
        // Compared in Shift-JIS, byte for byte. Box 48 stays out because its caption is not the
        // name of a prefecture.
        EXPECT_EQ(c.text, Sjis(PrefectureByCode(cell.number).name));
      }
    }
  }
  // The grid has 54 cells, of which one in the fourth row and five in the fifth are empty. The
  // count catches a cell dropped from kGrid by mistake, which the loop itself would skip in
  // silence.
  EXPECT_EQ(boxes, 48);
}

// Nine controls come before the check boxes and five after them, so CHECK01 has index 9 and TEXT2
// index 57. Tab order depends on this sequence as well.
std::vector<std::string> CreationOrder() {
  std::vector<std::string> names = {"BUTTON_EXEC", "EDIT01", "EDIT02", "EDIT03",     "EDIT04",
                                    "EDIT05",      "EDIT06", "TEXT1",  "BUTTON_CLS3"};
  for (const auto& row : kGrid) {
    for (const Cell& cell : row) {
      if (cell.number != 0) names.push_back(CheckName(cell.number));
    }
  }
  for (const char* n : {"TEXT2", "ADDLIST", "BUTTON_CLS1", "BUTTON_CLS2", "TEXT3"}) {
    names.push_back(n);
  }
  return names;
}

TEST(WindowDefTest, CreationOrderAndTabOrder) {
  std::vector<std::string> names;
  std::vector<std::string> tab_stops;
  for (const ControlDef& c : Def().controls) {
    names.push_back(c.name);
    if (c.tab_stop) tab_stops.push_back(c.name);
  }
  const std::vector<std::string> order = CreationOrder();
  EXPECT_EQ(names, order);

  // Tab runs over the word boxes, then the check boxes row by row; nothing else.
  std::vector<std::string> expected_tabs(order.begin() + 1, order.begin() + 7);
  // The range above took indexes 1 to 6, the word boxes, leaving out BUTTON_EXEC at index 0. With
  // the 48 check boxes there are 54 tab stops; buttons, labels and the result area have none.
  for (const auto& row : kGrid) {
    for (const Cell& cell : row) {
      if (cell.number != 0) expected_tabs.push_back(CheckName(cell.number));
    }
  }
  EXPECT_EQ(tab_stops, expected_tabs);
}

// The Tab cycle: word boxes, then the check boxes in grid order, wrapping.
TEST(WindowDefTest, NextTabStop) {
  const auto id = [](std::string_view name) { return FindInDefinition(Def(), name); };
  const ControlId edit02 = id("EDIT02");
  const struct {
    const char* from;  // "" for the window itself
    bool backwards;
    // Whether the callback accepts EDIT02; it accepts all the other controls in every case.
    bool edit02_usable;
    const char* want;
  } cases[] = {
      {"", false, true, "EDIT01"},
      {"", true, true, "CHECK48"},
      {"EDIT06", false, true, "CHECK01"},
      {"CHECK01", false, true, "CHECK02"},
      {"CHECK02", false, true, "CHECK05"},
      {"CHECK48", false, true, "EDIT01"},
      {"EDIT01", true, true, "CHECK48"},
      {"CHECK01", true, true, "EDIT06"},
      {"EDIT01", false, false, "EDIT03"},  // a disabled or hidden box is skipped
      {"EDIT03", true, false, "EDIT01"},
      {"ADDLIST", false, true, "EDIT01"},      // focused by mouse: on from its place
      {"BUTTON_EXEC", true, true, "CHECK48"},  // the first control: back to the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + (c.backwards ? " backwards" : ""));
    // An empty name is not looked up, as that would give kNoControl; the window's own id is passed
    // instead.
    const ControlId from = *c.from ? id(c.from) : kWindowId;
    // With EDIT02 refused, a step forward from EDIT01 has to go on to EDIT03. ADDLIST, at index
    // 58, is no tab stop and has none after it, so a step forward from there wraps to EDIT01.
    const ControlId next = NextTabStop(Def(), from, c.backwards,
                                       [&](ControlId i) { return i != edit02 || c.edit02_usable; });
    EXPECT_EQ(next, id(c.want));
  }
  // With every control refused the search still has to end, after one trip round at most.
  EXPECT_EQ(NextTabStop(Def(), id("EDIT01"), false, [](ControlId) { return false; }), kNoControl);
}

TEST(WindowDefTest, FontsAndColours) {
  for (const ControlDef& c : Def().controls) {
    SCOPED_TRACE(c.name);
    // TEXT3 is the exception in nearly every property below: larger, italic, underlined, grey and
    // centred.
    const bool header = c.name == "TEXT3";
    EXPECT_EQ(c.font.face, kFace);
    EXPECT_EQ(c.font.point_size, header ? 20 : 14);
    const bool bold = c.name == "TEXT1" || c.name == "TEXT2" || header || c.name == "CHECK48";
    EXPECT_EQ(c.font.bold, bold);
    EXPECT_EQ(c.font.italic, header);
    EXPECT_EQ(c.font.underline, header);
    EXPECT_FALSE(c.font.strike_out);
    EXPECT_EQ(c.background, kWhite);
    Rgb text = kBlack;
    if (c.name == "TEXT1") text = {0, 0, 255};
    if (c.name == "TEXT2") text = {255, 0, 0};
    if (header) text = {128, 128, 128};
    EXPECT_EQ(c.text_color, text);
    // Alignment has a meaning for labels only, so other kinds are not checked.
    if (c.kind == ControlKind::kLabel) {
      EXPECT_EQ(c.alignment, header ? Alignment::kCenter : Alignment::kLeft);
    }
  }
}

// Names are folded to capitals before they go into the set, so two that differ only in case
// collide. Such a pair would make a lookup that ignores case ambiguous.
TEST(WindowDefTest, NamesFitTheBindingAndDifferIgnoringCase) {
  std::set<std::string> upper;
  for (const ControlDef& c : Def().controls) {
    EXPECT_GE(c.name.size(), 1u);
    EXPECT_LE(c.name.size(), kMaxControlName);
    std::string u = c.name;
    // toupper() is defined only for unsigned char values and EOF, hence the cast before the call.
    for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(upper.insert(u).second) << c.name;
  }
}

TEST(WindowDefTest, FindIgnoresCase) {
  EXPECT_EQ(FindInDefinition(Def(), "Edit01"), FindInDefinition(Def(), "EDIT01"));
  // The comparison above would also hold if both lookups found nothing; this one shows that the
  // right control was found.
  EXPECT_EQ(Def().controls.at(static_cast<size_t>(FindInDefinition(Def(), "edit01"))).name,
            "EDIT01");
  EXPECT_EQ(FindInDefinition(Def(), "button_exec"), 0);
  EXPECT_EQ(FindInDefinition(Def(), "MainForm"), kWindowId);
  EXPECT_EQ(FindInDefinition(Def(), "EDIT07"), kNoControl);
  // The start of a real name is not a match: the whole name has to agree.
  EXPECT_EQ(FindInDefinition(Def(), "EDIT0"), kNoControl);
  EXPECT_EQ(FindInDefinition(Def(), ""), kNoControl);
}

}  // namespace
}  // namespace tesora
