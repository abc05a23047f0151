// tesora_window_probe.dll: reads, from inside the process of tesora.exe, what
// another process cannot ask the window for: the controls' fonts, the colours
// the window gives them (WM_CTLCOLOR*), their input-method states, and the
// system menu. For the window test (window_driver.cc); no program links it.
//
// The driver loads the DLL, installs TesoraProbeHook (probe::kHookName in
// window_probe.h) on the window's thread (SetWindowsHookExW(WH_CALLWNDPROC,
// ...)), which loads the DLL into tesora.exe, and sends the window the
// registered message probe::kMessageName with its own window as wParam. The
// hook answers with one WM_COPYDATA holding a report, one line per fact,
// numbers in decimal, colours as RRGGBB, bytes in hex:
//   font ID HEIGHT WEIGHT ITALIC UNDERLINE STRIKEOUT CHARSET FACE
//   colors ID TEXT BACK BRUSH
//   ime ID CONTEXT OPEN CONVERSION
//   extent ID WIDTH HEIGHT              (its text in its own font)
//   menu COUNT
//   menuitem POSITION ID TYPE TEXT      (TEXT in code page 932)
//   icon KIND                           (the window class's icon: own, the
//                                       program's resource 1, or default)
//   iconimage COUNT WIDTH HEIGHT BITS   (the images of that resource)
//   boxicon NAME                        (the icon of a message box the window
//                                       owns: none, warning, information,
//                                       error or other)
// where ID is the child's control ID.
#include <windows.h>

#include <imm.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "window_probe.h"

namespace {

using tesora::probe::Cp932;

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out.empty() ? "-" : out;
}

std::wstring TextOf(HWND h) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

unsigned Rgb(COLORREF c) {
  return static_cast<unsigned>(GetRValue(c)) << 16 | static_cast<unsigned>(GetGValue(c)) << 8 |
         GetBValue(c);
}

void Line(std::string* out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  *out += buf;
  *out += '\n';
}

// The colours the window gives a child, as the child would ask for them.
void Colors(HWND window, HWND child, int id, std::string* out) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  UINT message = WM_CTLCOLORSTATIC;  // labels and check boxes
  if (lstrcmpiW(cls, L"Edit") == 0) message = WM_CTLCOLOREDIT;
  if (lstrcmpiW(cls, L"Button") == 0 &&
      (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_PUSHBUTTON) {
    message = WM_CTLCOLORBTN;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  const auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child)));
  LOGBRUSH lb{};
  const unsigned brush_rgb =
      (brush != nullptr && GetObjectW(brush, sizeof lb, &lb) != 0) ? Rgb(lb.lbColor) : 0x1000000;
  Line(out, "colors %d %06X %06X %06X", id, Rgb(GetTextColor(dc)), Rgb(GetBkColor(dc)), brush_rgb);
  DeleteDC(dc);
}

std::string Report(HWND window) {
  std::string out;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    if (font != nullptr && GetObjectA(font, sizeof lf, &lf) != 0) {
      Line(&out, "font %d %ld %ld %d %d %d %d %s", id, lf.lfHeight, lf.lfWeight, lf.lfItalic,
           lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, Hex(lf.lfFaceName).c_str());
    }
    Colors(window, child, id, &out);
    if (HIMC ime = ImmGetContext(child)) {
      DWORD conversion = 0;
      DWORD sentence = 0;
      ImmGetConversionStatus(ime, &conversion, &sentence);
      Line(&out, "ime %d %llX %d %lX", id,
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ime)),
           ImmGetOpenStatus(ime) ? 1 : 0, conversion);
      ImmReleaseContext(child, ime);
    }
    HDC dc = GetDC(child);
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    const std::wstring text = TextOf(child);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    Line(&out, "extent %d %ld %ld", id, size.cx, size.cy);
  }
  // The window's icon, and the images of the program's own.
  HMODULE exe = GetModuleHandleW(nullptr);
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
  Line(&out, "icon %s",
       icon == nullptr                               ? "none"
       : icon == LoadIconW(exe, MAKEINTRESOURCEW(1)) ? "own"
       : icon == LoadIconW(nullptr, IDI_APPLICATION) ? "default"
                                                     : "other");
  if (HRSRC group =
          FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {  // RT_GROUP_ICON
    // An icon group: a 6-byte header (the count at offset 4), then 14-byte
    // entries (width, height, colours, reserved, planes, bits, ...).
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(exe, group)));
    if (dir != nullptr) {
      const int count = dir[4] | dir[5] << 8;
      const BYTE* e = dir + 6;
      Line(&out, "iconimage %d %d %d %d", count, e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1],
           e[6] | e[7] << 8);
    }
  }
  // A message box the window owns, and the system icon it shows.
  for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box != nullptr;
       box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
    if (GetWindow(box, GW_OWNER) != window || !IsWindowVisible(box)) continue;
    const char* name = "none";
    for (HWND h = GetWindow(box, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
      if ((GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(h)) continue;
      const auto shown = reinterpret_cast<HICON>(SendMessageW(h, STM_GETICON, 0, 0));
      if (shown == nullptr) continue;
      name = shown == LoadIconW(nullptr, IDI_WARNING)       ? "warning"
             : shown == LoadIconW(nullptr, IDI_INFORMATION) ? "information"
             : shown == LoadIconW(nullptr, IDI_ERROR)       ? "error"
                                                            : "other";
    }
    Line(&out, "boxicon %s", name);
  }
  HMENU menu = GetSystemMenu(window, FALSE);
  const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
  Line(&out, "menu %d", count);
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    mii.dwTypeData = text;
    mii.cch = 127;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii);
    Line(&out, "menuitem %d %u %u %s", i, mii.wID, mii.fType, Hex(Cp932(text)).c_str());
  }
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TesoraProbeHook(int code, WPARAM w, LPARAM l) {
  static const UINT probe = RegisterWindowMessageW(tesora::probe::kMessageName);
  if (code == HC_ACTION) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(l);
    if (cwp->message == probe && cwp->wParam != 0) {
      std::string report = Report(cwp->hwnd);
      COPYDATASTRUCT data{1, static_cast<DWORD>(report.size()), report.data()};
      SendMessageW(reinterpret_cast<HWND>(cwp->wParam), WM_COPYDATA,
                   reinterpret_cast<WPARAM>(cwp->hwnd), reinterpret_cast<LPARAM>(&data));
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}
