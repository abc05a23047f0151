#include "window/main_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tesora/config.h>

#include "platform/testing/fake_env.h"
#include "window/headless_window.h"

namespace tesora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The program's texts, as the bytes the window must receive.
const std::string kTitle =  // 電話帳検索「テソラ：ライセンス版」
    "\x93\x64\x98\x62\x92\xa0\x8c\x9f\x8d\xf5\x81\x75\x83\x65\x83\x5c\x83\x89\x81\x46\x83\x89"
    "\x83\x43\x83\x5a\x83\x93\x83\x58\x94\xc5\x81\x76";
const std::string kHeader =  // 　<DATA_FOLDER>年度　電 話 帳　
    std::string("\x81\x40") + kDataFolder +
    "\x94\x4e\x93\x78\x81\x40\x93\x64\x20\x98\x62\x20\x92\xa0\x81\x40";
// The 1000 is a literal of its own because a hex escape takes every hex digit that follows: joined
// to the text before it, \xe5 would run on into the digits.
const std::string kFirstList =  // ここに検索結果が表示されます・・・　検索限度は、最大1000件です
    "\x82\xb1\x82\xb1\x82\xc9\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca\x82\xaa\x95\x5c\x8e\xa6\x82\xb3"
    "\x82\xea\x82\xdc\x82\xb7\x81\x45\x81\x45\x81\x45\x81\x40\x8c\x9f\x8d\xf5\x8c\xc0\x93\x78"
    "\x82\xcd\x81\x41\x8d\xc5\x91\xe5"
    "1000"
    "\x8c\x8f\x82\xc5\x82\xb7";
const std::string kBoxTitle = "\x8a\x6d\x94\x46\x83\x7b\x83\x62\x83\x4e\x83\x58";  // 確認ボックス
const std::string kNoWords =  // 検索ワードがありません
    "\x8c\x9f\x8d\xf5\x83\x8f\x81\x5b\x83\x68\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
const std::string kNoPref =  // 都道府県を選択していません
    "\x93\x73\x93\xb9\x95\x7b\x8c\xa7\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb9\x82\xf1";
// The line break inside this text is a lone 0x0D with no line feed, and the box text is compared
// byte for byte.
const std::string kAsk =  // 全国を選択しています、処理に数分～十数分掛かります。 CR 続行しますか？
    "\x91\x53\x8d\x91\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x41"
    "\x8f\x88\x97\x9d\x82\xc9\x90\x94\x95\xaa\x81\x60\x8f\x5c\x90\x94\x95\xaa\x8a\x7c\x82\xa9"
    "\x82\xe8\x82\xdc\x82\xb7\x81\x42"
    "\x0d"
    "\x91\xb1\x8d\x73\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";
const std::string kDone = "\x8c\x9f\x8d\xf5\x8a\xae\x97\xb9";  // 検索完了
const std::string kFailed =  // データ異常（検索処理を終了します）
    "\x83\x66\x81\x5b\x83\x5e\x88\xd9\x8f\xed\x81\x69\x8c\x9f\x8d\xf5\x8f\x88\x97\x9d\x82\xf0"
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x6a";

// "***** 検索完了（ N件）"
std::string Completion(int hits) {
  // The count is written without padding, so a search with no match still ends in a line holding a
  // 0.
  return "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 " + std::to_string(hits) +
         "\x8c\x8f\x81\x6a";
}
// "***** 検索限度（1000件）に達しました"
const std::string kLimit =
    "***** \x8c\x9f\x8d\xf5\x8c\xc0\x93\x78\x81\x69"
    "1000"
    "\x8c\x8f\x81\x6a\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

// Pads to two digits, so ("CHECK", 5) gives CHECK05 and ("", 1) gives 01. The buffer leaves room
// for a prefix of 13 characters before snprintf cuts the result short.
std::string Numbered(const char* prefix, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, n);
  return buf;
}

// A settings file as the program writes it.
std::string SettingsFile(const std::vector<std::string>& words, const std::vector<int>& states) {
  // Short lists are filled up: missing words become empty lines and missing states become 0, so
  // the layout stays at 6 word lines and 48 state lines. Entries past those counts are ignored.
  std::string f;
  for (int i = 0; i < 6; ++i) f += (i < static_cast<int>(words.size()) ? words[i] : "") + "\r\n";
  for (int i = 0; i < 48; ++i) {
    // A state has a space on both sides, so 1 is stored as " 1 " before the CR LF. Comparisons
    // after a save depend on these spaces.
    f += " " + std::to_string(i < static_cast<int>(states.size()) ? states[i] : 0) + " \r\n";
  }
  return f + "\x1a";
}

// The data line of prefecture `code` that the searches below look for.
std::string DataLine(int code) {
  // For code 5 this is "P05 TGT". The first part differs by prefecture and the second is common to
  // them, so a test can search for one file's line or for the line of every file.
  return Numbered("P", code) + " TGT";
}

class MainFormTest : public ::testing::Test {
 protected:
  // Creates no form, so a test can still store files, replace the window or choose another folder
  // before calling Start.
  void SetUp() override { UseFolder(FakePath("/app")); }
  // Looks only at the window held when the test ends. A test that replaces the window in a loop
  // has to check the earlier ones itself.
  void TearDown() override {
    EXPECT_EQ(window_->unscripted_questions(), 0) << "a Yes/No box had no scripted answer";
    EXPECT_EQ(window_->answers_left(), 0u) << "a scripted answer was not asked for";
  }

