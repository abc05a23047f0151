// tesora_window_driver.exe: the window test of tesora.exe. It finds the
// running window and inspects and drives it from outside, through the Win32
// API, as a user and assistive tools reach it; no program links it.
//
//   tesora.exe &                     # started in FOLDER, with FOLDER\tesora.ini
//   tesora_window_driver.exe PROBE.dll LIST.txt FOLDER
//
// PROBE.dll is tesora_window_probe.dll (window_probe.cc), LIST.txt the result
// text that the search below must put in the list (the command-line search's
// --raw output for the same words), FOLDER the folder tesora.exe started in.
// The settings file it found there is the one this program writes first
// (kStartIni), so: start this program first with --write-ini FOLDER, then
// tesora.exe, then this program.
//
// What it checks, in order:
//   1. the window: class, title, frame styles, outer place and size;
//   2. the 62 controls against the window table: class, Z order (= creation
//      order), style bits, position and size, text as code page 932 bytes,
//      check states and typing limits; through the probe, every font, the
//      colours, each word box's own input context open in full-width
//      hiragana, and the system menu's separator and コピー(&Y);
//   3. a search by clicks: the nationwide box ticked, a word completed by
//      typing, 検索実行 clicked, the confirmation answered Yes by a click, the
//      list compared with LIST.txt while 検索完了 is shown, then OK;
//   4. the system menu's コピー (WM_SYSCOMMAND): a white bitmap of the client
//      area on the clipboard;
//   5. keys and typing: Tab, Shift+Tab, a held Tab, Ctrl+Tab, Enter on a
//      check box; an input method's wave dash taken as CP932's; a character
//      CP932 lacks refused; a paste with a line break cut; text set from
//      outside cut at its line break; the typing limit in bytes;
//   6. closing by the system menu, then the saved tesora.ini byte for byte.
// Prints each failure and a summary; the exit code is 0 only when all passed.
#include <windows.h>

#include <imm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "window/window_def.h"
#include "window/word_marks.h"
#include "window_probe.h"

namespace tesora {
namespace {

constexpr int kFirstControlId = 1000;
constexpr UINT kCopyCommand = 0x0010;
constexpr int kControlCount = 62;

// --- checks ---------------------------------------------------------------------

int g_checks = 0;
int g_failures = 0;

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

bool Check(bool ok, const std::string& what) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  }
  return ok;
}

template <class T>
bool CheckEq(const T& got, const T& want, const std::string& what) {
  std::ostringstream s;
  s << what << ": got " << got << ", want " << want;
  return Check(got == want, s.str());
}

bool CheckBytes(std::string_view got, std::string_view want, const std::string& what) {
  if (got == want) return Check(true, what);
  std::string shown_got = Hex(got.substr(0, 200));
  std::string shown_want = Hex(want.substr(0, 200));
  return Check(false, what + ": got " + std::to_string(got.size()) + " bytes " + shown_got +
                          ", want " + std::to_string(want.size()) + " bytes " + shown_want);
}

