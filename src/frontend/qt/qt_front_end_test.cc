#include "frontend/qt/qt_front_end.h"

#include <gtest/gtest.h>

#include <tesora/config.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frontend/qt/qt_text.h"
#include "frontend/qt/qt_window.h"
#include "frontend/qt/testing/qt_test_support.h"
#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "search/result_text.h"
#include "window/main_form.h"

namespace tesora {
namespace {

using testing::Type;
using testing::U;

const std::string kAppDir = "/app";
const std::string kIni = "/app/tesora.ini";

std::string DataFile(int code) {
  char name[64];
  std::snprintf(name, sizeof name, "/app/%s/%02d.dat", kDataFolder, code);
  return name;
}

// The settings file as the program writes it: the six words, then a check
// line per box, each line ending in CR LF, and a 0x1A at the end.
std::string IniBytes(const Words& words, const std::set<int>& ticked) {
  std::string out;
  for (const std::string& w : words) out += w + "\r\n";
  for (int i = 1; i <= kFlagCount; ++i) out += ticked.count(i) ? " 1 \r\n" : " 0 \r\n";
  return out + "\x1A";
}

// A FakeEnv whose opening of one file waits until the test lets it go: a
// search that takes as long as the test wants.
class GatedEnv : public FakeEnv {
 public:
  void Gate(std::string path) {
    gated_ = std::move(path);
    open_ = release_.get_future().share();
  }
  void Release() { release_.set_value(); }
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    if (path == gated_) open_.wait();
    return FakeEnv::OpenRead(path, file);
  }

 private:
  std::string gated_;
  std::promise<void> release_;
  std::shared_future<void> open_;
};

class QtFrontEndTest : public ::testing::Test {
 protected:
  struct Shown {
    std::string title;
    std::string text;  // line breaks as the box shows them ('\n')
    QMessageBox::Icon icon;
    bool yes_no;
    std::string list;  // the result list while the box is up
    // The list's highlight while the box is up: its selections, and the
    // most characters one of them covers.
    qsizetype marks = 0;
    qsizetype longest_mark = 0;
  };

  void SetUp() override {
    env_.SetCurrentFolder(kAppDir);
    env_.AddFolder(kAppDir);
    env_.AddFolder(kAppDir + "/" + kDataFolder);
    env_.SetFile(DataFile(13), Sjis("東京都千代田区　山田太郎　03-1111-2222\r\n"
                                    "東京都港区　佐藤花子　03-3333-4444\r\n"
                                    "東京都新宿区　山田花子　03-5555-6666\r\n"));
  }

  void TearDown() override {
    front_.reset();
    form_.reset();
    window_.reset();
  }

