// tesora-search --from-settings on settings files the headless window wrote:
// the command line must find what a press of the search button finds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/search_cli.h"
#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "search/result_text.h"
#include "tesora/config.h"
#include "window/headless_window.h"
#include "window/main_form.h"

namespace tesora {
namespace {

const std::string kApp = FakePath("/app/");
const std::string kData = kApp + kDataFolder;

class FromSettingsTest : public ::testing::Test {
 protected:
  FromSettingsTest() {
    env_.SetCurrentFolder(FakePath("/app"));
    for (int code = 1; code <= kPrefectureCount; ++code) {
      env_.SetFile(DataFileName(kData, code), Sjis("佐藤　東京都新宿区 ") + std::to_string(code) +
                                                  "\r\n" + Sjis("田中　大阪府 ") +
                                                  std::to_string(code) + "\r\n");
    }
  }

  // Starts the window, types and ticks, presses search (answering Yes to
  // the nationwide question), then closes it, which saves the settings.
  // Returns what the result area held after the search.
  std::string UseWindow(const Words& words, const std::vector<std::pair<int, int>>& ticks) {
    HeadlessWindow window;
    window.ScriptAnswers({MessageAnswer::kYes});
    MainForm form(&env_, &window);
    EXPECT_TRUE(form.Startup().ok());
    EXPECT_TRUE(form.RunPending().ok());
    for (int i = 0; i < kWordCount; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "EDIT%02d", i + 1);
      EXPECT_TRUE(window.SetText(window.FindControl(name), words[i]).ok());
    }
    for (auto [box, state] : ticks) {
      char name[8];
      std::snprintf(name, sizeof name, "CHECK%02d", box);
      EXPECT_TRUE(window.SetCheck(window.FindControl(name), state).ok());
    }
    EXPECT_TRUE(form.Post("BUTTON_EXEC", "ON"));
    EXPECT_TRUE(form.RunPending().ok());
    std::string list = window.Text("ADDLIST");
    form.Close();
    return list;
  }

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunSearchCli(args, out_, err_, &env_);
  }

  FakeEnv env_;
  std::ostringstream out_, err_;
};

TEST_F(FromSettingsTest, FindsWhatTheWindowFound) {
  struct Case {
    const char* name;
    Words words;
    std::vector<std::pair<int, int>> ticks;
  } cases[] = {
      {"one prefecture", {Sjis("佐藤")}, {{13, 1}}},
      {"words with blanks, two prefectures", {"", Sjis("　東京"), "", "1"}, {{27, 1}, {13, 1}}},
      {"nationwide", {Sjis("大阪府 ")}, {{48, 1}}},
  };
  for (const Case& c : cases) {
    const std::string list = UseWindow(c.words, c.ticks);
    ASSERT_TRUE(env_.HasFile(kApp + "tesora.ini")) << c.name;
    EXPECT_EQ(Run({"--raw", "--from-settings", kApp + "tesora.ini"}), 0) << c.name;
    EXPECT_EQ(out_.str(), list) << c.name;
    EXPECT_EQ(err_.str(), "") << c.name;
  }
}

TEST_F(FromSettingsTest, RefusalsAndShortFiles) {
  // Written by a window whose boxes were left empty: the refusal of the
  // search button, in its order.
  UseWindow({}, {});
  EXPECT_EQ(Run({"--from-settings", kApp + "tesora.ini"}), 2);
  EXPECT_THAT(err_.str(), ::testing::StartsWith("tesora-search: no search word"));

  // A file that stops after the words: the ticks stay as defined (none).
  env_.SetFile(FakePath("/app/short.ini"), Sjis("佐藤") + "\r\n\r\n\r\n\r\n\r\n\r\n\x1a");
  EXPECT_EQ(Run({"--from-settings", FakePath("/app/short.ini")}), 2);
  EXPECT_NE(err_.str().find("read only in part"), std::string::npos);
  EXPECT_NE(err_.str().find("no prefecture selected"), std::string::npos);

  // A bad check line stops the reading there; what came before counts.
  std::string file = Sjis("田中") + "\r\n\r\n\r\n\r\n\r\n\r\n";
  for (int box = 1; box <= 48; ++box) file += box == 3 ? "3\r\n" : " 1 \r\n";
  env_.SetFile(FakePath("/app/bad.ini"), file);
  EXPECT_EQ(Run({"--raw", "--from-settings", FakePath("/app/bad.ini")}), 0);
  EXPECT_EQ(out_.str(), Sjis("田中　大阪府 1") + "\r\n" + Sjis("田中　大阪府 2") + "\r\n\r\n" +
                            CompletionLine(2) + "\r\n");

  EXPECT_EQ(Run({"--from-settings", FakePath("/app/missing.ini")}), 2);
  EXPECT_NE(err_.str().find("not found (63)"), std::string::npos);
}

TEST_F(FromSettingsTest, BadUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--from-settings", FakePath("/app/x.ini"), "word"},
           {"--from-settings", FakePath("/app/x.ini"), "--pref", "13"},
           {"--all", "--from-settings", FakePath("/app/x.ini")},
           {"--from-settings"},
           {"--from-settings="},
       }) {
    EXPECT_EQ(Run(args), 2) << args[0];
    EXPECT_NE(err_.str().find("Usage:"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace tesora