// Waits up to `ms` for `done`, looking every 20 ms.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// A 32-bit picture of `width` x `height` pixels, its top row first.
BITMAPINFO TopDown32(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The pixels of a window's client area, as the screen shows it, that have
// the result list's mark colour.
int MarkPixels(HWND h) {
  RECT rc;
  if (!GetClientRect(h, &rc) || rc.right <= 0 || rc.bottom <= 0) return 0;
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  const BITMAPINFO info = TopDown32(rc.right, rc.bottom);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  int marked = 0;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, rc.right, rc.bottom, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    const auto* pixel = static_cast<const DWORD*>(bits);
    const DWORD mark = (DWORD{kMarkColor.r} << 16) | (DWORD{kMarkColor.g} << 8) | kMarkColor.b;
    for (LONG i = 0; i < rc.right * rc.bottom; ++i) {
      if ((pixel[i] & 0xFFFFFF) == mark) ++marked;
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return marked;
}

// --- texts ------------------------------------------------------------------------

using probe::Cp932;

// The text of a window of another process (WM_GETTEXT is carried across),
// as code page 932 bytes.
std::string TextOf(HWND h) {
  const auto length = static_cast<size_t>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto got = static_cast<size_t>(
      SendMessageW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(std::min(got, length));
  return Cp932(text);
}

std::string ClassOf(HWND h) {
  char name[64] = {};
  GetClassNameA(h, name, sizeof name);
  return name;
}

bool ReadFile(const std::wstring& path, std::string* bytes) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  bytes->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  std::fclose(f);
  return true;
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A settings file as the program writes it: six word lines, 48 check lines,
// CR LF after each, one 0x1A at the end.
std::string SettingsFile(const std::vector<std::string>& words, const std::map<int, int>& ticks) {
  std::string out;
  for (int i = 0; i < 6; ++i) out += (i < static_cast<int>(words.size()) ? words[i] : "") + "\r\n";
  for (int box = 1; box <= 48; ++box) {
    const auto it = ticks.find(box);
    out += " " + std::to_string(it == ticks.end() ? 0 : it->second) + " \r\n";
  }
  return out + "\x1a";
}

// The scenario's words, Shift-JIS.
const std::string kOu = "\xea\x5f";                       // 鸚
const std::string kOuMu = "\xea\x5f\x96\xb7";             // 鸚鵡, the planted word
const std::string kOsaka = "\x91\xe5\x8d\xe3";            // 大阪
const std::string kWaveDash = "\x81\x60";                 // ～ (CP932's 8160)
const std::string kLong = std::string(32766, 'a') + "x";  // the limit, 32767 bytes
// At start: Edit01 holds half the word, 東京 ticked, 大阪 in the third state
// that only an edited file holds.
std::string StartIni() {
  return SettingsFile({kOu, "", "", "", "", ""}, {{13, 1}, {27, 2}});
}
// At the end: what the scenario typed, ticked and clicked.
std::string EndIni() {
  return SettingsFile({kOuMu, "abc", kLong, kOsaka, kWaveDash, "\t"},
                      {{1, 1}, {13, 1}, {27, 1}, {48, 1}});
}

// --- the probe --------------------------------------------------------------------

std::string g_report;

LRESULT CALLBACK ReplyProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    g_report.assign(static_cast<const char*>(data->lpData), data->cbData);
    return TRUE;
  }
  return DefWindowProcW(h, msg, w, l);
}

// The probe's report, split into lines of words.
std::vector<std::vector<std::string>> Probe(HWND window, const std::wstring& dll_path) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ReplyProc;
  wc.lpszClassName = L"TesoraProbeReply";
  RegisterClassW(&wc);
  HWND reply = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
  HMODULE dll = LoadLibraryW(dll_path.c_str());
  auto hook = dll != nullptr ? reinterpret_cast<HOOKPROC>(
                                   reinterpret_cast<void*>(GetProcAddress(dll, probe::kHookName)))
                             : nullptr;
  std::vector<std::vector<std::string>> lines;
  if (!Check(reply != nullptr && hook != nullptr, "the probe loads")) return lines;
  HHOOK hh =
      SetWindowsHookExW(WH_CALLWNDPROC, hook, dll, GetWindowThreadProcessId(window, nullptr));
  if (!Check(hh != nullptr, "the probe's hook is installed")) return lines;
  g_report.clear();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, RegisterWindowMessageW(probe::kMessageName),
                      reinterpret_cast<WPARAM>(reply), 0, SMTO_NORMAL, 10000, &result);
  UnhookWindowsHookEx(hh);
  DestroyWindow(reply);
  Check(!g_report.empty(), "the probe answers");
  std::istringstream in(g_report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

// --- input --------------------------------------------------------------------------

void SendKey(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {}) {
  for (WORD m : modifiers) SendKey(m, false);
  SendKey(vk, false);
  SendKey(vk, true);
  for (WORD m : modifiers) SendKey(m, true);
}

// Types text as an input method or the on-screen keyboard does: characters,
// not keys (a surrogate pair as its two halves).
void TypeText(std::wstring_view text) {
  for (wchar_t c : text) {
    INPUT in[2] = {};
    for (INPUT& i : in) {
      i.type = INPUT_KEYBOARD;
      i.ki.wScan = c;
      i.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
  }
}

void ClickAt(HWND h) {
  RECT rc;
  GetWindowRect(h, &rc);
  SetCursorPos((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof in[0]);
}

// Clicks button `id` of message box `box` and waits for the box to close.
// A click that comes while the box is still being activated can be lost
// under Wine (seen once in some tens of runs: the box stayed up and every
// later check failed), so the click waits for the box to be the active
// window and is made again, up to three times, while the box stays. The
// wait before another click is long enough for the box to have closed on
// the first: a click after it closed would land on the window beneath.
bool ClickBoxButton(HWND box, int id) {
  WaitFor([&] { return GetForegroundWindow() == box; }, 2000);
  for (int attempt = 0; attempt < 3; ++attempt) {
    HWND button = GetDlgItem(box, id);
    if (button == nullptr || !IsWindowVisible(box)) return !IsWindow(box) || !IsWindowVisible(box);
    ClickAt(button);
    if (WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 3000)) return true;
  }
  return false;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

// A message box owned by the window, once it is there.
HWND MessageBoxOf(HWND window, int ms = 20000) {
  HWND box = nullptr;
  WaitFor(
      [&] {
        for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h != nullptr;
             h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
          if (GetWindow(h, GW_OWNER) == window && IsWindowVisible(h)) {
            box = h;
            return true;
          }
        }
        return false;
      },
      ms);
  return box;
}

std::wstring g_probe_dll;
std::vector<std::vector<std::string>> Probe(HWND window, const std::wstring& dll_path);

// The system icon the window's message box shows, as the probe names it.
std::string BoxIcon(HWND window) {
  for (const auto& line : Probe(window, g_probe_dll)) {
    if (line.size() == 2 && line[0] == "boxicon") return line[1];
  }
  return "(no box)";
}

// Checks a message box: owned by the window, its title, text, buttons, icon.
void CheckBox(HWND window, HWND box, std::string_view text, bool yes_no, const std::string& icon,
              const std::string& what) {
  if (!Check(box != nullptr, what + ": the box is shown, owned by the window")) return;
  CheckBytes(TextOf(box), "\x8a\x6d\x94\x46\x83\x7b\x83\x62\x83\x4e\x83\x58",
             what + ": title 確認ボックス");
  CheckBytes(TextOf(GetDlgItem(box, 0xFFFF)), text, what + ": text");
  Check((GetDlgItem(box, IDYES) != nullptr) == yes_no, what + ": a Yes button");
  Check((GetDlgItem(box, IDNO) != nullptr) == yes_no, what + ": a No button");
  Check((GetDlgItem(box, IDOK) != nullptr) == !yes_no, what + ": an OK button");
  CheckEq(BoxIcon(window), icon, what + ": icon");
}

// --- 1, 2: the window and its controls ---------------------------------------------------

struct Expected {
  std::string window_class;
  DWORD must = 0;   // style bits that must be set
  DWORD mask = 0;   // style bits compared ...
  DWORD value = 0;  // ... with these values
};

// The Win32 form of a control of the table.
Expected ExpectedStyle(const ControlDef& c) {
  Expected e;
  e.must = WS_CHILD | WS_VISIBLE;
  e.mask = WS_TABSTOP | WS_BORDER | WS_DISABLED;
  e.value = (c.tab_stop ? WS_TABSTOP : 0) | (c.border ? WS_BORDER : 0);
  auto bit = [&e](DWORD b, bool on) {
    e.mask |= b;
    if (on) e.value |= b;
  };
  switch (c.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
      e.window_class = "Button";
      e.mask |= BS_TYPEMASK;
      e.value |= c.kind == ControlKind::kPushButton ? BS_PUSHBUTTON : BS_AUTOCHECKBOX;
      break;
    case ControlKind::kEdit:
    case ControlKind::kMultiLineEdit: {
      const bool multi = c.kind == ControlKind::kMultiLineEdit;
      e.window_class = "Edit";
      // An edit box takes WS_BORDER off its style and draws the thin border
      // itself (CheckThinBorder).
      e.mask &= ~static_cast<DWORD>(WS_BORDER);
      e.value &= ~static_cast<DWORD>(WS_BORDER);
      bit(ES_MULTILINE, multi);
      // No word wrap in the list: it scrolls sideways instead.
      bit(ES_AUTOHSCROLL, multi ? !c.word_wrap : c.auto_hscroll);
      bit(ES_AUTOVSCROLL, multi && c.auto_vscroll);
      bit(ES_NOHIDESEL, !c.hide_selection);
      bit(ES_READONLY, c.read_only);
      bit(ES_WANTRETURN, multi);
      bit(WS_VSCROLL, c.vertical_scroll_bar);
      bit(WS_HSCROLL, c.horizontal_scroll_bar);
      break;
    }
    case ControlKind::kLabel:
      e.window_class = "Static";
      e.mask |= SS_TYPEMASK;
      e.value |= c.alignment == Alignment::kCenter ? SS_CENTER : SS_LEFTNOWORDWRAP;
      break;
  }
  return e;
}

// The text a control holds after start-up with kStartIni.
std::string StartText(const ControlDef& c) {
  if (c.name == "TEXT3") {  // 　2026年度　電 話 帳　
    return std::string("\x81\x40") + "2026" +
           "\x94\x4e\x93\x78\x81\x40\x93\x64\x20\x98\x62\x20\x92\xa0\x81\x40";
  }
  if (c.name == "ADDLIST") {  // ここに検索結果が表示されます・・・　検索限度は、最大1000件です
    return "\x82\xb1\x82\xb1\x82\xc9\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca\x82\xaa\x95\x5c\x8e\xa6\x82"
           "\xb3\x82\xea\x82\xdc\x82\xb7\x81\x45\x81\x45\x81\x45\x81\x40\x8c\x9f\x8d\xf5\x8c\xc0"
           "\x93\x78\x82\xcd\x81\x41\x8d\xc5\x91\xe5"
           "1000"
           "\x8c\x8f\x82\xc5\x82\xb7";
  }
  if (c.name == "EDIT01") return kOu;
  return c.text;
}

// A thin border: a dark line of one pixel at the control's edges, no 3D edge.
void CheckThinBorder(HWND h, const std::string& name) {
  Check(!(GetWindowLongW(h, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)),
        name + ": no sunken edge");
  RECT rc;
  GetWindowRect(h, &rc);
  HDC screen = GetDC(nullptr);
  const int y = (rc.top + rc.bottom) / 2;
  const COLORREF edge = GetPixel(screen, rc.left, y);
  const COLORREF inside = GetPixel(screen, rc.left + 1, y);
  const COLORREF top = GetPixel(screen, (rc.left + rc.right) / 2, rc.top);
  ReleaseDC(nullptr, screen);
  auto dark = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160; };
  Check(dark(edge) && dark(top) && inside == RGB(255, 255, 255),
        name + ": a thin border of one pixel");
}

void CheckWindow(HWND window) {
  const WindowDef& def = MainFormDefinition();
  // 電話帳検索「テソラ：ライセンス版」
  CheckBytes(TextOf(window),
             "\x93\x64\x98\x62\x92\xa0\x8c\x9f\x8d\xf5\x81\x75\x83\x65\x83\x5c\x83\x89\x81\x46"
             "\x83\x89\x83\x43\x83\x5a\x83\x93\x83\x58\x94\xc5\x81\x76",
             "the title");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  Check((style & WS_CAPTION) == WS_CAPTION, "a title bar");
  Check(style & WS_SYSMENU, "a system menu");
  Check(style & WS_THICKFRAME, "a sizing border");
  Check(style & WS_MINIMIZEBOX, "a minimize box");
  Check(!(style & WS_MAXIMIZEBOX), "no maximize box");
  Check(!(style & (WS_CHILD | WS_POPUP)), "a top-level window");
  Check(IsWindowVisible(window) && !IsIconic(window) && !IsZoomed(window), "shown normal");
  RECT rc;
  GetWindowRect(window, &rc);
  CheckEq<long>(rc.left, 100, "outer left");
  CheckEq<long>(rc.top, 100, "outer top");
  CheckEq<long>(rc.right - rc.left, def.w, "outer width");
  CheckEq<long>(rc.bottom - rc.top, def.h, "outer height");
}

void CheckControls(HWND window, const std::wstring& probe_dll) {
  const WindowDef& def = MainFormDefinition();
  CheckEq<size_t>(def.controls.size(), kControlCount, "controls in the table");
  // Z order is creation order: the 62 controls, then the progress line.
  HWND child = GetWindow(window, GW_CHILD);
  for (size_t i = 0; i < def.controls.size(); ++i) {
    const ControlDef& c = def.controls[i];
    const std::string name = c.name;
    HWND h = GetDlgItem(window, kFirstControlId + static_cast<int>(i));
    if (!Check(h != nullptr, name + ": exists")) continue;
    Check(h == child, name + ": in creation order");
    child = h != nullptr ? GetWindow(h, GW_HWNDNEXT) : nullptr;
    const Expected e = ExpectedStyle(c);
    CheckEq(ClassOf(h), e.window_class, name + ": class");
    const auto style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    Check((style & e.must) == e.must, name + ": a visible child");
    char bits[96];
    std::snprintf(bits, sizeof bits, ": style %08lX, want %08lX under mask %08lX", style & e.mask,
                  e.value, e.mask);
    Check((style & e.mask) == e.value, name + bits);
    RECT rc;
    GetWindowRect(h, &rc);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rc), 2);
    char where[96];
    std::snprintf(where, sizeof where, ": at %ld,%ld %ldx%ld, want %d,%d %dx%d", rc.left, rc.top,
                  rc.right - rc.left, rc.bottom - rc.top, c.x, c.y, c.w, c.h);
    Check(rc.left == c.x && rc.top == c.y && rc.right - rc.left == c.w && rc.bottom - rc.top == c.h,
          name + where);
    CheckBytes(TextOf(h), StartText(c), name + ": text");
    if (c.kind == ControlKind::kCheckBox) {
      const bool ticked = name == "CHECK13" || name == "CHECK27";  // 2 shows as a tick
      CheckEq<LRESULT>(SendMessageW(h, BM_GETCHECK, 0, 0), ticked ? BST_CHECKED : BST_UNCHECKED,
                       name + ": check state");
    }
    if (c.kind == ControlKind::kEdit || c.kind == ControlKind::kMultiLineEdit) {
      CheckEq<LRESULT>(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), c.text_limit,
                       name + ": typing limit");
      if (c.border) CheckThinBorder(h, name);
    }
  }
  Check(child != nullptr && GetDlgCtrlID(child) == 999 && !IsWindowVisible(child),
        "then only the hidden progress line");

  // What only the process itself can read.
  std::map<int, std::vector<std::string>> font, colors, ime;
  std::vector<std::vector<std::string>> menu;
  const auto report = Probe(window, probe_dll);
  for (const auto& line : report) {
    if (line.size() < 2) continue;
    const int id = std::atoi(line[1].c_str()) - kFirstControlId;
    if (line[0] == "font") font[id] = line;
    if (line[0] == "colors") colors[id] = line;
    if (line[0] == "ime") ime[id] = line;
    if (line[0] == "menuitem") menu.push_back(line);
    if (line[0] == "extent" && id >= 0 && id < kControlCount) {
      const ControlDef& c = def.controls[static_cast<size_t>(id)];
      const int width = std::atoi(line[2].c_str());
      if (c.kind == ControlKind::kLabel && width > c.w) {
        std::fprintf(stderr, "note: %s's text is %d pixels wide in this font, its label %d\n",
                     c.name.c_str(), width, c.w);
      }
    }
  }
  std::string icon = "(none reported)";
  std::string image = "(none)";
  for (const auto& line : report) {
    if (line.size() == 2 && line[0] == "icon") icon = line[1];
    if (line.size() == 5 && line[0] == "iconimage") {
      image = line[1] + " " + line[2] + "x" + line[3] + " " + line[4];
    }
  }
  CheckEq(icon, std::string("own"), "the window has the program's own icon");
  CheckEq(image, std::string("1 128x128 32"), "one image of 128 x 128 pixels, 32 bits per pixel");
  std::vector<std::string> contexts;
  for (size_t i = 0; i < def.controls.size(); ++i) {
    const ControlDef& c = def.controls[i];
    const int id = static_cast<int>(i);
    const std::string name = c.name;
    const auto& f = font[id];
    if (Check(f.size() == 9, name + ": has a font")) {
      const int height = name == "TEXT3" ? 20 : 14;
      CheckEq(f[2], std::to_string(-height), name + ": character height in pixels");
      CheckEq(f[3], std::string(c.font.bold ? "700" : "400"), name + ": weight");
      CheckEq(f[4], std::string(c.font.italic ? "1" : "0"), name + ": italic");
      CheckEq(f[5], std::string(c.font.underline ? "1" : "0"), name + ": underline");
      CheckEq(f[6], std::string(c.font.strike_out ? "1" : "0"), name + ": strike-out");
      CheckEq(f[7], std::to_string(DEFAULT_CHARSET), name + ": character set");
      CheckEq(f[8], Hex(c.font.face), name + ": face (ＭＳ Ｐゴシック in CP932)");
    }
    const auto& k = colors[id];
    char rgb[8];
    if (Check(k.size() == 5, name + ": colours")) {
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", c.text_color.r, c.text_color.g,
                    c.text_color.b);
      CheckEq(k[2], std::string(rgb), name + ": text colour");
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", c.background.r, c.background.g,
                    c.background.b);
      CheckEq(k[3], std::string(rgb), name + ": background colour");
      CheckEq(k[4], std::string(rgb), name + ": background brush");
    }
    if (c.kind == ControlKind::kEdit || c.kind == ControlKind::kMultiLineEdit) {
      const auto& m = ime[id];
      if (!Check(m.size() == 5, name + ": an input context")) continue;
      if (c.ime == ImeMode::kHiraganaOn) {
        CheckEq(m[3], std::string("1"), name + ": input method open");
        const unsigned long conversion = std::strtoul(m[4].c_str(), nullptr, 16);
        CheckEq(conversion & (IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE | IME_CMODE_KATAKANA),
                static_cast<unsigned long>(IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE),
                name + ": full-width hiragana");
      }
      contexts.push_back(m[2]);
    }
  }
  // Each word box has an input context of its own.
  for (size_t i = 0; i < contexts.size(); ++i) {
    for (size_t j = i + 1; j < contexts.size(); ++j) {
      Check(contexts[i] != contexts[j], "edit boxes " + std::to_string(i) + " and " +
                                            std::to_string(j) + " have their own input contexts");
    }
  }
  // The system menu ends in a separator and コピー(&Y).
  if (Check(menu.size() >= 3, "a system menu with its items")) {
    const auto& sep = menu[menu.size() - 2];
    const auto& copy = menu.back();
    Check(std::strtoul(sep[3].c_str(), nullptr, 10) & MFT_SEPARATOR, "a separator before コピー");
    CheckEq(copy[2], std::to_string(kCopyCommand), "コピー's command");
    CheckEq(copy[4], Hex(def.copy_menu_item), "コピー(&Y) in CP932");
  }
}

