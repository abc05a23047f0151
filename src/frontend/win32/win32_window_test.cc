// The Win32 window and front end inside one process, with real controls: the
// typing rules of the edit boxes, the control operations, and a search whose
// scan waits until the test lets it go (the window painting meanwhile, input
// held and replayed, a close put off). Needs a display: it runs under Wine in
// the window test's X server (tests/windows/window_test.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <tesora/config.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "frontend/win32/win32_front_end.h"
#include "frontend/win32/win32_text.h"
#include "frontend/win32/win32_window.h"
#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "window/main_form.h"

namespace tesora {
namespace {

std::wstring WindowText(HWND h) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Runs the thread's messages through the window's keyboard rules until
// `done`, for at most `ms`.
bool Pump(Win32Window* window, const std::function<bool()>& done, int ms = 5000) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!done()) {
    if (GetTickCount64() > until) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (window->PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void SetClipboardText(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
}

// --- the window's controls -------------------------------------------------------

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr)));
    window_.SetControlEventSink([this](ControlId, std::string_view) { ++events_; });
  }
  ControlId Id(std::string_view name) { return window_.FindControl(name); }
  HWND Hwnd(std::string_view name) { return window_.control_hwnd(Id(name)); }
  // Types one character into a box as the keyboard does.
  void Char(std::string_view name, wchar_t c) { SendMessageW(Hwnd(name), WM_CHAR, c, 1); }
  void Select(std::string_view name, int from, int to) {
    SendMessageW(Hwnd(name), EM_SETSEL, static_cast<WPARAM>(from), to);
  }

  Win32Window window_;
  int events_ = 0;
};