  // Starts the program as main() does, and waits until START has run.
  void Start(const WindowDef& def = MainFormDefinition()) {
    window_ = std::make_unique<QtWindow>(def);
    form_ = std::make_unique<MainForm>(&env_, window_.get());
    front_ = std::make_unique<QtFrontEnd>(form_.get(), window_.get());
    window_->SetMessageHook([this](QMessageBox* box) { Answer(box); });
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(front_->Start().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetText(kWindowId) != "***"; }));
  }

  // Records the box and answers it with a click: Yes/No boxes take the next
  // scripted answer (No when none is left).
  void Answer(QMessageBox* box) {
    Shown s;
    EXPECT_TRUE(ToSjis(box->windowTitle(), &s.title));
    EXPECT_TRUE(ToSjis(box->text(), &s.text));
    s.icon = box->icon();
    s.yes_no = box->button(QMessageBox::Yes) != nullptr;
    s.list = window_->GetText(window_->FindControl("ADDLIST"));
    const auto* list = static_cast<QPlainTextEdit*>(W("ADDLIST"));
    s.marks = list->extraSelections().size();
    for (const QTextEdit::ExtraSelection& e : list->extraSelections()) {
      s.longest_mark = std::max<qsizetype>(s.longest_mark, e.cursor.selectedText().size());
    }
    shown_.push_back(s);
    QMessageBox::StandardButton press = QMessageBox::Ok;
    if (s.yes_no) {
      press = QMessageBox::No;
      if (!answers_.empty()) {
        press = answers_.front();
        answers_.erase(answers_.begin());
      }
    }
    QTest::mouseClick(box->button(press), Qt::LeftButton);
  }

  QWidget* W(std::string_view name) { return window_->control(name); }
  std::string Text(std::string_view name) { return window_->GetText(window_->FindControl(name)); }
  void Click(std::string_view name) { QTest::mouseClick(W(name), Qt::LeftButton); }

  // Clicks the search button and waits until `boxes` boxes have been answered
  // and the command has ended.
  void Search(size_t boxes) {
    const size_t before = shown_.size();
    Click("BUTTON_EXEC");
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return shown_.size() >= before + boxes && QApplication::activeModalWidget() == nullptr &&
             form_->pending() == 0 && !front_->scanning();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_.size(), before + boxes);
  }

  std::string Result(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += Sjis(l) + "\r\n";
    return out + "\r\n" + CompletionLine(static_cast<int>(lines.size())) + "\r\n";
  }

  GatedEnv env_;
  std::unique_ptr<QtWindow> window_;
  std::unique_ptr<MainForm> form_;
  std::unique_ptr<QtFrontEnd> front_;
  std::vector<Shown> shown_;
  std::vector<QMessageBox::StandardButton> answers_;
};

// A full list of long lines made of the word: when the box comes, the
// highlight covers the lines on screen and, of each, the part in view.
TEST_F(QtFrontEndTest, TheBoxComesWithTheHighlightOfWhatIsOnScreen) {
  std::string line = "1";
  for (int i = 0; i < 1499; ++i) line += Sjis("山");
  line += "1\r\n";  // 3000 bytes and the line end
  std::string data;
  for (int i = 0; i < 1000; ++i) data += line;
  env_.SetFile(DataFile(13), data);
  Start();
  Click("EDIT01");
  Type(*window_, U("山"));
  Click("CHECK13");
  Search(1);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, Sjis("検索完了"));
  EXPECT_EQ(shown_[0].list.size(), 1000 * line.size() + 2 + LimitLine().size() + 2);

  const auto* list = static_cast<QPlainTextEdit*>(W("ADDLIST"));
  const QFontMetricsF metrics(list->font());
  const int lines_in_view = static_cast<int>(list->viewport()->height() / metrics.height()) + 1;
  const int words_in_view =
      static_cast<int>(list->viewport()->width() / metrics.horizontalAdvance(U("山"))) + 1;
  EXPECT_GT(shown_[0].marks, 0);
  EXPECT_LE(shown_[0].marks, lines_in_view);  // one run a line
  EXPECT_GT(shown_[0].longest_mark, 0);
  EXPECT_LE(shown_[0].longest_mark, words_in_view + 2);  // and the word either side
}

TEST_F(QtFrontEndTest, StartWritesTheTextsAndPlacesTheWindow) {
  Start();
  EXPECT_EQ(window_->GetText(kWindowId), Sjis("電話帳検索「テソラ：ライセンス版」"));
  EXPECT_EQ(window_->windowTitle(), U("電話帳検索「テソラ：ライセンス版」"));
  EXPECT_EQ(Text("TEXT3"), Sjis("　") + kDataFolder + Sjis("年度　電 話 帳　"));
  EXPECT_EQ(Text("ADDLIST"),
            Sjis("ここに検索結果が表示されます・・・　検索限度は、最大1000件です"));
  EXPECT_EQ(window_->pos(), QPoint(100, 100));
  // The outer size is the defined one, frame included.
  EXPECT_EQ(window_->frameGeometry().size(), QSize(MainFormDefinition().w, MainFormDefinition().h));
  EXPECT_EQ(W("EDIT01")->font().pixelSize(), 14);
  EXPECT_EQ(W("TEXT3")->font().pixelSize(), 20);
  for (int i = 1; i <= kWordCount; ++i) EXPECT_EQ(Text("EDIT0" + std::to_string(i)), "");
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(env_.HasFile(kIni));  // nothing written before the close
}