  // Sets the folder here and in the environment together, so the paths the helpers build agree
  // with the folder the form is given.
  void UseFolder(const std::string& folder) {
    folder_ = folder;
    env_.SetCurrentFolder(folder);
    env_.AddFolder(folder);
  }
  // The root already ends in a separator and gets no second one: "/" stays "/", while "/app"
  // becomes "/app/".
  std::string AppDir() const {
    return folder_ == FakePath("/") ? FakePath("/") : folder_ + FakePath("/");
  }
  std::string SettingsPath() const { return AppDir() + "tesora.ini"; }
  std::string DataPath(int code) const {
    return AppDir() + kDataFolder + FakePath("/") + Numbered("", code) + ".dat";
  }
  // Every prefecture's file: its matching line between two that do not match.
  void WriteDataSet() {
    // Files exist for 1 to 47 only. Box 48 selects the whole country and has no file of its own.
    // With one matching line in a file, the hit count equals the number of files searched for TGT.
    for (int code = 1; code <= 47; ++code) {
      env_.SetFile(DataPath(code), "head\r\n" + DataLine(code) + "\r\ntail\r\n\x1a");
    }
  }
  // The result text of a search for TGT over these codes.
  static std::string ResultFor(const std::vector<int>& codes) {
    // Codes must be given in the order the search reads them, which is ascending. {13, 27} gives
    // the P13 line, the P27 line, an empty line and a completion line with 2; an empty list gives
    // just the empty line and a count of 0.
    std::string text;
    for (int code : codes) text += DataLine(code) + "\r\n";
    return text + "\r\n" + Completion(static_cast<int>(codes.size())) + "\r\n";
  }

  // Creates the form, binds it and runs MAINFORM_START.
  void Start() {
    // The form gets plain pointers to the environment and the window, and the fixture keeps
    // ownership of both. When this returns, the start handler has run and the queue is empty.
    form_ = std::make_unique<MainForm>(&env_, window_.get());
    ASSERT_TRUE(form_->Startup().ok());
    ASSERT_TRUE(form_->RunPending().ok());
  }
  // Returns after the button's handler has finished, including any boxes it showed, so a test can
  // check results at once. A Yes/No answer must therefore be scripted before the call.
  void Press(const char* button) {
    ASSERT_TRUE(form_->Post(button, "ON"));
    ASSERT_TRUE(form_->RunPending().ok());
  }
  void Type(int box, const std::string& text) {
    // The definition spells these names in capitals; "Edit" works here because controls are found
    // without regard to case.
    ASSERT_TRUE(window_->SetText(window_->FindControl(Numbered("Edit", box)), text).ok());
  }
  void Tick(int box, int state = 1) {
    ASSERT_TRUE(window_->SetCheck(window_->FindControl(Numbered("CHECK", box)), state).ok());
  }
  std::string List() { return window_->Text("ADDLIST"); }
  // Texts are in the order shown and cover the window's whole life, so a second press adds to the
  // list instead of starting it afresh.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : window_->messages()) texts.push_back(m.text);
    return texts;
  }

  // Members are destroyed in reverse order, so the form goes first and its pointers to the window
  // and environment stay valid until then.
  FakeEnv env_;
  std::string folder_;
  std::unique_ptr<HeadlessWindow> window_ = std::make_unique<HeadlessWindow>();
  std::unique_ptr<MainForm> form_;
};

// --- start-up ----------------------------------------------------------------

TEST_F(MainFormTest, StartSetsTheTextsAndPlacesTheWindow) {
  Start();
  EXPECT_EQ(window_->Text("MAINFORM"), kTitle);
  EXPECT_EQ(window_->Text("TEXT3"), kHeader);
  EXPECT_EQ(List(), kFirstList);
  EXPECT_EQ(form_->data_folder(), kDataFolder);
  EXPECT_EQ(form_->app_dir(), FakePath("/app/"));
  // One move only: the window goes straight to its place, with no step in between.
  ASSERT_EQ(window_->moves().size(), 1u);
  EXPECT_EQ(window_->x(), 100);
  EXPECT_EQ(window_->y(), 100);
  EXPECT_TRUE(window_->active());
  EXPECT_TRUE(window_->messages().empty());
  // No settings file: the boxes keep their defined states.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(window_->Text(Numbered("Edit", i)), "");
  for (int i = 1; i <= 48; ++i) EXPECT_EQ(window_->Check(Numbered("CHECK", i)), 0);
  // Other labels keep their captions.
  EXPECT_EQ(window_->Text("BUTTON_CLS2"), "CLR");
}