// --- 3: a search by clicks -------------------------------------------------------------

HWND Control(HWND window, std::string_view name) {
  return GetDlgItem(window, kFirstControlId + FindInDefinition(MainFormDefinition(), name));
}

void Search(HWND window, const std::string& list) {
  // The first kanji a fresh Wine session types can be lost: type a throwaway.
  HWND edit06 = Control(window, "EDIT06");
  ClickAt(edit06);
  WaitFor([&] { return FocusOf(window) == edit06; });
  TypeText(L"捨");
  Sleep(300);
  SendMessageW(edit06, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  // Text this program puts into a word box meets the rule of typed text: a
  // character CP932 lacks (☃, ¥) is refused and the box keeps its text.
  const std::pair<const wchar_t*, const char*> kLacking[] = {{L"雪\x2603", "a snowman"},
                                                             {L"\x00a5"
                                                              L"100",
                                                              "a yen sign"}};
  for (const auto& [text, what] : kLacking) {
    const LRESULT set = SendMessageW(edit06, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    Check(set == FALSE && TextOf(edit06).empty(),
          std::string("WM_SETTEXT from another program with ") + what + " is refused");
  }

  // 鸚 + typed 鵡 = the planted word, searched for nationwide.
  HWND edit01 = Control(window, "EDIT01");
  ClickAt(edit01);
  Check(WaitFor([&] { return FocusOf(window) == edit01; }), "a click focuses Edit01");
  PressKey(VK_END);
  TypeText(L"鵡");
  Check(WaitFor([&] { return TextOf(edit01) == kOuMu; }), "鵡 typed after 鸚");
  HWND all = Control(window, "CHECK48");
  ClickAt(all);
  Check(WaitFor([&] { return SendMessageW(all, BM_GETCHECK, 0, 0) == BST_CHECKED; }),
        "a click ticks 全国");
  ClickAt(Control(window, "BUTTON_EXEC"));

  HWND ask = MessageBoxOf(window);
  // 全国を選択しています、処理に数分～十数分掛かります。 CR 続行しますか？
  CheckBox(window, ask,
           "\x91\x53\x8d\x91\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
           "\x41\x8f\x88\x97\x9d\x82\xc9\x90\x94\x95\xaa\x81\x60\x8f\x5c\x90\x94\x95\xaa\x8a\x7c"
           "\x82\xa9\x82\xe8\x82\xdc\x82\xb7\x81\x42\r\x91\xb1\x8d\x73\x82\xb5\x82\xdc\x82\xb7"
           "\x82\xa9\x81\x48",
           true, "information", "the nationwide question");
  if (ask == nullptr) return;
  Check(ClickBoxButton(ask, IDYES), "a click on はい closes the question");

  HWND done = nullptr;
  WaitFor(
      [&] {
        done = MessageBoxOf(window, 100);
        return done != nullptr && done != ask;
      },
      60000);
  CheckBox(window, done, "\x8c\x9f\x8d\xf5\x8a\xae\x97\xb9", false, "none", "検索完了");
  // The list is already updated while the box is shown.
  CheckBytes(TextOf(Control(window, "ADDLIST")), list, "the list holds the search's result");
  if (done == nullptr) return;
  Check(ClickBoxButton(done, IDOK), "a click on OK closes the box");
  Check(WaitFor([&] { return !IsWindow(done) && GetForegroundWindow() == window; }),
        "the box closes and the window is active again");
  Check(WaitFor([&] { return FocusOf(window) == window; }), "the focus is on the window itself");
  // Every listed line holds 鸚鵡, which the list shows on the mark colour.
  HWND addlist = Control(window, "ADDLIST");
  Check(WaitFor([&] { return MarkPixels(addlist) > 0; }), "the list marks the word");
}

// --- 4: コピー ----------------------------------------------------------------------

void Copy(HWND window) {
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  PostMessageW(window, WM_SYSCOMMAND, kCopyCommand, 0);
  Check(WaitFor([] { return IsClipboardFormatAvailable(CF_BITMAP) != 0; }),
        "コピー puts a bitmap on the clipboard");
  RECT client;
  GetClientRect(window, &client);
  if (!OpenClipboard(nullptr)) {
    Check(false, "the clipboard opens");
    return;
  }
  auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  BITMAP bm{};
  if (Check(bitmap != nullptr && GetObjectW(bitmap, sizeof bm, &bm) != 0, "a CF_BITMAP")) {
    CheckEq<long>(bm.bmWidth, client.right, "the bitmap's width is the client area's");
    CheckEq<long>(bm.bmHeight, client.bottom, "the bitmap's height is the client area's");
    BITMAPINFO bi = TopDown32(bm.bmWidth, bm.bmHeight);
    std::vector<DWORD> pixels(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    HDC dc = GetDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi,
                                DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    size_t white = 0;
    for (DWORD p : pixels) white += (p & 0xFFFFFF) == 0xFFFFFF;
    CheckEq<long>(lines, bm.bmHeight, "the bitmap's pixels are read");
    CheckEq(white, pixels.size(), "every pixel of the bitmap is white");
  }
  CloseClipboard();
}

// --- 5: keys and typing ------------------------------------------------------------------

void Keys(HWND window) {
  auto focus_is = [&](std::string_view name) {
    HWND want = Control(window, name);
    return WaitFor([&] { return FocusOf(window) == want; }, 5000);
  };
  // The window itself has the focus: Tab starts the cycle at Edit01.
  PressKey(VK_TAB);
  Check(focus_is("EDIT01"), "Tab from the window focuses Edit01");
  PressKey(VK_TAB);
  Check(focus_is("EDIT02"), "Tab moves to Edit02");
  PressKey(VK_TAB, {VK_SHIFT});
  PressKey(VK_TAB, {VK_SHIFT});
  Check(focus_is("CHECK48"), "Shift+Tab from Edit01 wraps to CHECK48");
  // A held Tab: one move, whatever the repeats.
  SendKey(VK_TAB, false);
  SendKey(VK_TAB, false);
  SendKey(VK_TAB, false);
  SendKey(VK_TAB, true);
  Check(focus_is("EDIT01"), "a held Tab moves once (CHECK48 to Edit01)");
  Sleep(200);
  Check(FocusOf(window) == Control(window, "EDIT01"), "and no further");
  // Ctrl+Tab types a tab into an edit box.
  HWND edit06 = Control(window, "EDIT06");
  for (int i = 0; i < 5; ++i) PressKey(VK_TAB);
  Check(focus_is("EDIT06"), "five Tabs on: Edit06");
  PressKey(VK_TAB, {VK_CONTROL});
  Check(WaitFor([&] { return TextOf(edit06) == "\t"; }), "Ctrl+Tab types a tab into Edit06");
  Check(FocusOf(window) == edit06, "and keeps the focus there");
  // Enter on a focused check box ticks it when released.
  PressKey(VK_TAB);
  Check(focus_is("CHECK01"), "Tab from Edit06 focuses CHECK01 (北海道)");
  HWND check01 = Control(window, "CHECK01");
  PressKey(VK_RETURN);
  Check(WaitFor([&] { return SendMessageW(check01, BM_GETCHECK, 0, 0) == BST_CHECKED; }),
        "Enter ticks the focused check box");

  // An input method's wave dash (U+301C) is CP932's ～; a character CP932
  // lacks (U+20BB7, a surrogate pair) is refused.
  HWND edit05 = Control(window, "EDIT05");
  ClickAt(edit05);
  Check(WaitFor([&] { return FocusOf(window) == edit05; }), "a click focuses Edit05");
  TypeText(L"\x301C");
  Check(WaitFor([&] { return TextOf(edit05) == kWaveDash; }), "U+301C is taken as 81 60");
  TypeText(L"\xD842\xDFB7");
  Sleep(300);
  CheckBytes(TextOf(edit05), kWaveDash, "a character CP932 lacks is refused");

  // A paste takes the text up to its first line break.
  HWND edit04 = Control(window, "EDIT04");
  const std::wstring paste = L"大阪\r\n兵庫";
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (paste.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(mem), paste.c_str(), (paste.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
  }
  ClickAt(edit04);
  Check(WaitFor([&] { return FocusOf(window) == edit04; }), "a click focuses Edit04");
  PressKey('V', {VK_CONTROL});
  Check(WaitFor([&] { return TextOf(edit04) == kOsaka; }), "a pasted 大阪 CR LF 兵庫 gives 大阪");

  // Text another program sets is cut at its first line break too.
  HWND edit02 = Control(window, "EDIT02");
  SendMessageW(edit02, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abc\r\ndef"));
  CheckBytes(TextOf(edit02), "abc", "WM_SETTEXT from outside is cut at its line break");

  // The typing limit counts CP932 bytes: 32766 set, one more typed, the next refused.
  HWND edit03 = Control(window, "EDIT03");
  const std::wstring many(32766, L'a');
  SendMessageW(edit03, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(many.c_str()));
  ClickAt(edit03);
  Check(WaitFor([&] { return FocusOf(window) == edit03; }), "a click focuses Edit03");
  PressKey(VK_END);
  TypeText(L"x");
  Check(WaitFor([&] { return TextOf(edit03).size() == 32767; }), "the 32767th byte is taken");
  TypeText(L"y");
  TypeText(L"鳥");
  Sleep(300);
  CheckBytes(TextOf(edit03), kLong, "a 32768th byte is refused");
}

// --- 6: closing -------------------------------------------------------------------------

void Close(HWND window, const std::wstring& folder) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Check(process != nullptr && WaitForSingleObject(process, 20000) == WAIT_OBJECT_0,
        "the program ends when its window is closed");
  if (process != nullptr) CloseHandle(process);
  std::string saved;
  Check(ReadFile(folder + L"\\tesora.ini", &saved), "tesora.ini is there");
  CheckBytes(saved, EndIni(), "the saved tesora.ini");
}

int Main(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--write-ini") {
    return WriteFile(std::wstring(argv[2]) + L"\\tesora.ini", StartIni()) ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: tesora_window_driver --write-ini FOLDER\n"
                 "       tesora_window_driver PROBE.dll LIST.txt FOLDER\n");
    return 2;
  }
  const std::wstring probe = argv[1];
  g_probe_dll = probe;
  const std::wstring folder = argv[3];
  std::string list;
  if (!ReadFile(argv[2], &list)) {
    std::fprintf(stderr, "cannot read the expected list\n");
    return 2;
  }
  // The window once start-up has given it its title.
  HWND window = nullptr;
  WaitFor(
      [&] {
        window = FindWindowW(L"TesoraMainForm", nullptr);
        return window != nullptr && TextOf(window).size() > 3;
      },
      30000);
  if (!Check(window != nullptr, "tesora.exe's window is there")) return 1;
  Check(WaitFor([&] { return GetForegroundWindow() == window; }), "the window is active at start");

  CheckWindow(window);
  CheckControls(window, probe);
  Search(window, list);
  Copy(window);
  Keys(window);
  Close(window, folder);
  std::printf("window test: %d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tesora

int wmain(int argc, wchar_t** argv) {
  return tesora::Main(argc, argv);
}
