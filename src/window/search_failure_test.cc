// The search command's failures: the failure box keeps its fixed text, and
// the failing file, the reason and its number go to the error output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tesora/config.h>

#include "platform/testing/fake_env.h"
#include "window/headless_window.h"
#include "window/main_form.h"

namespace tesora {
namespace {

// Written out as Shift_JIS bytes, so the comparison with a box's text does not depend on Sjis().
const std::string kDone = "\x8c\x9f\x8d\xf5\x8a\xae\x97\xb9";  // 検索完了
const std::string kFailed =  // データ異常（検索処理を終了します）
    "\x83\x66\x81\x5b\x83\x5e\x88\xd9\x8f\xed\x81\x69\x8c\x9f\x8d\xf5\x8f\x88\x97\x9d\x82\xf0"
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x6a";
// The literal is split around 1000 because a hex escape takes in every hex digit that follows:
// "\xe51000" would be read as one escape.
const std::string kFirstList =  // ここに検索結果が表示されます・・・　検索限度は、最大1000件です
    "\x82\xb1\x82\xb1\x82\xc9\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca\x82\xaa\x95\x5c\x8e\xa6\x82\xb3"
    "\x82\xea\x82\xdc\x82\xb7\x81\x45\x81\x45\x81\x45\x81\x40\x8c\x9f\x8d\xf5\x8c\xc0\x93\x78"
    "\x82\xcd\x81\x41\x8d\xc5\x91\xe5"
    "1000"
    "\x8c\x8f\x82\xc5\x82\xb7";

// A window whose result area refuses its text when told to, as a toolkit
// that runs out of memory for a large result would.
class RefusingWindow : public HeadlessWindow {
 public:
  // Fails before the base class is called, so a refused text leaves the list's earlier text in
  // place. Every other control still takes its text.
  Status SetText(ControlId control, std::string_view sjis) override {
    if (refuse_list && control == FindControl("ADDLIST")) {
      return Status::Error(Reason::kOutOfMemory, "ADDLIST");
    }
    return HeadlessWindow::SetText(control, sjis);
  }
  // Public so that a test can switch it between two searches on the same window.
  bool refuse_list = false;
};

class SearchFailureTest : public ::testing::Test {
 protected:
  // Gives each of the 47 prefectures a file with one matching line, so a search fails only through
  // what a test changes. The files lie under the current folder set here, which is where Data()
  // points.
  void SetUp() override {
    env_.SetCurrentFolder(FakePath("/app"));
    env_.AddFolder(FakePath("/app"));
    for (int code = 1; code <= 47; ++code) env_.SetFile(Data(code), "P TGT\r\n");
    form_ = std::make_unique<MainForm>(&env_, &window_);
    form_->SetErrorOutput([this](std::string_view line) { errors_.emplace_back(line); });
    ASSERT_TRUE(form_->Startup().ok());
    ASSERT_TRUE(form_->RunPending().ok());
    // Typed after the start-up has run, so that restoring the settings cannot overwrite it.
    ASSERT_TRUE(window_.SetText(window_.FindControl("Edit01"), "TGT").ok());
  }
  // Always two digits: code 2 gives "02.dat" and 13 gives "13.dat". Static, so the captureless
  // lambdas in the cases can call it.
  static std::string Data(int code) {
    return FakePath(std::string("/app/") + kDataFolder + "/" + static_cast<char>('0' + code / 10) +
                    static_cast<char>('0' + code % 10) + ".dat");
  }
  // Runs one whole search: RunPending() carries out the posted event, so its boxes and error lines
  // can be checked on return. The tick is not cleared, so a second call with the same box repeats
  // the request. A failed ASSERT_ leaves only this function, and the calling test goes on.
  void Search(const char* check) {
    ASSERT_TRUE(window_.SetCheck(window_.FindControl(check), 1).ok());
    ASSERT_TRUE(form_->Post("BUTTON_EXEC", "ON"));
    ASSERT_TRUE(form_->RunPending().ok());
  }
  // Holds the boxes of the window's whole life, oldest first, not just those of the last search.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& m : window_.messages()) texts.push_back(m.text);
    return texts;
  }

  FakeEnv env_;
  RefusingWindow window_;
  // Declared after env_ and window_, whose addresses it is given, so that it is destroyed before
  // them.
  std::unique_ptr<MainForm> form_;
  std::vector<std::string> errors_;
};

TEST_F(SearchFailureTest, TheBoxKeepsItsTextAndTheCauseGoesToTheErrorOutput) {
  struct Case {
    const char* name;
    void (*setup)(FakeEnv*);
    std::string line;
  };
  const std::vector<Case> cases = {
      {"missing", [](FakeEnv* e) { ASSERT_TRUE(e->Remove(Data(13)).ok()); },
       "tesora: search failed: " + Data(13) + ": not found (63)\n"},
      // A FIFO or a device where the data file should be: refused, not
      // waited for, not read as an empty file.
      {"no regular file", [](FakeEnv* e) { e->AddSpecial(Data(13)); },
       "tesora: search failed: " + Data(13) + ": access refused (75)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    // The cases share one window and its boxes add up, so each case counts from here: the first
    // goes from 0 to 1, the second from 1 to 2.
    const size_t boxes = window_.messages().size();
    c.setup(&env_);
    Search("CHECK13");
    // Fatal on a mismatch, because back() below needs at least one box.
    ASSERT_EQ(window_.messages().size(), boxes + 1);
    EXPECT_EQ(window_.messages().back().text, kFailed);
    EXPECT_EQ(window_.messages().back().icon, MessageIcon::kError);
    EXPECT_THAT(errors_, ::testing::ElementsAre(c.line));
    // The list shows the opening text after the failure, with no partial result.
    EXPECT_EQ(window_.Text("ADDLIST"), kFirstList);
    // Puts the readable file back, so the next case starts from all 47 again.
    env_.SetFile(Data(13), "P TGT\r\n");
  }
}

TEST_F(SearchFailureTest, AFailureWhileFillingTheListShowsTheFailureBox) {
  // The data file is intact here; the error comes from the window, and its "ADDLIST" stands in the
  // line where a file's path stands for a read failure.
  window_.refuse_list = true;
  Search("CHECK01");
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(kFailed));
  EXPECT_THAT(errors_,
              ::testing::ElementsAre("tesora: search failed: ADDLIST: out of memory (7)\n"));

  // The same form has to work again after a failure: the first box is still in the list and the
  // finished search adds kDone.
  window_.refuse_list = false;
  Search("CHECK01");
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(kFailed, kDone));
}

TEST_F(SearchFailureTest, TheErrorOutputIsStandardErrorByDefault) {
  // A second form on the same files and window, without the SetErrorOutput() call that form_ had.
  MainForm form(&env_, &window_);
  ASSERT_TRUE(form.Startup().ok());
  ASSERT_TRUE(form.RunPending().ok());
  ASSERT_TRUE(env_.Remove(Data(2)).ok());
  ASSERT_TRUE(window_.SetCheck(window_.FindControl("CHECK02"), 1).ok());
  ::testing::internal::CaptureStderr();
  // The capture begins only now, after the start-up, so the comparison covers the search's own
  // output.
  ASSERT_TRUE(form.Post("BUTTON_EXEC", "ON"));
  ASSERT_TRUE(form.RunPending().ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tesora: search failed: " + Data(2) + ": not found (63)\n");
  EXPECT_EQ(window_.messages().back().text, kFailed);
}

}  // namespace
}  // namespace tesora