// Font changes are recorded as controls are bound, so their order shows the binding order: 6 word
// boxes, 48 check boxes, then 8 others, 62 in total.
TEST_F(MainFormTest, BindingSetsFontHeightsInOrder) {
  Start();
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back(Numbered("EDIT", i));
  for (int i = 1; i <= 48; ++i) names.push_back(Numbered("CHECK", i));
  for (const char* n : {"ADDLIST", "BUTTON_CLS1", "BUTTON_CLS2", "BUTTON_CLS3", "BUTTON_EXEC",
                        "TEXT1", "TEXT2", "TEXT3"}) {
    names.push_back(n);
  }
  const auto& changes = window_->font_changes();
  ASSERT_EQ(changes.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const ControlId id = changes[i].control;
    // A control's id is its index in the definition's list, which is how a recorded change is
    // turned back into a name.
    const std::string& name = window_->definition().controls[static_cast<size_t>(id)].name;
    EXPECT_EQ(name, names[i]);
    const int want = name == "TEXT3" ? 20 : 14;
    // Both the height asked for and the height the font ends up with are checked, so a request
    // that was recorded but not applied would fail.
    EXPECT_EQ(changes[i].requested, want);
    EXPECT_EQ(window_->font(id).pixel_height, want) << name;
  }
  // The window's own font is left alone; the rest of each font is kept.
  EXPECT_EQ(window_->font(kWindowId).pixel_height, 0);
  EXPECT_EQ(window_->font(kWindowId).face, "FixedSys");
  EXPECT_TRUE(window_->font(window_->FindControl("TEXT3")).italic);
  EXPECT_TRUE(window_->font(window_->FindControl("CHECK48")).bold);
}

TEST_F(MainFormTest, StartRestoresTheSettingsFile) {
  // The empty first word still takes up its line; without it the later words would move up one
  // box. Spaces around " a b " belong to the word and must survive the restore.
  env_.SetFile(SettingsPath(), SettingsFile({"", " a b ", "\x93\x8c\x8b\x9e"}, {1, 0, 0, 0, 1}));
  Start();
  EXPECT_EQ(window_->Text("Edit02"), " a b ");
  EXPECT_EQ(window_->Text("Edit03"), "\x93\x8c\x8b\x9e");
  EXPECT_EQ(window_->Check("CHECK01"), 1);
  EXPECT_EQ(window_->Check("CHECK05"), 1);
  EXPECT_EQ(window_->Check("CHECK02"), 0);
}

// A window whose definition lacks, or misnames, a control the program binds.
TEST_F(MainFormTest, BrokenWindowIsFatalAtStartUp) {
  const struct {
    const char* remove;   // the control taken out
    const char* rename;   // or given another name
    const char* missing;  // the name the binding fails on
  } cases[] = {
      {"EDIT03", nullptr, "Edit03"},
      {"TEXT3", nullptr, "TEXT3"},
      {nullptr, "CHECK48", "CHECK48"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    WindowDef def = MainFormDefinition();
    auto& ctl = def.controls;
    for (auto it = ctl.begin(); it != ctl.end(); ++it) {
      if (c.remove != nullptr && it->name == c.remove) {
        ctl.erase(it);
        break;
      }
      if (c.rename != nullptr && it->name == c.rename) {
        it->name = "CHECK49";
        break;
      }
    }
    env_.SetFile(SettingsPath(), SettingsFile({"kept"}, {}));
    const std::string before = env_.FileContents(SettingsPath());
    window_ = std::make_unique<HeadlessWindow>(def);
    form_ = std::make_unique<MainForm>(&env_, window_.get());

    Status s = form_->Startup();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), Reason::kNotFound);
    EXPECT_EQ(s.path(), c.missing);
    EXPECT_THAT(FatalMessage(s), HasSubstr(c.missing));
    EXPECT_THAT(FatalMessage(s), HasSubstr("63"));
    EXPECT_TRUE(form_->ended());

    // No handler runs: not the start, not the end.
    EXPECT_TRUE(form_->RunPending().ok());
    EXPECT_FALSE(form_->Post("BUTTON_CLS3", "ON"));
    form_->Close();
    EXPECT_EQ(window_->Text("MAINFORM"), "***");
    EXPECT_TRUE(window_->moves().empty());
    EXPECT_EQ(env_.FileContents(SettingsPath()), before);

    // The box, and the Status in full through the form's error output.
    std::vector<std::string> errors;
    form_->SetErrorOutput([&errors](std::string_view line) { errors.emplace_back(line); });
    form_->ShowFatal(s);
    ASSERT_EQ(window_->messages().size(), 1u);
    EXPECT_EQ(window_->messages()[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(window_->messages()[0].text, FatalMessage(s));
    EXPECT_THAT(errors, ElementsAre("tesora: " + s.ToString() + "\n"));
  }
}

// Both names are put into the definition, so the longer one is refused for its length and not
// because it is absent; that is why the reason is kInvalidArgument and not kNotFound.
TEST_F(MainFormTest, BindingRefusesNamesOverTwentyOneCharacters) {
  WindowDef def = MainFormDefinition();
  const std::string name21(21, 'N');
  const std::string name22(22, 'N');
  def.controls[0].name = name21;
  def.controls[1].name = name22;
  HeadlessWindow window(def);
  ControlId id = kNoControl;
  EXPECT_TRUE(BindControl(&window, name21, &id).ok());
  EXPECT_EQ(id, 0);
  Status s = BindControl(&window, name22, &id);
  EXPECT_EQ(s.reason(), Reason::kInvalidArgument);
  EXPECT_EQ(s.path(), name22);
  // Found without regard to case.
  EXPECT_TRUE(BindControl(&window, "addlist", &id).ok());
  EXPECT_EQ(window.definition().controls[static_cast<size_t>(id)].name, "ADDLIST");
}

// --- APP_DIR ------------------------------------------------------------------

TEST_F(MainFormTest, AppDirIsTheCurrentFolderWithItsSeparator) {
  // The separator and 244 letters make 245 bytes, and the added separator makes 246, the longest
  // result accepted. One more letter gives 247 and no value at all.
  const std::string long_ok = FakePath("/") + std::string(244, 'd');  // 246 bytes with its '/'
  const struct {
    std::string folder;
    std::optional<std::string> app_dir;
  } cases[] = {
      {FakePath("/"), FakePath("/")},
      {FakePath("/app"), FakePath("/app/")},
      {FakePath("/a b/dummy.dat"),
       FakePath("/a b/dummy.dat/")},  // a folder of that name is a folder
      {long_ok, long_ok + FakePath("/")},
      {long_ok + "d", std::nullopt},  // 247 bytes with its '/'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    env_.SetCurrentFolder(c.folder);
    EXPECT_EQ(AppDirFor(&env_), c.app_dir);
  }
}

// Uses the longest accepted folder for each kind of file access: restoring settings, reading a
// data file and saving at the close.
TEST_F(MainFormTest, AFolderOf246BytesWorksThroughout) {
  UseFolder(FakePath("/") + std::string(244, 'd'));
  ASSERT_EQ(AppDir().size(), 246u);
  env_.SetFile(SettingsPath(), SettingsFile({"TGT"}, {1}));
  WriteDataSet();
  Start();
  EXPECT_EQ(form_->app_dir(), AppDir());
  EXPECT_EQ(window_->Text("Edit01"), "TGT");  // restored
  Press("BUTTON_EXEC");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  EXPECT_EQ(List(), ResultFor({1}));
  // Changes a second word so that the saved file differs from the restored one, which shows that
  // the close really wrote it.
  Type(2, "saved");
  form_->Close();
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"TGT", "saved"}, {1}));
}

