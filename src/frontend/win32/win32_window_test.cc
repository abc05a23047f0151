// The Win32 window and front end inside one process, with real controls: the
// typing rules of the edit boxes, the control operations, and a search whose
// scan waits until the test lets it go (the window painting meanwhile, input
// held and replayed, a close put off). Needs a display: it runs under Wine in
// the window test's X server (tests/windows/window_test.sh).
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <tesora/config.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/win32/win32_front_end.h"
#include "frontend/win32/win32_text.h"
#include "frontend/win32/win32_window.h"
#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "search/result_text.h"
#include "window/main_form.h"
#include "window/word_marks.h"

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

// Text another program puts into a box (WM_SETTEXT, as the system's
// accessibility does for a screen reader, or EM_REPLACESEL), sent from
// another thread as from another process, meets the rule of typed text: a
// character CP932 lacks is refused whole and the box keeps its text, never
// turned into a '?' that a search and the settings file would then take.
TEST_F(Win32WindowTest, TextFromAnotherProgramMeetsTheTypingRule) {
  const struct {
    std::wstring text;
    std::string word;  // what a word box then holds, from 東京
    std::string list;  // what the result area holds
  } cases[] = {
      {L"\x96ea\x2603", Sjis("東京"), Sjis("東京")},  // 雪☃
      {L"\xD842\xDFB7", Sjis("東京"), Sjis("東京")},  // U+20BB7, beyond U+FFFF
      {L"\x00a5"
       L"100",
       Sjis("東京"), Sjis("東京")},  // ¥, which CP932 lacks
      {L"\x5927\x962a\r\n\x5175", Sjis("大阪"), Sjis("大阪") + "\r\n" + Sjis("兵")},
  };
  for (const char* name : {"Edit01", "ADDLIST"}) {
    const ControlId id = Id(name);
    const HWND h = Hwnd(name);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + SjisFromWideLossy(c.text));
      const std::string& held = id == Id("ADDLIST") ? c.list : c.word;
      for (UINT message : {WM_SETTEXT, EM_REPLACESEL}) {
        ASSERT_TRUE(window_.SetText(id, Sjis("東京")).ok());
        if (message == EM_REPLACESEL) Select(name, 0, -1);
        std::future<LRESULT> sent = std::async(std::launch::async, [&] {
          const WPARAM w = message == EM_REPLACESEL ? TRUE : 0;
          return SendMessageW(h, message, w, reinterpret_cast<LPARAM>(c.text.c_str()));
        });
        ASSERT_TRUE(Pump(&window_, [&] {
          return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        const LRESULT result = sent.get();
        EXPECT_EQ(window_.GetText(id), held) << message;
        if (message == WM_SETTEXT) {
          EXPECT_EQ(result, held == Sjis("東京") ? FALSE : TRUE);
        }
      }
    }
  }
  EXPECT_EQ(events_, 0);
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

// The pixels of `rect` of a window that show the mark colour.
int MarkPixels(HWND h, const RECT& rect) {
  HDC dc = GetDC(h);
  int marked = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      if (GetPixel(dc, x, y) == RGB(kMarkColor.r, kMarkColor.g, kMarkColor.b)) ++marked;
    }
  }
  ReleaseDC(h, dc);
  return marked;
}