// A word box holds one line, whatever the text comes from; the result area
// takes line breaks as CR LF.
TEST_F(Win32WindowTest, AWordBoxNeverHoldsALineBreak) {
  const ControlId edit01 = Id("Edit01");
  const std::string osaka = Sjis("大阪");
  ASSERT_TRUE(window_.SetText(edit01, osaka + "\r\n" + Sjis("兵庫")).ok());
  EXPECT_EQ(window_.GetText(edit01), osaka) << "set by the program";

  SendMessageW(Hwnd("Edit02"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x\ny"));
  EXPECT_EQ(window_.GetText(Id("Edit02")), "x") << "WM_SETTEXT from outside";

  SendMessageW(Hwnd("Edit03"), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"p\rq"));
  EXPECT_EQ(window_.GetText(Id("Edit03")), "p") << "EM_REPLACESEL from outside";

  Char("Edit04", L'a');
  Char("Edit04", L'\r');
  Char("Edit04", L'\n');
  EXPECT_EQ(window_.GetText(Id("Edit04")), "a") << "Enter and Ctrl+Enter";

  SetClipboardText(L"大阪\r\n兵庫");
  SendMessageW(Hwnd("Edit05"), WM_PASTE, 0, 0);
  EXPECT_EQ(window_.GetText(Id("Edit05")), osaka) << "a paste";
  // A paste made only of what follows a line break takes the selection away.
  Select("Edit05", 0, -1);
  SetClipboardText(L"\r\nabc");
  Char("Edit05", 0x16);  // Ctrl+V
  EXPECT_EQ(window_.GetText(Id("Edit05")), "");

  SetClipboardText(L"a\nb\rc");
  SendMessageW(Hwnd("ADDLIST"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  SendMessageW(Hwnd("ADDLIST"), WM_PASTE, 0, 0);
  Char("ADDLIST", L'\r');
  EXPECT_EQ(window_.GetText(Id("ADDLIST")), "a\r\nb\r\nc\r\n") << "the list takes CR LF";
  EXPECT_EQ(events_, 0);
}

// What CP932 lacks is refused whole; the JIS-style forms an input method types
// are taken as CP932's own.
TEST_F(Win32WindowTest, TypingTakesWhatCp932Holds) {
  const struct {
    std::wstring typed;
    std::string held;    // after typing it character by character
    std::string pasted;  // after pasting it
  } cases[] = {
      {L"\x6771\x4eac", Sjis("東京"), Sjis("東京")},
      {L"\x301C", "\x81\x60", "\x81\x60"},  // WAVE DASH: CP932's ～
      {L"\x2212", "\x81\x7c", "\x81\x7c"},  // MINUS SIGN: CP932's －
      {L"\x00e9", "", ""},                  // é
      {L"\xD842\xDFB7", "", ""},            // U+20BB7, beyond U+FFFF
      {L"a\x00e9", "a", ""},                // a paste is refused whole, never cut
      {L"\xff71\x0020\x0009", "\xb1\x20\x09", "\xb1\x20\x09"},  // half-width kana, blank, tab
  };
  const ControlId edit = Id("Edit01");
  for (const auto& c : cases) {
    SCOPED_TRACE(SjisFromWideLossy(c.typed));
    ASSERT_TRUE(window_.SetText(edit, "").ok());
    for (wchar_t ch : c.typed) Char("Edit01", ch);
    EXPECT_EQ(window_.GetText(edit), c.held) << "typed";
    ASSERT_TRUE(window_.SetText(edit, "").ok());
    SetClipboardText(c.typed);
    SendMessageW(Hwnd("Edit01"), WM_PASTE, 0, 0);
    EXPECT_EQ(window_.GetText(edit), c.pasted) << "pasted";
  }
}

// The typing limit counts CP932 bytes; text the program sets is shown whole.
TEST_F(Win32WindowTest, TheTypingLimitCountsBytes) {
  const ControlId edit = Id("Edit01");
  ASSERT_TRUE(window_.SetText(edit, std::string(32765, 'a')).ok());
  Select("Edit01", 32765, 32765);
  Char("Edit01", L'\x6f22');  // 漢, two bytes: 32767
  Char("Edit01", L'b');       // the 32768th byte
  EXPECT_EQ(window_.GetText(edit), std::string(32765, 'a') + Sjis("漢"));
  // Replacing a selection counts what it takes away.
  Select("Edit01", 0, 1);
  Char("Edit01", L'c');
  EXPECT_EQ(window_.GetText(edit).substr(0, 2), "ca");

  const ControlId list = Id("ADDLIST");
  const std::string long_text(40000, 'x');
  ASSERT_TRUE(window_.SetText(list, long_text).ok());
  EXPECT_EQ(window_.GetText(list), long_text) << "shown whole";
  Select("ADDLIST", 0, 0);
  Char("ADDLIST", L'y');
  EXPECT_EQ(window_.GetText(list), long_text) << "nothing more is typed";
  Select("ADDLIST", 0, 39990);
  Char("ADDLIST", L'\b');  // taking away is always allowed
  EXPECT_EQ(window_.GetText(list), std::string(10, 'x'));
}

// Bytes that CP932 reads as another spelling (an NEC duplicate) or not at
// all come back as the program set them while the box is unchanged.
TEST_F(Win32WindowTest, ProgramTextComesBackAsSet) {
  const ControlId edit = Id("Edit01");
  const std::string odd =
      "\xed\x40"
      "a\x81";  // an NEC duplicate, a lone lead byte
  ASSERT_TRUE(window_.SetText(edit, odd).ok());
  EXPECT_EQ(window_.GetText(edit), odd);
  EXPECT_EQ(window_.GetText(Id("BUTTON_EXEC")), Sjis("検索実行"));
  ASSERT_TRUE(window_.SetText(kWindowId, Sjis("題")).ok());
  EXPECT_EQ(window_.GetText(kWindowId), Sjis("題"));
  EXPECT_EQ(WindowText(window_.hwnd()), L"\x984c");
}

TEST_F(Win32WindowTest, CheckStatesRaiseNoClick) {
  const ControlId check = Id("CHECK05");
  for (int state : {1, 2, 0}) {
    ASSERT_TRUE(window_.SetCheck(check, state).ok());
    EXPECT_EQ(window_.GetCheck(check), ReportedCheckState(state));
  }
  EXPECT_EQ(window_.SetCheck(check, 3).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(window_.SetCheck(Id("Edit01"), 1).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(events_, 0);
  SendMessageW(Hwnd("CHECK05"), BM_CLICK, 0, 0);
  EXPECT_EQ(window_.GetCheck(check), 1) << "a click toggles";
  EXPECT_EQ(events_, 1);
}

TEST_F(Win32WindowTest, FontHeightKeepsTheRestOfTheFont) {
  const ControlId header = Id("TEXT3");
  ASSERT_TRUE(window_.SetFontHeight(header, 20.5).ok());  // halves go to the even neighbour
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(reinterpret_cast<HFONT>(SendMessageW(Hwnd("TEXT3"), WM_GETFONT, 0, 0)),
                       sizeof lf, &lf),
            0);
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_TRUE(lf.lfUnderline);
  EXPECT_FALSE(lf.lfStrikeOut);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(std::string(lf.lfFaceName), Sjis("ＭＳ Ｐゴシック"));
  EXPECT_EQ(window_.SetFontHeight(header, 0.4).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(window_.SetFontHeight(kNoControl, 14).reason(), Reason::kInvalidArgument);
}

// --- the front end: a search that waits --------------------------------------------

std::string DataFile(int code) {
  char name[64];
  std::snprintf(name, sizeof name, "/app/%s/%02d.dat", kDataFolder, code);
  return FakePath(name);
}

// A FakeEnv whose opening of one file waits until the test lets it go.
class GatedEnv : public FakeEnv {
 public:
  void Gate(std::string path) { gated_ = std::move(path); }
  void Release() { release_.set_value(); }
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    if (path == gated_) opened_.wait();
    return FakeEnv::OpenRead(path, file);
  }

 private:
  std::string gated_;
  std::promise<void> release_;
  std::shared_future<void> opened_ = release_.get_future().share();
};

// Calls the test's script every 20 ms from whatever loop runs: the front
// end's, a search's, a message box's.
std::function<void()> g_tick;
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_tick) g_tick();
}

class Win32FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetCurrentFolder(FakePath("/app"));
    env_.AddFolder(FakePath("/app"));
    env_.AddFolder(FakePath(std::string("/app/") + kDataFolder));
    env_.SetFile(DataFile(13), Sjis("東京都千代田区　山田太郎　03-1111-2222\r\n"
                                    "東京都港区　佐藤花子　03-3333-4444\r\n"
                                    "東京都新宿区　山田花子　03-5555-6666\r\n"));
    ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr)));
    form_ = std::make_unique<MainForm>(&env_, &window_);
    front_ = std::make_unique<Win32FrontEnd>(form_.get(), &window_);
    window_.Show();
    ASSERT_TRUE(front_->Start().ok());
    ASSERT_TRUE(Pump(&window_, [&] { return window_.GetText(kWindowId) != "***"; }));
    ASSERT_TRUE(window_.SetText(Id("Edit01"), Sjis("山田")).ok());
    ASSERT_TRUE(window_.SetCheck(Id("CHECK13"), 1).ok());
    env_.Gate(DataFile(13));
  }
  void TearDown() override {
    g_tick = nullptr;
    KillTimer(nullptr, timer_);
  }
  ControlId Id(std::string_view name) { return window_.FindControl(name); }
  HWND Hwnd(std::string_view name) { return window_.control_hwnd(Id(name)); }
  // The message box the window owns, or nullptr.
  HWND Box() {
    for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h != nullptr;
         h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
      if (GetWindow(h, GW_OWNER) == window_.hwnd() && IsWindowVisible(h)) return h;
    }
    return nullptr;
  }
  void Click(HWND h) {
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  }
  // Clicks 検索実行 and runs the program until its window is gone, calling
  // `script` from every loop meanwhile; a script that has not finished after
  // 30 s lets the scan go and closes the window.
  void SearchAndRun(std::function<void()> script) {
    const ULONGLONG until = GetTickCount64() + 30000;
    g_tick = [this, script, until] {
      if (GetTickCount64() > until) {
        g_tick = nullptr;
        ADD_FAILURE() << "the script did not finish";
        if (!released_) env_.Release();
        released_ = true;
        if (HWND box = Box()) PostMessageW(box, WM_COMMAND, IDOK, 0);
        PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
        return;
      }
      script();
    };
    timer_ = SetTimer(nullptr, 0, 20, Tick);
    PostMessageW(Hwnd("BUTTON_EXEC"), BM_CLICK, 0, 0);
    EXPECT_EQ(front_->Run(), 0);
  }
  void Release() {
    released_ = true;
    env_.Release();
  }
  // The settings file, saved at the close.
  std::string Saved() { return env_.FileContents(FakePath("/app/tesora.ini")); }
  static std::string Ini(const std::string& edit01, const std::string& edit02) {
    std::string out = edit01 + "\r\n" + edit02 + "\r\n\r\n\r\n\r\n\r\n";
    for (int i = 1; i <= 48; ++i) out += i == 13 ? " 1 \r\n" : " 0 \r\n";
    return out + "\x1a";
  }

  GatedEnv env_;
  Win32Window window_;
  std::unique_ptr<MainForm> form_;
  std::unique_ptr<Win32FrontEnd> front_;
  UINT_PTR timer_ = 0;
  bool released_ = false;
};