// A folder too long for the path buffer, or one that cannot be read, leaves
// APP_DIR unusable: nothing restored, nothing saved, every search fails.
TEST_F(MainFormTest, UnusableAppDirFailsEveryUseInOrder) {
  for (bool cwd_fails : {false, true}) {
    SCOPED_TRACE(cwd_fails ? "current folder unreadable" : "247 bytes");
    // Assigning a new FakeEnv empties it in place, so its address stays the same for the next
    // form.
    env_ = FakeEnv();
    window_ = std::make_unique<HeadlessWindow>();
    UseFolder(FakePath("/") + std::string(245, 'd'));
    ASSERT_EQ(AppDir().size(), 247u);
    env_.FailCurrentFolder(cwd_fails);
    const std::string file = SettingsFile({"TGT"}, {1});
    // The settings and data files do exist at the long path. An empty Edit01 and a failed search
    // therefore come from the unusable folder and not from absent files.
    env_.SetFile(SettingsPath(), file);
    WriteDataSet();

    Start();
    EXPECT_EQ(form_->app_dir(), std::nullopt);
    EXPECT_EQ(window_->Text("Edit01"), "");  // not restored
    EXPECT_EQ(window_->Text("MAINFORM"), kTitle);
    EXPECT_EQ(window_->x(), 100);

    Type(1, "TGT");
    Tick(1);
    Press("BUTTON_EXEC");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailed});
    EXPECT_EQ(List(), kFirstList);

    // Comparing the full set of names also catches a save that went to some other path, such as
    // one cut short or relative.
    const std::set<std::string> files = env_.Files();
    form_->Close();
    EXPECT_EQ(env_.Files(), files);  // nothing written anywhere
    EXPECT_EQ(env_.FileContents(SettingsPath()), file);
  }
}

// --- the run loop ---------------------------------------------------------------

TEST_F(MainFormTest, EventsRunFirstInFirstOut) {
  // The clear between the two searches makes the order visible: the first still sees a word and
  // complains about the prefecture, the second finds no word.
  Start();
  Type(1, "w");
  ASSERT_TRUE(form_->Post("BUTTON_EXEC", "ON"));  // words, no tick
  ASSERT_TRUE(form_->Post("BUTTON_CLS1", "ON"));
  ASSERT_TRUE(form_->Post("BUTTON_EXEC", "ON"));  // no words
  ASSERT_TRUE(form_->RunPending().ok());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kNoPref, kNoWords}));
  EXPECT_EQ(form_->pending(), 0u);
}

TEST_F(MainFormTest, TheQueueHoldsSixtyFourAndDropsTheNext) {
  Start();
  // Events without a handler take up places in the queue like others. Start has emptied it, so 63
  // of these plus the search fill it to exactly 64.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(form_->Post("EDIT01", "CHANGE"));
  ASSERT_TRUE(form_->Post("BUTTON_EXEC", "ON"));   // the 64th waits
  EXPECT_FALSE(form_->Post("BUTTON_CLS3", "ON"));  // the 65th is dropped
  ASSERT_TRUE(form_->RunPending().ok());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoWords});
  EXPECT_EQ(List(), kFirstList);  // the dropped clear never ran
  Press("BUTTON_CLS3");           // room again
  EXPECT_EQ(List(), "");
}

