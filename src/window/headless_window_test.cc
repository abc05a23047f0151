/*
 * Checks the rounding and text helpers with tables of cases, then HeadlessWindow itself on its
 * default definition. Each fixture test gets a fresh window, so the recorded lists start empty and
 * no change carries over to another test. Japanese text is written as raw Shift-JIS bytes, since
 * limits and results are compared byte by byte.
 */
#include "window/headless_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "window/controls.h"

namespace tesora {
namespace {

// Only exact halves follow the even rule: 14.5 gives 14 and 15.5 gives 16, while 14.6 goes to the
// nearest, 15. Negative values mirror this, -1.5 giving -2.
TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    double n;
    int want;
  } cases[] = {{14, 14}, {14.5, 14}, {15.5, 16}, {13.5, 14}, {14.4, 14}, {14.6, 15}, {20, 20},
               {0.5, 0}, {1.5, 2},   {2.5, 2},   {-0.5, 0},  {-1.5, -2}, {-2.6, -3}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.n), c.want) << c.n;
}

// A CR or an LF, whichever comes first, ends the text and the rest is lost, so a leading break
// leaves nothing.
TEST(SingleLineTextTest, EndsAtTheFirstLineBreak) {
  const struct {
    std::string_view text;
    std::string_view held;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x91\xe5\x8d\xe3\r\n", "\x91\xe5\x8d\xe3"},  // 大阪 CR LF
      {"a\nb", "a"},
      {"a\rb\nc", "a"},
      {"\r\nabc", ""},
      {"\x81\x40 \t\x1a", "\x81\x40 \t\x1a"},  // blanks, a tab, 0x1A: no line breaks
  };
  for (const auto& c : cases) EXPECT_EQ(SingleLineText(c.text), c.held) << c.text;
}