TEST_F(QtFrontEndTest, SettingsAreRestoredAtStartAndSavedAtClose) {
  Words words;
  words[0] = Sjis("山田");
  words[4] = Sjis("港区");
  env_.SetFile(kIni, IniBytes(words, {13, 27}));
  Start();
  EXPECT_EQ(Text("EDIT01"), Sjis("山田"));
  EXPECT_EQ(Text("EDIT05"), Sjis("港区"));
  EXPECT_EQ(window_->GetCheck(window_->FindControl("CHECK13")), 1);
  EXPECT_EQ(window_->GetCheck(window_->FindControl("CHECK27")), 1);
  EXPECT_EQ(window_->GetCheck(window_->FindControl("CHECK01")), 0);

  // Typed but never searched for: saved all the same.
  Click("EDIT02");
  Type(*window_, U("花子"));
  Click("CHECK27");
  Click("CHECK48");
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(form_->ended());
  words[1] = Sjis("花子");
  EXPECT_EQ(env_.FileContents(kIni), IniBytes(words, {13, 48}));
}

TEST_F(QtFrontEndTest, RestoredWordsAreSavedBackByteForByte) {
  // Words whose bytes another spelling would replace on a round trip through
  // Unicode, or that are not Shift-JIS at all.
  Words words = {"\x87\x90\xED\x40",
                 "a\x85\x40"
                 "b",
                 Sjis("東京"),
                 "",
                 "\x82",
                 " x "};
  const std::string file = IniBytes(words, {1, 47});
  env_.SetFile(kIni, file);
  Start();
  for (int i = 1; i <= kWordCount; ++i) {
    EXPECT_EQ(Text("EDIT0" + std::to_string(i)), words[static_cast<size_t>(i - 1)]) << i;
  }
  window_->close();
  EXPECT_EQ(env_.FileContents(kIni), file);
}