// Creating the form queues its start event, but RunPending leaves the queue alone until Startup
// has succeeded. Control and event names are matched without regard to case when posted.
TEST_F(MainFormTest, TheStartEventWaitsInTheQueueFromCreation) {
  form_ = std::make_unique<MainForm>(&env_, window_.get());
  EXPECT_EQ(form_->pending(), 1u);
  EXPECT_FALSE(form_->Post("MAINFORM", "START"));  // raised once only
  ASSERT_TRUE(form_->Post("button_cls3", "on"));   // queues behind it
  ASSERT_TRUE(form_->RunPending().ok());           // nothing runs before Startup
  EXPECT_EQ(window_->Text("MAINFORM"), "***");
  ASSERT_TRUE(form_->Startup().ok());
  ASSERT_TRUE(form_->RunPending().ok());
  EXPECT_EQ(window_->Text("MAINFORM"), kTitle);
  // The start handler fills the list and the clear empties it. Run the other way round, the first
  // text would still be there.
  EXPECT_EQ(List(), "");  // start first, then the clear
}

TEST_F(MainFormTest, EventsWithoutAHandlerAreIgnored) {
  Start();
  Tick(3);
  Type(2, "x");
  // Post accepts these, even the unknown control, and the loop drops them when their turn comes.
  // BUTTON_EXEC has a handler for ON, yet OFF does nothing.
  const std::pair<const char*, const char*> events[] = {
      {"EDIT01", "CHANGE"},   {"Edit02", "SETFOCUS"}, {"EDIT02", "KILLFOCUS"},    {"CHECK03", "ON"},
      {"MAINFORM", "RESIZE"}, {"MAINFORM", "CLICK"},  {"MAINFORM", "QUERYCLOSE"}, {"TEXT1", "ON"},
      {"NOSUCH", "ON"},       {"BUTTON_EXEC", "OFF"},
  };
  for (const auto& [control, event] : events) ASSERT_TRUE(form_->Post(control, event));
  ASSERT_TRUE(form_->RunPending().ok());
  EXPECT_TRUE(window_->messages().empty());
  EXPECT_EQ(List(), kFirstList);
  EXPECT_EQ(window_->Check("CHECK03"), 1);
  EXPECT_EQ(window_->Text("Edit02"), "x");
  EXPECT_FALSE(form_->ended());
}

TEST_F(MainFormTest, AHandlerIsNeverEnteredWhileAnotherRuns) {
  Start();
  Type(1, "w");
  std::string list_in_box;
  // The callback runs while the box is up, so the search handler is still on the stack. RunPending
  // returns ok at this point without running anything, and the outer loop takes up the clear
  // later.
  window_->OnMessage([&](const HeadlessWindow::Message&) {
    // A click while the box is up only queues, even when the loop is asked to run.
    EXPECT_TRUE(form_->Post("BUTTON_CLS3", "ON"));
    EXPECT_TRUE(form_->RunPending().ok());
    list_in_box = List();
  });
  Press("BUTTON_EXEC");
  EXPECT_EQ(list_in_box, kFirstList);
  EXPECT_EQ(List(), "");  // run after the search command returned
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoPref});
}

TEST_F(MainFormTest, CloseRunsTheEndHandlerOnceAndEnds) {
  Start();
  EXPECT_FALSE(form_->Post("MAINFORM", "END"));  // never through the queue
  Type(1, "first");
  // If the close ran this clear first, the saved word would be empty. Finding "first" in the file
  // shows that waiting events are dropped before the save.
  ASSERT_TRUE(form_->Post("BUTTON_CLS1", "ON"));  // still waiting at the close
  form_->Close();
  EXPECT_TRUE(form_->ended());
  EXPECT_EQ(form_->pending(), 0u);
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"first"}, {}));

  // The new text lets a second save be noticed: the file must still hold the word from the first
  // close.
  Type(1, "second");
  form_->Close();  // once only
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"first"}, {}));
  EXPECT_FALSE(form_->Post("BUTTON_CLS1", "ON"));
  EXPECT_TRUE(form_->RunPending().ok());
  EXPECT_EQ(window_->Text("Edit01"), "second");
}

// A close after the start-up step and before MAINFORM_START has run (the
// window is closed the moment it appears): the controls still hold the
// definition's empty words and ticks, which must not replace the user's file.
TEST_F(MainFormTest, ACloseBeforeTheStartHandlerSavesNothing) {
  const std::string file = SettingsFile({"kept"}, {1});
  env_.SetFile(SettingsPath(), file);
  form_ = std::make_unique<MainForm>(&env_, window_.get());
  ASSERT_TRUE(form_->Startup().ok());
  ASSERT_EQ(form_->pending(), 1u);  // MAINFORM START waits
  const std::set<std::string> files = env_.Files();
  form_->Close();
  EXPECT_TRUE(form_->ended());
  EXPECT_EQ(env_.FileContents(SettingsPath()), file);
  EXPECT_EQ(env_.Files(), files);
  EXPECT_TRUE(form_->RunPending().ok());  // START no longer runs
  EXPECT_EQ(window_->Text("MAINFORM"), "***");
}