// The result area marks the words of the search in the lines it listed, on
// the mark colour over the standard control, and no longer once its text
// changes; the selection shows as the control draws it.
TEST_F(Win32WindowTest, TheResultAreaMarksTheWordsOfTheListedLines) {
  window_.Show();
  const ControlId list = Id("ADDLIST");
  const HWND h = Hwnd("ADDLIST");
  ASSERT_TRUE(window_
                  .SetText(list, Sjis("東京都山田　山田太郎") + "\r\n" + Sjis("佐藤花子") +
                                     "\r\n\r\n" + Sjis("***** 検索完了（ 2件）") + "\r\n")
                  .ok());
  const std::vector<std::string> words = {Sjis("山田"), "", Sjis("件"), "", "", ""};
  window_.MarkWords(list, words, 2);
  UpdateWindow(h);
  const auto& marks = window_.drawn_marks();
  ASSERT_EQ(marks.size(), 2u) << "山田 twice; the summary's 件 is not marked";
  EXPECT_EQ(marks[0].line, 0);
  EXPECT_EQ(marks[0].start, 3u);
  EXPECT_EQ(marks[0].end, 5u);
  EXPECT_EQ(marks[1].start, 6u);
  EXPECT_EQ(marks[1].end, 8u);
  const RECT first = marks[0].rect;
  const RECT second = marks[1].rect;
  EXPECT_GT(first.right, first.left);
  EXPECT_LT(first.right, second.left) << "the blank between them is not marked";
  const LONG area = (first.right - first.left) * (first.bottom - first.top);
  EXPECT_GT(MarkPixels(h, first), area / 2) << "the background of 山田 shows the mark colour";
  const RECT blank{first.right, first.top, second.left, first.bottom};
  EXPECT_EQ(MarkPixels(h, blank), 0);
  const int line_height = first.bottom - first.top;
  const RECT summary{0, first.top + 3 * line_height, 600, first.top + 4 * line_height};
  EXPECT_EQ(MarkPixels(h, summary), 0);

  // The selection over the first 山 shows as the control draws it.
  Select("ADDLIST", 3, 4);
  UpdateWindow(h);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].start, 4u);

  // Any change of the text drops the marks.
  Select("ADDLIST", 0, 0);
  Char("ADDLIST", L'x');
  UpdateWindow(h);
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(MarkPixels(h, second), 0);
  EXPECT_EQ(events_, 0);
}

// A full list of long lines made of the word: a paint marks the lines on
// screen and, of each, the part in view, and the marks follow the view down
// and sideways.
TEST_F(Win32WindowTest, TheMarksCostWhatIsOnScreen) {
  window_.Show();
  const ControlId list = Id("ADDLIST");
  const HWND h = Hwnd("ADDLIST");
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    for (int j = 0; j < 1500; ++j) text += Sjis("山");
    text += "\r\n";
  }
  ASSERT_TRUE(window_.SetText(list, text).ok());
  window_.MarkWords(list, std::vector<std::string>{Sjis("山")}, 1000);
  RECT format{};
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const auto check = [&](int64_t first_line, size_t first_character) {
    UpdateWindow(h);
    const auto& marks = window_.drawn_marks();
    ASSERT_FALSE(marks.empty());
    const int line_height = marks[0].rect.bottom - marks[0].rect.top;
    const size_t on_screen =
        static_cast<size_t>((format.bottom - format.top + line_height - 1) / line_height);
    EXPECT_EQ(marks.size(), on_screen) << "one mark per line on screen";
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].line, first_line + static_cast<int64_t>(i));
      EXPECT_LE(marks[i].start, first_character);
      EXPECT_GE(marks[i].start + 2, first_character);
      // The characters in view, and one partly shown at each edge.
      EXPECT_LE(marks[i].end - marks[i].start,
                static_cast<size_t>(format.right - format.left) / 8 + 3);
      EXPECT_LE(marks[i].rect.left, format.left);
      EXPECT_GE(marks[i].rect.right, format.right);
    }
  };
  check(0, 0);
  SendMessageW(h, EM_LINESCROLL, 0, 500);
  check(500, 0);
  SendMessageW(h, EM_LINESCROLL, 300, 0);
  // EM_CHARFROMPOS gives the low 16 bits of the index in the whole text.
  const auto line_start = static_cast<size_t>(SendMessageW(h, EM_LINEINDEX, 500, 0));
  const size_t low =
      LOWORD(SendMessageW(h, EM_CHARFROMPOS, 0, MAKELPARAM(format.left, format.top + 2)));
  const size_t left = (low - line_start) & 0xFFFF;
  EXPECT_GE(left, 100u) << "scrolled sideways";
  check(500, left);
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