// While the scan waits the window is serviced: the script runs from the
// search's loop, the progress line appears, and the user's clicks and keys
// wait. Afterwards they are replayed in order: the "CLR" clicked first clears
// the words before the click into Edit02 and the typed "z".
TEST_F(Win32FrontEndTest, ASearchPaintsAndReplaysHeldInputInOrder) {
  int step = 0;
  ULONGLONG scan_started = 0;
  std::string progress;
  std::string list_while_done;
  SearchAndRun([&] {
    switch (step) {
      case 0:
        if (!front_->scanning()) return;
        scan_started = GetTickCount64();
        Click(Hwnd("BUTTON_CLS1"));
        Click(Hwnd("Edit02"));
        PostMessageW(Hwnd("Edit02"), WM_CHAR, L'z', 1);
        step = 1;
        return;
      case 1: {
        if (GetTickCount64() - scan_started < kProgressDelayMs + 300) return;
        EXPECT_EQ(window_.GetText(Id("Edit01")), Sjis("山田")) << "the CLR click waits";
        EXPECT_EQ(window_.GetText(Id("Edit02")), "") << "the typing waits";
        HWND line = GetDlgItem(window_.hwnd(), Win32Window::kProgressId);
        EXPECT_TRUE(IsWindowVisible(line));
        progress = SjisFromWideLossy(WindowText(line));
        // In the window's body font, the result area's.
        EXPECT_EQ(SendMessageW(line, WM_GETFONT, 0, 0),
                  SendMessageW(Hwnd("ADDLIST"), WM_GETFONT, 0, 0));
        Release();
        step = 2;
        return;
      }
      case 2:
        if (HWND box = Box()) {
          list_while_done = window_.GetText(Id("ADDLIST"));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          step = 3;
        }
        return;
      case 3:
        if (front_->scanning() || Box() != nullptr) return;
        if (window_.GetText(Id("Edit02")) != "z") return;
        EXPECT_EQ(window_.GetText(Id("Edit01")), "");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_.hwnd(), Win32Window::kProgressId)));
        PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
        step = 4;
        return;
    }
  });
  EXPECT_EQ(step, 4);
  EXPECT_EQ(progress.substr(0, 8), Sjis("検索中：")) << progress;
  EXPECT_NE(progress.find("0/1"), std::string::npos) << progress;
  EXPECT_NE(list_while_done.find(Sjis("山田太郎")), std::string::npos) << "listed before the box";
  EXPECT_EQ(Saved(), Ini("", "z"));
}

// A close asked for during a search waits until the command has ended (its
// box included); then the window goes and saves, and the input held
// meanwhile is dropped with it.
TEST_F(Win32FrontEndTest, ACloseDuringASearchWaitsForTheCommand) {
  int step = 0;
  int ticks = 0;
  bool box_seen = false;
  SearchAndRun([&] {
    switch (step) {
      case 0:
        if (!front_->scanning()) return;
        Click(Hwnd("BUTTON_CLS1"));
        PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
        step = 1;
        return;
      case 1:
        if (++ticks < 10) return;
        EXPECT_TRUE(IsWindowVisible(window_.hwnd())) << "the close waits";
        Release();
        step = 2;
        return;
      case 2:
        if (HWND box = Box()) {
          box_seen = true;
          EXPECT_TRUE(IsWindow(window_.hwnd()));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          step = 3;
        }
        return;
    }
  });
  EXPECT_TRUE(box_seen);
  EXPECT_EQ(window_.hwnd(), nullptr) << "the window has gone";
  EXPECT_EQ(Saved(), Ini(Sjis("山田"), "")) << "saved as it was; the held CLR never ran";
}

}  // namespace
}  // namespace tesora