TEST_F(MainFormTest, ACloseDuringAHandlerWaitsForItsEnd) {
  Start();
  Type(1, "w");
  // Starts as true so that the test also fails if the callback does not run.
  bool saved_in_box = true;
  window_->OnMessage([&](const HeadlessWindow::Message&) {
    EXPECT_TRUE(form_->Post("BUTTON_CLS3", "ON"));
    // A close from inside a handler is only noted. The save and the end of the form follow once
    // the search handler has returned, and the queued clear is dropped then.
    form_->Close();
    saved_in_box = env_.HasFile(SettingsPath());
  });
  Press("BUTTON_EXEC");
  EXPECT_FALSE(saved_in_box);
  EXPECT_TRUE(form_->ended());
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"w"}, {}));
  EXPECT_EQ(List(), kFirstList);  // the clear queued in the box was dropped
}

// What a front end does before a close that followed input it held: each
// delivery's events run before the next delivery, so that typing after a
// clear stays and the save writes what the input did.
TEST_F(MainFormTest, EventsOfEachDeliveryRunBeforeTheNext) {
  Start();
  Type(1, "old");
  std::vector<std::function<void()>> held = {
      [&] { EXPECT_TRUE(form_->Post("BUTTON_CLS1", "ON")); },  // "CLR"
      [&] { Type(2, "new"); },
  };
  size_t next = 0;
  ASSERT_TRUE(form_
                  ->RunWhileDelivering([&] {
                    if (next == held.size()) return false;
                    held[next++]();
                    return true;
                  })
                  .ok());
  EXPECT_EQ(next, held.size());
  form_->Close();
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"", "new"}, {}));
}

// A window whose title cannot be set: a failure the handler does not recover from.
class BrokenTitleWindow : public HeadlessWindow {
 public:
  // Fails for the window itself and passes every control on to the base class, so start-up
  // succeeds and the first failure comes when the start handler sets the title.
  Status SetText(ControlId control, std::string_view sjis) override {
    if (control == kWindowId) return Status::Error(Reason::kSystem);
    return HeadlessWindow::SetText(control, sjis);
  }
};

TEST_F(MainFormTest, AFailureTheHandlerDoesNotRecoverFromIsFatal) {
  window_ = std::make_unique<BrokenTitleWindow>();
  form_ = std::make_unique<MainForm>(&env_, window_.get());
  ASSERT_TRUE(form_->Startup().ok());
  ASSERT_TRUE(form_->Post("BUTTON_CLS3", "ON"));
  // The start handler's error comes back through RunPending unchanged. It ends the form and
  // discards the clear that was waiting behind it.
  Status s = form_->RunPending();
  EXPECT_EQ(s.reason(), Reason::kSystem);
  EXPECT_TRUE(form_->ended());
  EXPECT_EQ(form_->pending(), 0u);
  EXPECT_EQ(window_->Text("TEXT3"), "***");  // the handler stopped at the title
  form_->Close();                            // the end handler does not run
  EXPECT_FALSE(env_.HasFile(SettingsPath()));
}

// --- the search command -----------------------------------------------------------

struct SearchCase {
  const char* what;
  // Pairs of a box number, counted from 1, and the text typed into it. Boxes not named stay empty.
  std::vector<std::pair<int, std::string>> words;
  std::vector<int> ticks;
  std::vector<MessageAnswer> answers;
  std::vector<std::string> boxes;
  // When false, the list must still show the text set at start-up.
  bool list_replaced;
  std::vector<int> codes;  // the prefectures whose line the result holds
  // Counts the opens during the press alone, which shows whether a refused search touched any
  // file.
  int files_read;
};