// What a screen reader reads of each control through the system's
// accessibility objects (MSAA, which UI Automation's proxies read too): its
// role, and the table's name and description. Wine takes no annotations
// (IAccPropServices answers E_NOTIMPL): there the names a control has by its
// caption are checked, and the 7 that the table gives (the word boxes, the
// result area) and the descriptions are counted as unchecked.
TEST_F(Win32WindowTest, ScreenReadersGetTheTablesNames) {
  const bool annotated = window_.screen_reader_names() == S_OK;
  if (!annotated) {
    EXPECT_EQ(window_.screen_reader_names(), E_NOTIMPL) << "only Wine's answer";
  }
  int checked = 0;
  int unchecked = 0;
  for (size_t i = 0; i < window_.definition().controls.size(); ++i) {
    const ControlDef& c = window_.definition().controls[i];
    SCOPED_TRACE(c.name);
    IAccessible* accessible = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(window_.control_hwnd(static_cast<ControlId>(i)),
                                         static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                         reinterpret_cast<void**>(&accessible)),
              S_OK);
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role;
    VariantInit(&role);
    ASSERT_EQ(accessible->get_accRole(self, &role), S_OK);
    long want_role = ROLE_SYSTEM_STATICTEXT;
    if (c.kind == ControlKind::kPushButton) want_role = ROLE_SYSTEM_PUSHBUTTON;
    if (c.kind == ControlKind::kCheckBox) want_role = ROLE_SYSTEM_CHECKBUTTON;
    if (c.kind == ControlKind::kEdit || c.kind == ControlKind::kMultiLineEdit) {
      want_role = ROLE_SYSTEM_TEXT;
    }
    // Wine's objects give an edit box its role and other controls the
    // generic one of a window's client area.
    if (annotated || want_role == ROLE_SYSTEM_TEXT) {
      EXPECT_EQ(role.lVal, want_role);
    } else {
      EXPECT_TRUE(role.lVal == want_role || role.lVal == ROLE_SYSTEM_CLIENT) << role.lVal;
    }
    const auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
      BSTR got = nullptr;
      (accessible->*get)(self, &got);
      std::wstring out = got != nullptr ? std::wstring(got, SysStringLen(got)) : L"";
      SysFreeString(got);
      return out;
    };
    const std::string& name = c.accessible_name.empty() ? c.text : c.accessible_name;
    if (annotated || c.accessible_name.empty()) {
      EXPECT_EQ(SjisFromWideLossy(text(&IAccessible::get_accName)), name);
      ++checked;
    } else {
      ++unchecked;
    }
    if (annotated) {
      EXPECT_EQ(SjisFromWideLossy(text(&IAccessible::get_accDescription)),
                c.accessible_description);
    }
    accessible->Release();
  }
  EXPECT_EQ(checked + unchecked, 62);
  std::printf("screen reader names: %d checked, %d not taken by this system\n", checked, unchecked);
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
  size_t marks_while_done = 0;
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
          marks_while_done = window_.drawn_marks().size();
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
  EXPECT_EQ(marks_while_done, 2u) << "山田 marked in the two lines listed";
  EXPECT_EQ(Saved(), Ini("", "z"));
}

// A close asked for during a search waits until the command has ended (its
// box included); then the input held before it reaches the window, the
// "CLR" clicked first and the search clicked last, and the window goes and
// saves what they did. What came after the close request is never typed.
TEST_F(Win32FrontEndTest, ACloseDuringASearchComesAfterTheInputBeforeIt) {
  int step = 0;
  int ticks = 0;
  int boxes = 0;
  HWND answered = nullptr;
  std::string second_list;
  SearchAndRun([&] {
    switch (step) {
      case 0:
        if (!front_->scanning()) return;
        Click(Hwnd("BUTTON_CLS1"));
        Click(Hwnd("Edit02"));
        PostMessageW(Hwnd("Edit02"), WM_CHAR, L'z', 1);
        Click(Hwnd("BUTTON_EXEC"));
        PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
        PostMessageW(Hwnd("Edit02"), WM_CHAR, L'y', 1);
        step = 1;
        return;
      case 1:
        if (++ticks < 10) return;
        EXPECT_TRUE(IsWindowVisible(window_.hwnd())) << "the close waits";
        EXPECT_EQ(window_.GetText(Id("Edit01")), Sjis("山田")) << "the CLR click waits";
        Release();
        step = 2;
        return;
      case 2:
      case 3:
        // The first search's box, then the box of the search clicked.
        if (HWND box = Box(); box != nullptr && box != answered) {
          answered = box;
          ++boxes;
          EXPECT_TRUE(IsWindow(window_.hwnd()));
          if (step == 3) second_list = window_.GetText(Id("ADDLIST"));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          ++step;
        }
        return;
    }
  });
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(second_list, "\r\n" + CompletionLine(0) + "\r\n") << "the search for z";
  EXPECT_EQ(window_.hwnd(), nullptr) << "the window has gone";
  EXPECT_EQ(Saved(), Ini("", "z")) << "the CLR and the z before the close; no y";
}

}  // namespace
}  // namespace tesora