TEST_F(QtFrontEndTest, SearchByClicksListsTheMatchesAndHighlightsThem) {
  Start();
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK13");
  Search(1);
  const std::string expected =
      Result({"東京都千代田区　山田太郎　03-1111-2222", "東京都新宿区　山田花子　03-5555-6666"});
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].title, Sjis("確認ボックス"));
  EXPECT_EQ(shown_[0].text, Sjis("検索完了"));
  EXPECT_EQ(shown_[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(shown_[0].list, expected);  // the list is filled before the box
  EXPECT_EQ(Text("ADDLIST"), expected);
  EXPECT_EQ(form_->search_word()[0], Sjis("山田"));

  auto* list = static_cast<QPlainTextEdit*>(W("ADDLIST"));
  ASSERT_EQ(list->extraSelections().size(), 2);
  for (const QTextEdit::ExtraSelection& s : list->extraSelections()) {
    EXPECT_EQ(s.cursor.selectedText(), U("山田"));
  }
  Click("BUTTON_CLS3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text("ADDLIST").empty(); }));
  EXPECT_TRUE(list->extraSelections().isEmpty());

  // The same search again gives the same list.
  Search(1);
  EXPECT_EQ(Text("ADDLIST"), expected);
}

TEST_F(QtFrontEndTest, RequestsWithoutWordsOrTicksAreRefused) {
  Start();
  const std::string start_text = Text("ADDLIST");
  Search(1);
  EXPECT_EQ(shown_.back().text, Sjis("検索ワードがありません"));
  EXPECT_EQ(shown_.back().icon, QMessageBox::Warning);
  Click("EDIT04");
  Type(*window_, U("山田"));
  Search(1);
  EXPECT_EQ(shown_.back().text, Sjis("都道府県を選択していません"));
  EXPECT_EQ(shown_.back().icon, QMessageBox::Warning);
  EXPECT_EQ(Text("ADDLIST"), start_text);
}

TEST_F(QtFrontEndTest, NationwideAsksFirstAndReadsEveryPrefecture) {
  for (int code = 1; code <= kPrefectureCount; ++code) {
    if (code != 13) env_.SetFile(DataFile(code), "");
  }
  env_.SetFile(DataFile(1), Sjis("北海道札幌市　山田一郎\r\n"));
  env_.SetFile(DataFile(47), Sjis("沖縄県那覇市　山田次郎\r\n"));
  Start();
  const std::string start_text = Text("ADDLIST");
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK48");
  Click("CHECK13");

  answers_ = {QMessageBox::No};
  Search(1);
  EXPECT_TRUE(shown_.back().yes_no);
  EXPECT_EQ(shown_.back().icon, QMessageBox::Information);
  EXPECT_EQ(shown_.back().text, Sjis("全国を選択しています、処理に数分～十数分掛かります。") +
                                    "\n" + Sjis("続行しますか？"));
  EXPECT_EQ(Text("ADDLIST"), start_text);

  answers_ = {QMessageBox::Yes};
  Search(2);
  EXPECT_EQ(shown_.back().text, Sjis("検索完了"));
  EXPECT_EQ(Text("ADDLIST"),
            Result({"北海道札幌市　山田一郎", "東京都千代田区　山田太郎　03-1111-2222",
                    "東京都新宿区　山田花子　03-5555-6666", "沖縄県那覇市　山田次郎"}));
}

TEST_F(QtFrontEndTest, MissingDataFileShowsTheFailureBoxAndKeepsTheList) {
  Start();
  const std::string start_text = Text("ADDLIST");
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK02");  // 青森: no data file
  Search(1);
  EXPECT_EQ(shown_.back().text, Sjis("データ異常（検索処理を終了します）"));
  EXPECT_EQ(shown_.back().icon, QMessageBox::Critical);
  EXPECT_EQ(Text("ADDLIST"), start_text);
  Click("CHECK02");
  Click("CHECK13");
  Search(1);
  EXPECT_EQ(shown_.back().text, Sjis("検索完了"));
}

// Runs `during` from a timer once the window shows the search's progress,
// which it does only for a search that has run for a while.
class DuringSearch {
 public:
  explicit DuringSearch(QtWindow* window, std::function<void()> during) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, window, during] {
      if (!window->progress_label()->isVisible()) return;
      timer_.stop();
      during();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

TEST_F(QtFrontEndTest, LongSearchPaintsShowsProgressAndTakesClicksAfterwards) {
  env_.Gate(DataFile(13));
  Start();
  const std::string start_text = Text("ADDLIST");
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK13");

  bool ran = false;
  DuringSearch during(window_.get(), [&] {
    ran = true;
    EXPECT_TRUE(front_->scanning());
    const QString progress = window_->progress_label()->text();
    EXPECT_TRUE(progress.contains(U("東京"))) << progress.toStdString();
    EXPECT_TRUE(progress.contains(U("0件"))) << progress.toStdString();
    EXPECT_TRUE(progress.contains(U("0/1"))) << progress.toStdString();
    // In the window's body font, the result area's.
    EXPECT_EQ(window_->progress_label()->font(), W("ADDLIST")->font());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Clicks and keys meanwhile wait for the search command to end.
    Click("BUTTON_CLS3");
    Click("BUTTON_CLS1");
    Click("EDIT02");
    Type(*window_, U("花"));
    EXPECT_EQ(form_->pending(), 0u);
    EXPECT_EQ(Text("ADDLIST"), start_text);
    EXPECT_EQ(Text("EDIT02"), "");
    EXPECT_EQ(testing::FocusName(*window_), "BUTTON_EXEC");  // the click gave no focus yet
    // A click that is no input (made by code) queues its event at once; the
    // run it asks for finds the search command still running and leaves the
    // held input alone.
    static_cast<QAbstractButton*>(W("CHECK47"))->click();
    EXPECT_EQ(form_->pending(), 1u);
    QTimer::singleShot(30, [&] {
      EXPECT_EQ(Text("EDIT02"), "");
      EXPECT_EQ(testing::FocusName(*window_), "BUTTON_EXEC");
      env_.Release();
    });
  });
  Search(1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(shown_.back().text, Sjis("検索完了"));
  // The box came up with the result, before the held clicks were handled...
  EXPECT_EQ(shown_.back().list, Result({"東京都千代田区　山田太郎　03-1111-2222",
                                        "東京都新宿区　山田花子　03-5555-6666"}));
  // ...which then cleared the list and the words, and typed into the box
  // clicked, in the order they came.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text("EDIT02") == Sjis("花"); }));
  EXPECT_EQ(Text("ADDLIST"), "");
  EXPECT_EQ(Text("EDIT01"), "");
  EXPECT_EQ(testing::FocusName(*window_), "EDIT02");
  EXPECT_FALSE(window_->progress_label()->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A close asked for during a search takes effect when the search command has
// ended, after the input held before it: the "CLR", the word typed and the
// search clicked then run first, and the file saved holds what they did. What
// came after the close request is never typed.
TEST_F(QtFrontEndTest, CloseDuringASearchTakesEffectAfterTheInputBeforeIt) {
  env_.Gate(DataFile(13));
  Start();
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK13");

  DuringSearch during(window_.get(), [&] {
    Click("BUTTON_CLS1");
    Click("EDIT02");
    Type(*window_, U("花"));
    Click("BUTTON_EXEC");
    EXPECT_FALSE(window_->close());  // put off
    EXPECT_TRUE(window_->isVisible());
    Click("EDIT03");
    Type(*window_, U("後"));
    EXPECT_EQ(Text("EDIT01"), Sjis("山田"));
    EXPECT_FALSE(env_.HasFile(kIni));
    env_.Release();
  });
  Click("BUTTON_EXEC");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }));
  EXPECT_TRUE(form_->ended());
  // The search clicked during the first one ran before the close, for 花.
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].text, Sjis("検索完了"));
  EXPECT_EQ(shown_[1].text, Sjis("検索完了"));
  EXPECT_EQ(shown_[1].list,
            Result({"東京都港区　佐藤花子　03-3333-4444", "東京都新宿区　山田花子　03-5555-6666"}));
  Words words;
  words[1] = Sjis("花");
  EXPECT_EQ(env_.FileContents(kIni), IniBytes(words, {13}));
}

// A close asked for while the window shows a box of its own, with no input
// held, closes as soon as the command has ended.
TEST_F(QtFrontEndTest, CloseDuringTheBoxOfASearchTakesEffectWhenItIsAnswered) {
  Start();
  Click("EDIT01");
  Type(*window_, U("山田"));
  Click("CHECK13");
  window_->SetMessageHook([this](QMessageBox* box) {
    EXPECT_FALSE(window_->close());  // put off
    Answer(box);
  });
  Click("BUTTON_EXEC");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }));
  ASSERT_EQ(shown_.size(), 1u);
  Words words;
  words[0] = Sjis("山田");
  EXPECT_EQ(env_.FileContents(kIni), IniBytes(words, {13}));
}

TEST_F(QtFrontEndTest, ABindingFailureAtStartIsFatal) {
  WindowDef def = MainFormDefinition();
  for (ControlDef& c : def.controls) {
    if (c.name == "EDIT06") c.name = "EDIT6";
  }
  window_ = std::make_unique<QtWindow>(def);
  form_ = std::make_unique<MainForm>(&env_, window_.get());
  front_ = std::make_unique<QtFrontEnd>(form_.get(), window_.get());
  window_->SetMessageHook([this](QMessageBox* box) { Answer(box); });
  window_->show();
  const Status s = front_->Start();
  EXPECT_EQ(s.reason(), Reason::kNotFound);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].title, Sjis("テソラ"));
  EXPECT_EQ(shown_[0].text, Sjis("予期しないエラーのため終了します。\nエラー番号 63：Edit06"));
  EXPECT_EQ(shown_[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(form_->ended());
  window_->close();
  EXPECT_FALSE(env_.HasFile(kIni));
}

}  // namespace
}  // namespace tesora