// The order is words first, then ticks, then the question for the whole country, then the scan. A
// press with neither word nor tick thus shows one box, about the words.
TEST_F(MainFormTest, SearchCommandChecksInOrder) {
  std::vector<int> all;
  for (int code = 1; code <= 47; ++code) all.push_back(code);
  // Box 48 outweighs single ticks: 13 with 48 still opens 47 files, so none is read twice. Ticking
  // 27 before 13 still lists 13 first. With P05 and TGT, files 5 and 6 are both read, but only
  // line P05 contains both words. A search without a match still replaces the list, with a count
  // of 0.
  const SearchCase cases[] = {
      {"nothing", {}, {}, {}, {kNoWords}, false, {}, 0},
      {"ticks, no words", {}, {13}, {}, {kNoWords}, false, {}, 0},
      {"words, no ticks", {{1, "TGT"}}, {}, {}, {kNoPref}, false, {}, 0},
      {"nationwide, No", {{1, "TGT"}}, {48}, {MessageAnswer::kNo}, {kAsk}, false, {}, 0},
      {"nationwide, Yes", {{1, "TGT"}}, {48}, {MessageAnswer::kYes}, {kAsk, kDone}, true, all, 47},
      {"nationwide and 13",
       {{1, "TGT"}},
       {13, 48},
       {MessageAnswer::kYes},
       {kAsk, kDone},
       true,
       all,
       47},
      {"only Edit04", {{4, "TGT"}}, {27, 13}, {}, {kDone}, true, {13, 27}, 2},
      {"two words in any order", {{6, "P05"}, {2, "TGT"}}, {5, 6}, {}, {kDone}, true, {5}, 2},
      {"no match", {{1, "TGT"}, {2, "nowhere"}}, {1}, {}, {kDone}, true, {}, 1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    env_ = FakeEnv();
    UseFolder(FakePath("/app"));
    WriteDataSet();
    window_ = std::make_unique<HeadlessWindow>();
    Start();
    for (const auto& [box, word] : c.words) Type(box, word);
    for (int box : c.ticks) Tick(box);
    window_->ScriptAnswers(c.answers);
    // Taken after Start, so that opening the settings file is not counted as part of the search.
    const int opens = env_.opens();

    Press("BUTTON_EXEC");

    EXPECT_EQ(BoxTexts(), c.boxes);
    for (const auto& m : window_->messages()) {
      EXPECT_EQ(m.title, kBoxTitle);
      const bool ask = m.text == kAsk;
      EXPECT_EQ(m.buttons, ask ? MessageButtons::kYesNo : MessageButtons::kOk);
      MessageIcon icon = MessageIcon::kNone;
      if (m.text == kNoWords || m.text == kNoPref) icon = MessageIcon::kWarning;
      if (ask) icon = MessageIcon::kInformation;
      if (m.text == kFailed) icon = MessageIcon::kError;
      EXPECT_EQ(m.icon, icon);
    }
    EXPECT_EQ(List(), c.list_replaced ? ResultFor(c.codes) : kFirstList);
    EXPECT_EQ(env_.opens() - opens, c.files_read);
    // The words are marked in the lines listed, and only when a list is.
    if (c.list_replaced) {
      ASSERT_EQ(window_->marks().size(), 1u);
      const HeadlessWindow::Marks& m = window_->marks()[0];
      EXPECT_EQ(m.control, window_->FindControl("ADDLIST"));
      // The whole working array is handed over for marking, not just the boxes that were filled
      // in.
      EXPECT_EQ(m.words,
                std::vector<std::string>(form_->search_word().begin(), form_->search_word().end()));
      // Marking covers the lines found and stops before the empty line and the completion line, so
      // it is 0 when nothing matched.
      EXPECT_EQ(m.lines, static_cast<int64_t>(c.codes.size()));
    } else {
      EXPECT_TRUE(window_->marks().empty());
    }
    // The working arrays hold what the boxes held at the press.
    for (const auto& [box, word] : c.words) EXPECT_EQ(form_->search_word()[box - 1], word);
    // Box numbers start at 1 and the arrays at 0: box 13 is entry 12, and the box for the whole
    // country is entry 47.
    for (int box : c.ticks) EXPECT_EQ(form_->pref_flag()[box - 1], 1);
    // The command changes no box.
    for (const auto& [box, word] : c.words) EXPECT_EQ(window_->Text(Numbered("Edit", box)), word);
    // The window is replaced for the next case, so this is the last chance to see a scripted
    // answer that was not used.
    EXPECT_EQ(window_->answers_left(), 0u);
    // The form goes before the next case replaces the window it points to.
    form_.reset();
  }
}

TEST_F(MainFormTest, TheListIsUpdatedBeforeTheDoneBoxAndEachPressIsFresh) {
  WriteDataSet();
  Start();
  Type(1, "TGT");
  Tick(13);
  Tick(1);
  std::vector<std::string> list_in_box;
  std::vector<size_t> marks_in_box;
  // Reading the list inside the callback shows what the user sees behind the box. Checking after
  // the press could not tell an update before the box from one after it.
  window_->OnMessage([&](const HeadlessWindow::Message&) {
    list_in_box.push_back(List());
    marks_in_box.push_back(window_->marks().size());
  });
  Press("BUTTON_EXEC");
  Press("BUTTON_EXEC");
  // The second result equals the first, so a press replaces the list and does not append to it.
  // The files are read in code order although 13 was ticked before 1.
  EXPECT_EQ(list_in_box, (std::vector<std::string>{ResultFor({1, 13}), ResultFor({1, 13})}));
  EXPECT_EQ(marks_in_box, (std::vector<size_t>{1, 2}));  // marked before the box too
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kDone, kDone}));
}

TEST_F(MainFormTest, AMissingDataFileShowsTheFailureAndKeepsTheList) {
  WriteDataSet();
  ASSERT_TRUE(env_.Remove(DataPath(13)).ok());
  Start();
  Type(1, "TGT");
  Tick(1);
  Press("BUTTON_EXEC");  // a first result
  ASSERT_EQ(List(), ResultFor({1}));

  Tick(13);  // 01 matches, then 13 is missing
  Press("BUTTON_EXEC");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kDone, kFailed}));
  // The line found in 01 before the failure is discarded, and the result of the earlier search
  // stays on show.
  EXPECT_EQ(List(), ResultFor({1}));
  EXPECT_EQ(window_->marks().size(), 1u);  // nothing marked for the failed search

  Tick(13, 0);  // present prefectures only: fine again
  Tick(27);
  Press("BUTTON_EXEC");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kDone, kFailed, kDone}));
  EXPECT_EQ(List(), ResultFor({1, 27}));
}

TEST_F(MainFormTest, TheLimitEndsWithTheDoneBoxToo) {
  std::string many;
  for (int i = 0; i < 1500; ++i) many += "x TGT\r\n";
  // The file holds 500 matching lines more than the limit, so the scan has to stop in the middle
  // of it.
  env_.SetFile(DataPath(1), many);
  Start();
  Type(3, "TGT");
  Tick(1);
  Tick(2);  // never opened, and absent: the limit stops the scan first
  Press("BUTTON_EXEC");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "x TGT\r\n";
  // At the limit, the closing line with the count is replaced by the limit text, after the same
  // empty line.
  EXPECT_EQ(List(), want + "\r\n" + kLimit + "\r\n");
  ASSERT_EQ(window_->marks().size(), 1u);
  EXPECT_EQ(window_->marks()[0].lines, 1000);
}