TEST(UserInsertionTest, LineBreaksAndTheLimitInBytes) {
  constexpr ControlKind kWord = ControlKind::kEdit;
  // For this kind a lone CR or LF becomes CR LF before the length is measured: Enter with 9 of 10
  // bytes used would need 11 and is refused.
  constexpr ControlKind kList = ControlKind::kMultiLineEdit;
  constexpr std::optional<std::string_view> kRefused;
  const struct {
    ControlKind kind;
    int limit;
    // Bytes in the box, and how many of them are selected and so replaced. Text less selected plus
    // inserted must stay within the limit: 10 - 2 + 2 = 10 is taken, 9 - 0 + 2 = 11 is refused.
    size_t text, selected;
    std::string_view inserted;
    // No value means refused as a whole; an empty string means accepted with nothing left to
    // insert.
    std::optional<std::string_view> taken;
  } cases[] = {
      {kWord, 10, 0, 0, "abc", "abc"},
      {kWord, 10, 3, 0, "\x91\xe5\x8d\xe3\r\n\x95\xba", "\x91\xe5\x8d\xe3"},  // 大阪 CR LF 兵
      {kWord, 10, 3, 0, "\r\nabc", ""},           // nothing before the break: nothing taken
      {kWord, 10, 0, 0, "\t", "\t"},              // Ctrl+Tab's tab is a character
      {kWord, 10, 8, 0, "\x91\xe5", "\x91\xe5"},  // exactly the limit, counted in bytes
      {kWord, 10, 9, 0, "\x91\xe5", kRefused},    // one byte over: refused whole
      {kWord, 10, 9, 0, "ab", kRefused},
      {kWord, 10, 10, 2, "\x91\xe5", "\x91\xe5"},     // replaces two selected bytes
      {kWord, 10, 40, 5, "", ""},                     // taking away is always allowed
      {kWord, 10, 40, 5, "a", kRefused},              // over the limit by program text
      {kWord, 10, 3, 0, "a\nbbbbbbbbbbbbbbbb", "a"},  // cut first, then measured
      {kList, 10, 0, 0, "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
      {kList, 10, 7, 0, "\r", "\r\n"},  // Enter: CR LF, two bytes
      {kList, 10, 9, 0, "\r", kRefused},
      {kList, 10, 0, 0, "\n\n", "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.inserted));
    const std::optional<std::string> taken =
        UserInsertion(c.kind, c.limit, c.text, c.selected, c.inserted);
    // Stops at a mismatch, as the comparison below would otherwise read an expected value that is
    // not there.
    ASSERT_EQ(taken.has_value(), c.taken.has_value());
    if (taken) {
      EXPECT_EQ(*taken, *c.taken);
    }
  }
}

class HeadlessWindowTest : public ::testing::Test {
 protected:
  // Must stay declared before the two ids, whose initializers look them up in it. Their names are
  // spelled in mixed case on purpose of the lookup, which ignores case.
  HeadlessWindow window_;
  ControlId check01_ = window_.FindControl("check01");
  ControlId text3_ = window_.FindControl("Text3");
};

TEST_F(HeadlessWindowTest, StartsAsDefined) {
  EXPECT_EQ(window_.GetText(kWindowId), "***");
  EXPECT_EQ(window_.Text("TEXT3"), "***");
  EXPECT_EQ(window_.Text("BUTTON_CLS1"), "CLR");
  EXPECT_EQ(window_.Text("Edit01"), "");
  EXPECT_EQ(window_.GetCheck(check01_), 0);
  EXPECT_EQ(window_.x(), 290);
  EXPECT_EQ(window_.y(), 237);
  EXPECT_FALSE(window_.active());
  EXPECT_EQ(window_.FindControl("nosuch"), kNoControl);
}

TEST_F(HeadlessWindowTest, FontHeightKeepsTheRestOfTheFont) {
  // 20.5 is a half, so the font gets 20, while the recorded change below keeps the 20.5 that was
  // asked for.
  ASSERT_TRUE(window_.SetFontHeight(text3_, 20.5).ok());
  const HeadlessWindow::Font& f = window_.font(text3_);
  EXPECT_EQ(f.pixel_height, 20);
  EXPECT_EQ(f.face, MainFormDefinition().controls[static_cast<size_t>(text3_)].font.face);
  EXPECT_TRUE(f.bold);
  EXPECT_TRUE(f.italic);
  EXPECT_TRUE(f.underline);
  EXPECT_FALSE(f.strike_out);
  ASSERT_EQ(window_.font_changes().size(), 1u);
  EXPECT_EQ(window_.font_changes()[0].control, text3_);
  EXPECT_EQ(window_.font_changes()[0].requested, 20.5);
  EXPECT_FALSE(window_.SetFontHeight(kNoControl, 14).ok());
}

TEST_F(HeadlessWindowTest, CheckStates) {
  // A two-state box shows 2 as a tick and reports 1.
  const struct {
    int state;
    bool ok;
    int reported;
  } cases[] = {{1, true, 1},   {0, true, 0}, {2, true, 1}, {3, false, 1},
               {-1, false, 1}, {0, true, 0}, {7, false, 0}};
  // The cases run in order on one box, so a refused state must leave the last report alone: 3 and
  // -1 still read 1 after the accepted 2, and 7 reads 0 after the accepted 0.
  for (const auto& c : cases) {
    Status s = window_.SetCheck(check01_, c.state);
    EXPECT_EQ(s.ok(), c.ok) << c.state;
    if (!c.ok) {
      EXPECT_EQ(s.reason(), Reason::kInvalidArgument);
    }
    EXPECT_EQ(window_.GetCheck(check01_), c.reported) << c.state;
  }
  // State 1 is in range, so these two are refused for the control's kind alone.
  EXPECT_EQ(window_.SetCheck(window_.FindControl("EDIT01"), 1).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(window_.SetCheck(kWindowId, 1).reason(), Reason::kInvalidArgument);
}

TEST_F(HeadlessWindowTest, TextIsKeptWholeAndAsBytes) {
  std::string big(40000, 'a');
  // A two-byte character, a blank and a line break at the very end show that nothing is cut,
  // trimmed or converted.
  big += "\x82\xa0 \r\n";
  ASSERT_TRUE(window_.SetText(window_.FindControl("ADDLIST"), big).ok());
  EXPECT_EQ(window_.Text("addlist"), big);
  ASSERT_TRUE(window_.SetText(kWindowId, "title").ok());
  EXPECT_EQ(window_.Text("MAINFORM"), "title");
  // A word box holds no line break; the result area keeps its lines.
  ASSERT_TRUE(window_.SetText(window_.FindControl("Edit01"), "a\r\nb").ok());
  EXPECT_EQ(window_.Text("Edit01"), "a");
  ASSERT_TRUE(window_.SetText(window_.FindControl("ADDLIST"), "a\r\nb").ok());
  EXPECT_EQ(window_.Text("ADDLIST"), "a\r\nb");
}

TEST_F(HeadlessWindowTest, MessageBoxesAnswerFromTheScript) {
  window_.ScriptAnswers({MessageAnswer::kYes, MessageAnswer::kNo});
  std::vector<std::string> seen_in_hook;
  // The hook holds a reference to the local vector, so no box may be shown once that vector is
  // gone.
  window_.OnMessage([&](const HeadlessWindow::Message& m) { seen_in_hook.push_back(m.text); });

  // An OK box takes nothing from the script.
  EXPECT_EQ(window_.ShowMessage("t", "ok", MessageButtons::kOk, MessageIcon::kWarning),
            MessageAnswer::kOk);
  EXPECT_EQ(window_.ShowMessage("t", "q1", MessageButtons::kYesNo, MessageIcon::kInformation),
            MessageAnswer::kYes);
  EXPECT_EQ(window_.ShowMessage("t", "q2", MessageButtons::kYesNo, MessageIcon::kInformation),
            MessageAnswer::kNo);
  EXPECT_EQ(window_.unscripted_questions(), 0);
  // Script used up: No, counted.
  EXPECT_EQ(window_.ShowMessage("t", "q3", MessageButtons::kYesNo, MessageIcon::kNone),
            MessageAnswer::kNo);
  EXPECT_EQ(window_.unscripted_questions(), 1);

  // Boxes of both kinds are recorded, the unscripted one included. The count is asserted first
  // because the lines below index the list.
  ASSERT_EQ(window_.messages().size(), 4u);
  EXPECT_EQ(window_.messages()[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(window_.messages()[1].buttons, MessageButtons::kYesNo);
  EXPECT_EQ(window_.messages()[1].answer, MessageAnswer::kYes);
  EXPECT_EQ(seen_in_hook, (std::vector<std::string>{"ok", "q1", "q2", "q3"}));
}

TEST_F(HeadlessWindowTest, MoveKeepsTheSizeAndActivates) {
  window_.MoveTo(100, 100);
  EXPECT_EQ(window_.x(), 100);
  EXPECT_EQ(window_.y(), 100);
  EXPECT_TRUE(window_.active());
  ASSERT_EQ(window_.moves().size(), 1u);
  // A move changes only the current position; the definition, which holds the size, stays as it
  // was built.
  EXPECT_EQ(window_.definition().w, 648);
  EXPECT_EQ(window_.definition().h, 459);
}

}  // namespace
}  // namespace tesora