// --- clear commands and shutdown -----------------------------------------------------

TEST_F(MainFormTest, EachClearTouchesOnlyItsGroup) {
  env_.SetFile(SettingsPath(), SettingsFile({"a", "b", "c", "d", "e", "f"}, {1, 1, 0, 1}));
  Start();
  // Taken after Start, since restoring the settings opens a file as well.
  const int opens = env_.opens();

  Press("BUTTON_CLS1");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(window_->Text(Numbered("Edit", i)), "");
  EXPECT_EQ(window_->Check("CHECK01"), 1);
  EXPECT_EQ(List(), kFirstList);

  Type(2, "again");
  Press("BUTTON_CLS2");
  for (int i = 1; i <= 48; ++i) EXPECT_EQ(window_->Check(Numbered("CHECK", i)), 0);
  EXPECT_EQ(window_->Text("Edit02"), "again");
  EXPECT_EQ(List(), kFirstList);

  // Sets a tick again after the second clear, so that the third has both a word and a tick to
  // leave alone.
  Tick(4);
  Press("BUTTON_CLS3");
  EXPECT_EQ(List(), "");
  EXPECT_EQ(window_->Text("Edit02"), "again");
  EXPECT_EQ(window_->Check("CHECK04"), 1);

  EXPECT_TRUE(window_->messages().empty());
  EXPECT_EQ(env_.opens(), opens);  // no file read or written
  EXPECT_EQ(window_->Text("MAINFORM"), kTitle);
  EXPECT_EQ(window_->Text("TEXT3"), kHeader);
}

TEST_F(MainFormTest, ClearThenCloseStoresEmptyWordsAndZeros) {
  env_.SetFile(SettingsPath(),
               SettingsFile({"a", "", "c"}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  Start();
  Press("BUTTON_CLS1");
  Press("BUTTON_CLS2");
  form_->Close();
  std::string want;
  for (int i = 0; i < 6; ++i) want += "\r\n";
  for (int i = 0; i < 48; ++i) want += " 0 \r\n";
  want += "\x1a";
  // Six empty words take 2 bytes each, 48 states take 5 each and the end byte takes 1: 12 + 240 +
  // 1 = 253.
  EXPECT_EQ(want.size(), 253u);
  EXPECT_EQ(env_.FileContents(SettingsPath()), want);
}

// A lone LF belongs to its line in the settings file, but a word box holds
// no line break: the word is restored up to it, and saved so.
TEST_F(MainFormTest, ARestoredWordEndsAtALineBreak) {
  const std::string osaka = "\x91\xe5\x8d\xe3";  // 大阪
  // Only CR LF ends a line in the file, so the lone LF does not shift what follows: "b" still
  // reaches the second box and the second state its check box.
  env_.SetFile(SettingsPath(), SettingsFile({osaka + "\n\x95\xba\x8c\xc9", "b"}, {0, 1}));
  Start();
  EXPECT_EQ(window_->Text("Edit01"), osaka);
  EXPECT_EQ(window_->Text("Edit02"), "b");
  EXPECT_EQ(window_->Check("CHECK02"), 1);
  form_->Close();
  // The text after the LF did not reach the box, so the save drops it for good.
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({osaka, "b"}, {0, 1}));
}

TEST_F(MainFormTest, CloseAfterStartRewritesTheSameBytes) {
  std::vector<int> states(48, 0);
  // Entries 0, 12 and 47 are boxes 1, 13 and 48, which covers both ends of the list. A state
  // shifted by one line would change the saved bytes.
  states[0] = states[12] = states[47] = 1;
  const std::string file =
      SettingsFile({" lead", "trail ", "\x93\x8c\x8b\x9e\x81\x40\x93\x73", "", "x y", "6"}, states);
  env_.SetFile(SettingsPath(), file);
  Start();
  form_->Close();
  EXPECT_EQ(env_.FileContents(SettingsPath()), file);
}

// A 2 can only come from an edited file. The box then shows a tick and
// reports 1: searched as ticked, saved as " 1 ".
TEST_F(MainFormTest, AStateOfTwoFromTheFileActsAsATick) {
  std::vector<int> states(48, 0);
  // Entry 4 is CHECK05, so the search below has to list prefecture 5.
  states[4] = 2;
  env_.SetFile(SettingsPath(), SettingsFile({"TGT"}, states));
  WriteDataSet();
  Start();
  EXPECT_EQ(window_->Check("CHECK05"), 1);
  Press("BUTTON_EXEC");
  // The working flag is taken from the box, which reports 1, and not from the 2 in the file.
  EXPECT_EQ(form_->pref_flag()[4], 1);
  EXPECT_EQ(List(), ResultFor({5}));
  form_->Close();
  states[4] = 1;
  EXPECT_EQ(env_.FileContents(SettingsPath()), SettingsFile({"TGT"}, states));
}

}  // namespace
}  // namespace tesora
