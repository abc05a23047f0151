#include "frontend/win32/win32_window.h"

// The property ids of the accessibility annotations (PROPID_ACC_*) are
// defined here, in this one file.
#include <initguid.h>

#include <imm.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

#include "frontend/win32/win32_text.h"
#include "window/word_marks.h"

namespace tesora {
namespace {

COLORREF ColorOf(Rgb rgb) {
  return RGB(rgb.r, rgb.g, rgb.b);
}

// The frame as defined. A minimize or maximize box sits in the title bar
// beside the system menu's close box.
DWORD WindowStyle(const WindowDef& def) {
  DWORD style = WS_OVERLAPPED | WS_CLIPCHILDREN;
  if (def.title_bar) style |= WS_CAPTION;
  if (def.system_menu) style |= WS_SYSMENU;
  if (def.sizing_border) style |= WS_THICKFRAME;
  if (def.minimize_box) style |= WS_MINIMIZEBOX;
  if (def.maximize_box) style |= WS_MAXIMIZEBOX;
  return style;
}

struct ClassAndStyle {
  const wchar_t* window_class;
  DWORD style;
};

// The standard control of each kind, with the definition's styles. Every
// control clips its siblings, so that the progress line drawn over the result
// area stays on top of it.
ClassAndStyle ControlClass(const ControlDef& c) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  if (c.tab_stop) style |= WS_TABSTOP;
  switch (c.kind) {
    case ControlKind::kPushButton:
      return {L"BUTTON", style | BS_PUSHBUTTON};  // never BS_DEFPUSHBUTTON
    case ControlKind::kCheckBox:
      return {L"BUTTON", style | BS_AUTOCHECKBOX};  // two states, toggled by a click
    case ControlKind::kEdit:
    case ControlKind::kMultiLineEdit: {
      style |= ES_LEFT;
      if (c.border) style |= WS_BORDER;
      if (c.auto_hscroll) style |= ES_AUTOHSCROLL;
      if (!c.hide_selection) style |= ES_NOHIDESEL;
      if (c.read_only) style |= ES_READONLY;
      if (c.kind == ControlKind::kMultiLineEdit) {
        style |= ES_MULTILINE | ES_WANTRETURN;
        if (c.auto_vscroll) style |= ES_AUTOVSCROLL;
        if (c.vertical_scroll_bar) style |= WS_VSCROLL;
        if (c.horizontal_scroll_bar) style |= WS_HSCROLL;
        // A multi-line edit without ES_AUTOHSCROLL and WS_HSCROLL wraps its
        // lines: the definition's word_wrap decides.
        if (c.word_wrap) {
          style &= ~static_cast<DWORD>(ES_AUTOHSCROLL | WS_HSCROLL);
        } else {
          style |= ES_AUTOHSCROLL;
        }
      }
      return {L"EDIT", style};
    }
    case ControlKind::kLabel:
      // A label is one line: a left-aligned text that is wider than its label
      // (in a font of other widths than the one the layout was made for) is
      // cut at the label's edge rather than broken onto a line below, of
      // which only the top would show. The text is shown as it is: an
      // ampersand is no mnemonic.
      style |= (c.alignment == Alignment::kCenter ? SS_CENTER : SS_LEFTNOWORDWRAP) | SS_NOPREFIX;
      if (c.border) style |= WS_BORDER;
      return {L"STATIC", style};
  }
  return {L"STATIC", style};
}

// A font as the definition records it; `height` in logical units (negative:
// the height of the characters without internal leading). The face name is
// Shift-JIS, which the ANSI call takes as it is on a code page 932 system.
HFONT CreateFontOf(const FontDef& f, int height) {
  return CreateFontA(height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline,
                     f.strike_out, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, f.face.c_str());
}

// A point size as the negative character height of the screen.
int PointsToHeight(int points) {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return -MulDiv(points, dpi, 72);
}

bool IsSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool IsHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void Beep() {
  MessageBeep(MB_OK);
}

// The messages for which an edit control may draw its selection at once,
// outside WM_PAINT: the mouse and the keys that move it, its timer (while a
// selection is dragged), the focus (the selection shown or hidden) and
// EM_SETSEL. (A scroll moves what is drawn, marks and all, and has the part
// that comes into view painted.)
bool MayDrawAtOnce(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_TIMER:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case EM_SETSEL:
      return true;
    default:
      return false;
  }
}

// The client position of character `index` of an edit control; for the
// index of a line's end, the point just past its last character. Only
// characters near the view have positions that fit the message's 16 bits.
POINT PositionOf(HWND edit, size_t index) {
  const LRESULT p = SendMessageW(edit, EM_POSFROMCHAR, index, 0);
  return {static_cast<short>(LOWORD(p)), static_cast<short>(HIWORD(p))};
}

// The character of line [start, start + length) of an edit control nearest
// to client point (x, y), counted in the line. EM_CHARFROMPOS gives only the
// low 16 bits of the index in the whole text; a line is shorter than 65536
// characters, so they tell which of its characters it is.
size_t CharacterAt(HWND edit, int x, int y, size_t start, size_t length) {
  const LRESULT r = SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(x, y));
  if (r == -1) return 0;
  const size_t in_line = (static_cast<size_t>(LOWORD(r)) - start) & 0xFFFF;
  return std::min(in_line, length);
}

}  // namespace

Win32Window::Win32Window(const WindowDef& def) : def_(def), title_(def.title) {}

Win32Window::~Win32Window() {
  sink_ = nullptr;
  close_gate_ = nullptr;
  destroy_sink_ = nullptr;
  activation_sink_ = nullptr;
  run_sink_ = nullptr;
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  for (Control& c : controls_) {
    if (c.font != nullptr) DeleteObject(c.font);
    if (c.ime != nullptr) ImmDestroyContext(c.ime);
  }
  if (window_font_ != nullptr) DeleteObject(window_font_);
  for (auto& [color, brush] : brushes_) DeleteObject(brush);
  if (background_ != nullptr) DeleteObject(background_);
  if (com_initialized_) CoUninitialize();
}

bool Win32Window::Create(HINSTANCE instance) {
  instance_ = instance;
  background_ = CreateSolidBrush(ColorOf(def_.background));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  // The program's own icon (resource 1) where the program has one.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (wc.hIcon == nullptr) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;  // WM_ERASEBKGND paints the window's own background
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "tesora: RegisterClassEx failed: %lu\n", GetLastError());
    return false;
  }

  // Outer size and place as defined: CreateWindowEx takes the frame's size.
  CreateWindowExW(0, kClassName, WideFromSjis(def_.title).c_str(), WindowStyle(def_), def_.x,
                  def_.y, def_.w, def_.h, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) {
    std::fprintf(stderr, "tesora: CreateWindowEx failed: %lu\n", GetLastError());
    return false;
  }
  window_font_ = CreateFontOf(def_.font, PointsToHeight(def_.font.point_size));

  controls_.resize(def_.controls.size());
  for (size_t i = 0; i < def_.controls.size(); ++i) {
    if (!CreateControl(static_cast<ControlId>(i), instance)) {
      std::fprintf(stderr, "tesora: creating %s failed: %lu\n", def_.controls[i].name.c_str(),
                   GetLastError());
      return false;
    }
  }

  NameForScreenReaders();

  // Created last, so that it is no part of the controls' creation order.
  progress_ = CreateWindowExW(
      0, L"STATIC", L"",
      WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 168, 291,
      312, 48, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressId)), instance,
      nullptr);

  if (def_.system_menu && !def_.copy_menu_item.empty()) {
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    if (menu != nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kCopyCommand, WideFromSjis(def_.copy_menu_item).c_str());
    }
  }
  return true;
}

bool Win32Window::CreateControl(ControlId id, HINSTANCE instance) {
  const ControlDef& c = def_.controls[static_cast<size_t>(id)];
  Control& control = controls_[static_cast<size_t>(id)];
  const ClassAndStyle cs = ControlClass(c);
  const std::string_view text = c.kind == ControlKind::kEdit ? SingleLineText(c.text) : c.text;
  control.hwnd = CreateWindowExW(
      0, cs.window_class, WideFromSjis(text).c_str(), cs.style, c.x, c.y, c.w, c.h, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + id)), instance, nullptr);
  if (control.hwnd == nullptr) return false;

  control.font = CreateFontOf(c.font, PointsToHeight(c.font.point_size));
  if (control.font != nullptr) {
    SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(control.font), FALSE);
  }

  switch (c.kind) {
    case ControlKind::kCheckBox:
      SendMessageW(control.hwnd, BM_SETCHECK,
                   ReportedCheckState(c.initial_check) == kChecked ? BST_CHECKED : BST_UNCHECKED,
                   0);
      [[fallthrough]];
    case ControlKind::kPushButton:
    case ControlKind::kLabel:
      control.text = c.text;
      break;
    case ControlKind::kEdit:
    case ControlKind::kMultiLineEdit: {
      // The box's own limit counts UTF-16 units, never more than the CP932
      // bytes of the same text, so it never refuses what fits in bytes; the
      // limit in bytes is EditProc's. Text the program sets passes neither.
      if (c.text_limit > 0) SendMessageW(control.hwnd, EM_SETLIMITTEXT, c.text_limit, 0);
      control.program_bytes.assign(text);
      control.program_shown = WindowText(control.hwnd);
      SetWindowLongPtrW(control.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      control.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
          control.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::EditProc)));
      if (c.ime == ImeMode::kHiraganaOn) {
        // The box's own input context, open in full-width hiragana: switching
        // the input method in one box leaves the others as they are.
        control.ime = ImmCreateContext();
        if (control.ime != nullptr) {
          ImmAssociateContext(control.hwnd, control.ime);
          ImmSetOpenStatus(control.ime, TRUE);
          DWORD conversion = 0;
          DWORD sentence = 0;
          ImmGetConversionStatus(control.ime, &conversion, &sentence);
          ImmSetConversionStatus(control.ime, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, sentence);
        }
      }
      break;
    }
  }
  return true;
}

void Win32Window::NameForScreenReaders() {
  // The system's accessibility objects of the standard controls name a
  // control by its caption, or an edit box by the label before it: the word
  // boxes would have no name and the result area the hint line's. The
  // table's names and descriptions are annotations of those objects, which
  // keep everything else they report (role, state, value, text) and reach a
  // screen reader through MSAA and UI Automation alike.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  com_initialized_ = SUCCEEDED(com);
  // CLSID_CAccPropServices, which the import libraries lack.
  static constexpr CLSID kAccPropServices = {
      0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
  IAccPropServices* services = nullptr;
  HRESULT hr = CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services));
  for (size_t i = 0; i < def_.controls.size() && SUCCEEDED(hr); ++i) {
    const ControlDef& d = def_.controls[i];
    const std::pair<const MSAAPROPID*, const std::string*> properties[] = {
        {&PROPID_ACC_NAME, &d.accessible_name},
        {&PROPID_ACC_DESCRIPTION, &d.accessible_description},
    };
    for (const auto& [property, text] : properties) {
      if (text->empty() || FAILED(hr)) continue;
      std::wstring wide = WideFromSjis(*text);
      hr = services->SetHwndPropStr(controls_[i].hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                    CHILDID_SELF, *property, wide.data());
    }
  }
  if (services != nullptr) services->Release();
  screen_reader_names_ = hr;
}

void Win32Window::Show() {
  if (hwnd_ == nullptr) return;
  int show = SW_SHOWNORMAL;
  if (def_.show == ShowState::kMinimized) show = SW_SHOWMINIMIZED;
  if (def_.show == ShowState::kMaximized) show = SW_SHOWMAXIMIZED;
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
}

// --- lookup -----------------------------------------------------------------------

Win32Window::Control* Win32Window::Find(ControlId id) {
  if (id < 0 || static_cast<size_t>(id) >= controls_.size()) return nullptr;
  return &controls_[static_cast<size_t>(id)];
}

const ControlDef* Win32Window::Def(ControlId id) const {
  if (id < 0 || static_cast<size_t>(id) >= def_.controls.size()) return nullptr;
  return &def_.controls[static_cast<size_t>(id)];
}

bool Win32Window::IsEdit(ControlId id) const {
  const ControlDef* d = Def(id);
  return d != nullptr && (d->kind == ControlKind::kEdit || d->kind == ControlKind::kMultiLineEdit);
}

HWND Win32Window::control_hwnd(ControlId id) const {
  if (id < 0 || static_cast<size_t>(id) >= controls_.size()) return nullptr;
  return controls_[static_cast<size_t>(id)].hwnd;
}

ControlId Win32Window::IdOf(HWND h) const {
  if (!IsOurs(h)) return kNoControl;
  if (h == hwnd_) return kWindowId;
  // The control is the window's child that `h` is or lies in (GA_PARENT, not
  // GetParent, which gives an owner).
  for (HWND parent = GetAncestor(h, GA_PARENT); parent != nullptr && parent != hwnd_;
       parent = GetAncestor(h, GA_PARENT)) {
    h = parent;
  }
  const ControlId id = GetDlgCtrlID(h) - kFirstControlId;
  return control_hwnd(id) == h ? id : kNoControl;
}

bool Win32Window::IsOurs(HWND h) const {
  return hwnd_ != nullptr && h != nullptr && (h == hwnd_ || IsChild(hwnd_, h));
}

std::wstring Win32Window::WindowText(HWND h) const {
  const int length = GetWindowTextLengthW(h);
  std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(h, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// --- WindowOps ----------------------------------------------------------------------

ControlId Win32Window::FindControl(std::string_view name) {
  return FindInDefinition(def_, name);
}

Status Win32Window::SetFontHeight(ControlId id, double n) {
  Control* c = Find(id);
  if ((c == nullptr && id != kWindowId) || hwnd_ == nullptr) {
    return Status::Error(Reason::kInvalidArgument);
  }
  // A height of 0 would be the font mapper's default, not 0 pixels.
  const int pixels = RoundHalfEven(n);
  if (pixels < 1) return Status::Error(Reason::kInvalidArgument);
  HFONT current = id == kWindowId
                      ? window_font_
                      : reinterpret_cast<HFONT>(SendMessageW(c->hwnd, WM_GETFONT, 0, 0));
  if (current == nullptr) current = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  LOGFONTA lf{};
  if (GetObjectA(current, sizeof lf, &lf) == 0) return Status::Error(Reason::kSystem);
  // Face, weight, italic, underline and strike-out stay; the height is that
  // of the characters themselves, in pixels (logical units of the screen),
  // with the width, character set, precision, quality and pitch left to
  // their defaults.
  HFONT font = CreateFontA(-pixels, 0, 0, 0, lf.lfWeight, lf.lfItalic, lf.lfUnderline,
                           lf.lfStrikeOut, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, lf.lfFaceName);
  if (font == nullptr) return Status::Error(Reason::kSystem);
  HFONT& owned = id == kWindowId ? window_font_ : c->font;
  if (id != kWindowId) SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (owned != nullptr) DeleteObject(owned);
  owned = font;
  return Status::Ok();
}

Status Win32Window::SetText(ControlId id, std::string_view sjis) {
  if (id == kWindowId) {
    title_.assign(sjis);
    if (hwnd_ != nullptr) SetWindowTextW(hwnd_, WideFromSjis(sjis).c_str());
    return Status::Ok();
  }
  Control* c = Find(id);
  if (c == nullptr) return Status::Error(Reason::kInvalidArgument);
  if (IsEdit(id)) {
    // A word box holds one line; text the program sets is shown whole,
    // whatever the limit.
    const std::string_view kept = Def(id)->kind == ControlKind::kEdit ? SingleLineText(sjis) : sjis;
    SetEditText(id, WideFromSjis(kept));
    c->program_bytes.assign(kept);
    c->program_shown = WindowText(c->hwnd);
    c->bytes = kept.size();
    return Status::Ok();
  }
  c->text.assign(sjis);
  SetWindowTextW(c->hwnd, WideFromSjis(sjis).c_str());
  return Status::Ok();
}

std::string Win32Window::GetText(ControlId id) {
  if (id == kWindowId) return title_;
  Control* c = Find(id);
  if (c == nullptr) return {};
  if (!IsEdit(id)) return c->text;
  const std::wstring shown = WindowText(c->hwnd);
  if (shown == c->program_shown) return c->program_bytes;
  return SjisFromWideLossy(shown);
}

int Win32Window::GetCheck(ControlId id) {
  const ControlDef* d = Def(id);
  if (d == nullptr || d->kind != ControlKind::kCheckBox) return kUnchecked;
  return SendMessageW(control_hwnd(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? kChecked : kUnchecked;
}

Status Win32Window::SetCheck(ControlId id, int state) {
  const ControlDef* d = Def(id);
  if (d == nullptr || d->kind != ControlKind::kCheckBox || state < kUnchecked ||
      state > kIndeterminate) {
    return Status::Error(Reason::kInvalidArgument);
  }
  // BM_SETCHECK raises no BN_CLICKED.
  SendMessageW(control_hwnd(id), BM_SETCHECK,
               ReportedCheckState(state) == kChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  return Status::Ok();
}

MessageAnswer Win32Window::ShowMessage(std::string_view title, std::string_view text,
                                       MessageButtons buttons, MessageIcon icon) {
  UINT flags = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  switch (icon) {
    case MessageIcon::kWarning:
      flags |= MB_ICONWARNING;
      break;
    case MessageIcon::kInformation:
      flags |= MB_ICONINFORMATION;
      break;
    case MessageIcon::kError:
      flags |= MB_ICONERROR;
      break;
    case MessageIcon::kNone:
      break;
  }
  // Owned by the window and modal to it: the window repaints meanwhile but
  // takes no input. A lone CR in the text is a line break for the box.
  const HWND owner = IsWindow(hwnd_) ? hwnd_ : nullptr;
  const int pressed =
      MessageBoxW(owner, WideFromSjis(text).c_str(), WideFromSjis(title).c_str(), flags);
  if (buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  return pressed == IDYES ? MessageAnswer::kYes : MessageAnswer::kNo;
}

void Win32Window::MoveTo(int x, int y) {
  // Raised to the top and activated, the size kept.
  if (hwnd_ != nullptr) SetWindowPos(hwnd_, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

void Win32Window::MarkWords(ControlId id, std::span<const std::string> words, int64_t lines) {
  const ControlDef* d = Def(id);
  if (d == nullptr || d->kind != ControlKind::kMultiLineEdit) return;
  DropMarks(id);
  mark_words_.clear();
  for (const std::string& word : words) {
    if (!word.empty()) mark_words_.push_back(WideFromSjis(word));
  }
  if (mark_words_.empty() || lines <= 0) return;
  marked_ = id;
  mark_lines_ = lines;
  InvalidateRect(control_hwnd(id), nullptr, FALSE);
}

// --- the result area's marks ---------------------------------------------------------

void Win32Window::DropMarks(ControlId id) {
  if (marked_ != id) return;
  marked_ = kNoControl;
  mark_words_.clear();
  drawn_marks_.clear();
  // Painted away with the rest of the text.
  InvalidateRect(control_hwnd(id), nullptr, TRUE);
}

void Win32Window::PaintMarks(ControlId id, HRGN clip) {
  Control& c = controls_[static_cast<size_t>(id)];
  const HWND h = c.hwnd;
  drawn_marks_.clear();
  // The marks belong to the text the program set; a change drops them
  // (EN_CHANGE), and this holds if one went unreported.
  const std::wstring& text = c.program_shown;
  if (static_cast<size_t>(GetWindowTextLengthW(h)) != text.size()) {
    DropMarks(id);
    return;
  }
  RECT format{};
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  HDC dc = GetDC(h);
  if (dc == nullptr) return;
  if (clip != nullptr) SelectClipRgn(dc, clip);
  IntersectClipRect(dc, format.left, format.top, format.right, format.bottom);
  const HGDIOBJ old_font =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int line_height = std::max<int>(1, metrics.tmHeight);
  SetTextColor(dc, ColorOf(def_.controls[static_cast<size_t>(id)].text_color));
  SetBkColor(dc, ColorOf(kMarkColor));
  SetBkMode(dc, OPAQUE);
  DWORD selection_start = 0;
  DWORD selection_end = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&selection_start),
               reinterpret_cast<LPARAM>(&selection_end));
  // Drawn over the caret, which the system inverts: hidden meanwhile.
  const bool caret_hidden = HideCaret(h) != 0;

  const int64_t first_line = SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0);
  const int64_t line_count = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  for (int64_t line = first_line; line < line_count && IsMarkedLine(line, mark_lines_); ++line) {
    // Lines are line_height apart from the top of the formatting rectangle.
    const int top = format.top + static_cast<int>(line - first_line) * line_height;
    if (top >= format.bottom) break;
    const LRESULT line_index = SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    if (line_index < 0 || static_cast<size_t>(line_index) > text.size()) break;
    const auto start = static_cast<size_t>(line_index);
    const size_t length =
        std::min<size_t>(SendMessageW(h, EM_LINELENGTH, start, 0), text.size() - start);
    const std::wstring_view shown = std::wstring_view(text).substr(start, length);
    // The characters in view, a partly shown one at each edge included.
    const int middle = top + line_height / 2;
    const size_t left = CharacterAt(h, format.left, middle, start, length);
    const size_t right = std::min(length, CharacterAt(h, format.right, middle, start, length) + 1);
    const size_t first = left > 0 ? left - 1 : 0;
    const size_t selected_from = std::clamp<size_t>(selection_start, start, start + length) - start;
    const size_t selected_to = std::clamp<size_t>(selection_end, start, start + length) - start;
    for (const MarkRun& run :
         MarkedRuns<wchar_t>(shown, first, right, std::span<const std::wstring>(mark_words_))) {
      // What is in view of the run, less the selection, which shows as the
      // control draws it; a tab is a blank on the mark colour.
      const size_t from = std::max(run.start, first);
      const size_t to = std::min(run.end, right);
      std::vector<std::pair<size_t, size_t>> pieces;
      if (selected_to <= from || selected_from >= to || selected_from >= selected_to) {
        pieces.emplace_back(from, to);
      } else {
        pieces.emplace_back(from, selected_from);
        pieces.emplace_back(selected_to, to);
      }
      for (const auto& [a, b] : pieces) {
        for (size_t i = a; i < b;) {
          const bool tab = shown[i] == L'\t';
          size_t j = i + 1;
          while (j < b && (shown[j] == L'\t') == tab) ++j;
          const POINT at = PositionOf(h, start + i);
          const POINT past = PositionOf(h, start + j);
          if (past.x > at.x) {
            const RECT rect{at.x, top, past.x, top + line_height};
            ExtTextOutW(dc, at.x, top, ETO_OPAQUE | ETO_CLIPPED, &rect,
                        tab ? L"" : shown.data() + i, tab ? 0 : static_cast<UINT>(j - i), nullptr);
            drawn_marks_.push_back({line, i, j, rect});
          }
          i = j;
        }
      }
    }
  }
  if (caret_hidden) ShowCaret(h);
  SelectObject(dc, old_font);
  ReleaseDC(h, dc);
}

// --- edit boxes -------------------------------------------------------------------

void Win32Window::SetEditText(ControlId id, const std::wstring& wide) {
  DropMarks(id);
  Control& c = controls_[static_cast<size_t>(id)];
  c.passing = true;
  SetWindowTextW(c.hwnd, wide.c_str());
  c.passing = false;
  c.bytes.reset();
}

void Win32Window::ReplaceSelection(ControlId id, const std::wstring& wide) {
  DropMarks(id);
  Control& c = controls_[static_cast<size_t>(id)];
  c.passing = true;
  SendMessageW(c.hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
  c.passing = false;
  c.bytes.reset();
}

size_t Win32Window::TextBytes(ControlId id) {
  Control& c = controls_[static_cast<size_t>(id)];
  if (!c.bytes) {
    const std::wstring shown = WindowText(c.hwnd);
    // Text the program put in is measured as set; a U+FFFD standing for
    // bytes that were not CP932 counts one byte once the user has changed it.
    c.bytes = shown == c.program_shown ? c.program_bytes.size() : SjisFromWideLossy(shown).size();
  }
  return *c.bytes;
}

void Win32Window::TypeInto(ControlId id, std::wstring_view typed) {
  Control& c = controls_[static_cast<size_t>(id)];
  const ControlDef& d = def_.controls[static_cast<size_t>(id)];
  if (GetWindowLongW(c.hwnd, GWL_STYLE) & ES_READONLY) {
    Beep();
    return;
  }
  // A character CP932 lacks is refused, never replaced by another; the
  // JIS-style forms an input method types become the CP932 character they
  // stand for, which the box then shows.
  std::string sjis;
  if (!SjisFromWide(typed, &sjis)) {
    Beep();
    return;
  }
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(c.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  size_t selected = 0;
  if (end > start) {
    const std::wstring shown = WindowText(c.hwnd);
    if (start < shown.size()) selected = SjisFromWideLossy(shown.substr(start, end - start)).size();
  }
  const std::optional<std::string> taken =
      UserInsertion(d.kind, d.text_limit, TextBytes(id), selected, sjis);
  if (!taken) {
    Beep();
    return;
  }
  if (taken->empty() && end == start) return;
  ReplaceSelection(id, WideFromSjis(*taken));
}

void Win32Window::PasteInto(ControlId id) {
  Control& c = controls_[static_cast<size_t>(id)];
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(c.hwnd)) return;
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(p, wcsnlen(p, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!text.empty()) TypeInto(id, text);
}

void Win32Window::KeepWithinRules(ControlId id, const std::wstring& before, size_t before_bytes) {
  Control& c = controls_[static_cast<size_t>(id)];
  const ControlDef& d = def_.controls[static_cast<size_t>(id)];
  const std::wstring after = WindowText(c.hwnd);
  if (after == before) return;
  // The change is what lies between the longest common beginning and end.
  const size_t shorter = std::min(before.size(), after.size());
  size_t head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  if (head > 0 && IsHighSurrogate(after[head - 1])) --head;
  size_t tail = 0;
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  if (tail > 0 && IsLowSurrogate(after[after.size() - tail])) --tail;
  const std::wstring inserted = after.substr(head, after.size() - head - tail);
  const std::wstring removed = before.substr(head, before.size() - head - tail);
  std::string sjis;
  std::optional<std::string> taken;
  if (SjisFromWide(inserted, &sjis)) {
    taken =
        UserInsertion(d.kind, d.text_limit, before_bytes, SjisFromWideLossy(removed).size(), sjis);
  }
  if (!taken) Beep();  // refused whole: what it replaced is gone all the same
  const std::wstring kept = taken ? WideFromSjis(*taken) : std::wstring();
  if (kept == inserted) return;
  SetEditText(id, before.substr(0, head) + kept + before.substr(before.size() - tail));
  const WPARAM caret = head + kept.size();
  SendMessageW(c.hwnd, EM_SETSEL, caret, static_cast<LPARAM>(caret));
}

bool Win32Window::SetTextFromOutside(ControlId id, const wchar_t* text) {
  std::string sjis;
  if (!SjisFromWide(text != nullptr ? std::wstring_view(text) : std::wstring_view(), &sjis)) {
    return false;
  }
  const std::string_view kept = def_.controls[static_cast<size_t>(id)].kind == ControlKind::kEdit
                                    ? SingleLineText(sjis)
                                    : sjis;
  SetEditText(id, WideFromSjis(kept));
  return true;
}

LRESULT CALLBACK Win32Window::EditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  const ControlId id = GetDlgCtrlID(h) - kFirstControlId;
  if (self == nullptr || self->control_hwnd(id) != h) return DefWindowProcW(h, msg, w, l);
  return self->OnEditMessage(id, msg, w, l);
}

LRESULT Win32Window::OnEditMessage(ControlId id, UINT msg, WPARAM w, LPARAM l) {
  Control& c = controls_[static_cast<size_t>(id)];
  const ControlKind kind = def_.controls[static_cast<size_t>(id)].kind;
  switch (msg) {
    case WM_CHAR:
    case WM_IME_CHAR: {
      const auto ch = static_cast<wchar_t>(w);
      if (IsSurrogate(ch)) {
        // CP932 has no character beyond U+FFFF: one beep for the pair.
        if (IsHighSurrogate(ch)) Beep();
        return 0;
      }
      if (ch == L'\r' || ch == L'\n') {
        // Enter (Ctrl+Enter gives LF) is an ordinary key of the box: a new
        // line in the result area; a word box takes no line break.
        if (kind == ControlKind::kMultiLineEdit) TypeInto(id, L"\r");
        return 0;
      }
      if (ch == 0x16) {  // Ctrl+V
        PasteInto(id);
        return 0;
      }
      if (ch == 0x7F) return 0;  // Ctrl+Backspace: no character
      if (ch == L'\t' || ch >= 0x20) {
        TypeInto(id, std::wstring_view(&ch, 1));
        return 0;
      }
      break;  // the box's own keys: Backspace, Ctrl+C, Ctrl+X, Ctrl+Z, Ctrl+A
    }
    case WM_KEYDOWN:
      if (w == VK_INSERT && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0) {
        PasteInto(id);
        return 0;
      }
      break;
    case WM_PASTE:
      PasteInto(id);
      return 0;
    case WM_SETTEXT:
      if (!c.passing) return SetTextFromOutside(id, reinterpret_cast<const wchar_t*>(l));
      break;
    case EM_REPLACESEL:
      if (!c.passing) {
        const auto* text = reinterpret_cast<const wchar_t*>(l);
        TypeInto(id, text != nullptr ? std::wstring_view(text) : std::wstring_view());
        return 0;
      }
      break;
    case WM_PAINT:
      if (marked_ == id) {
        // The control paints what it must, then the marks go over it there.
        HRGN painted = CreateRectRgn(0, 0, 0, 0);
        const bool some = GetUpdateRgn(c.hwnd, painted, FALSE) > NULLREGION;
        const LRESULT result = CallWindowProcW(c.original, c.hwnd, msg, w, l);
        if (some) PaintMarks(id, painted);
        DeleteObject(painted);
        return result;
      }
      break;
    case WM_IME_COMPOSITION:
      if (l & GCS_RESULTSTR) {
        // The box puts in what the input method has converted (in place of
        // the composition it showed inline, where it shows one); the change
        // is then held to the rules of typed text.
        const std::wstring before = WindowText(c.hwnd);
        const size_t before_bytes = TextBytes(id);
        const LRESULT result = CallWindowProcW(c.original, c.hwnd, msg, w, l);
        KeepWithinRules(id, before, before_bytes);
        return result;
      }
      break;
    default:
      break;
  }
  const LRESULT result = CallWindowProcW(c.original, c.hwnd, msg, w, l);
  // The control may draw the selection at once for these rather than through
  // WM_PAINT: the marks go over what it drew.
  if (marked_ == id && MayDrawAtOnce(msg)) PaintMarks(id, nullptr);
  return result;
}

// --- the window's messages ------------------------------------------------------------

LRESULT CALLBACK Win32Window::WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  Win32Window* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = h;
  } else {
    self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  }
  if (self == nullptr || self->hwnd_ != h) return DefWindowProcW(h, msg, w, l);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->progress_ = nullptr;
    for (Control& c : self->controls_) c.hwnd = nullptr;
    return DefWindowProcW(h, msg, w, l);
  }
  return self->OnMessage(msg, w, l);
}

LRESULT Win32Window::OnMessage(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND: {
      const ControlId id = static_cast<int>(LOWORD(w)) - kFirstControlId;
      const ControlDef* d = Def(id);
      if (d == nullptr || reinterpret_cast<HWND>(l) != control_hwnd(id)) break;
      const WORD code = HIWORD(w);
      if (code == BN_CLICKED &&
          (d->kind == ControlKind::kPushButton || d->kind == ControlKind::kCheckBox)) {
        if (sink_) sink_(id, "ON");
      } else if (code == EN_CHANGE && IsEdit(id)) {
        controls_[static_cast<size_t>(id)].bytes.reset();
        DropMarks(id);
      }
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ControlColors(msg, w, l);
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      FillRect(reinterpret_cast<HDC>(w), &rc, background_);
      return 1;
    }
    case WM_PRINTCLIENT:
      // The window draws nothing but its background.
      if (l & PRF_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd_, &rc);
        FillRect(reinterpret_cast<HDC>(w), &rc, background_);
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == kCopyCommand) {
        CopyClientArea();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE && HIWORD(w) == 0) {
        // Whenever the window becomes active no control has the focus: the
        // first Tab goes to the first tab stop, the first Shift+Tab to the last.
        SetFocus(hwnd_);
        if (activation_sink_) activation_sink_();
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (busy_ && LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends without closing the window: the words and ticks are
      // saved then too, unless a search is running.
      if (w) Close();
      return 0;
    case WM_DESTROY:
      if (destroy_sink_) destroy_sink_();
      return 0;
    case kRunMessage:
      if (run_sink_) run_sink_();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, w, l);
}

void Win32Window::Close() {
  if (hwnd_ != nullptr && (!close_gate_ || close_gate_())) DestroyWindow(hwnd_);
}

void Win32Window::PostRun() {
  if (hwnd_ != nullptr) PostMessageW(hwnd_, kRunMessage, 0, 0);
}

HBRUSH Win32Window::Brush(Rgb rgb) {
  const COLORREF color = ColorOf(rgb);
  auto it = brushes_.find(color);
  if (it == brushes_.end()) it = brushes_.emplace(color, CreateSolidBrush(color)).first;
  return it->second;
}

LRESULT Win32Window::ControlColors(UINT msg, WPARAM w, LPARAM l) {
  const auto dc = reinterpret_cast<HDC>(w);
  const auto control = reinterpret_cast<HWND>(l);
  Rgb text = kBlack;
  Rgb back = def_.background;
  if (control != progress_) {
    const ControlDef* d = Def(IdOf(control));
    if (d == nullptr) return DefWindowProcW(hwnd_, msg, w, l);
    text = d->text_color;
    back = d->background;
  }
  SetTextColor(dc, ColorOf(text));
  SetBkColor(dc, ColorOf(back));
  return reinterpret_cast<LRESULT>(Brush(back));
}

// --- keyboard ------------------------------------------------------------------------

bool Win32Window::PreTranslate(MSG* msg) {
  if ((msg->message != WM_KEYDOWN && msg->message != WM_KEYUP) || !IsOurs(msg->hwnd)) return false;
  // The rules hold while the window is active and no mouse capture is in
  // progress; with Alt held the keys come as WM_SYSKEYDOWN, never the
  // window's.
  if (GetActiveWindow() != hwnd_) return false;
  const HWND capture = GetCapture();
  if (msg->wParam == VK_TAB) return capture == nullptr && HandleTab(*msg);
  if (msg->wParam == VK_RETURN && (capture == nullptr || capture == msg->hwnd)) {
    // Enter on a focused button or check box is Space: pressed while the key
    // is down, clicked when it is released. (A button pressed by a key holds
    // the capture until the key is released.)
    const ControlId id = IdOf(msg->hwnd);
    const ControlDef* d = Def(id);
    if (d != nullptr && control_hwnd(id) == msg->hwnd &&
        (d->kind == ControlKind::kPushButton || d->kind == ControlKind::kCheckBox)) {
      const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC));
      msg->wParam = VK_SPACE;
      msg->lParam = (msg->lParam & ~static_cast<LPARAM>(0x1FF << 16)) | (scan << 16);
    }
  }
  return false;
}

bool Win32Window::HandleTab(const MSG& msg) {
  if (msg.message == WM_KEYUP) return true;
  // One move per press: a held key's repeats move no further.
  if (msg.lParam & (1 << 30)) return true;
  const ControlId focused = IdOf(GetFocus());
  if (GetKeyState(VK_CONTROL) < 0 && IsEdit(focused)) {
    // Ctrl+Tab types a tab into an edit box, as any other character.
    TypeInto(focused, L"\t");
    return true;
  }
  const bool backwards = GetKeyState(VK_SHIFT) < 0;
  const ControlId next = NextTabStop(def_, focused, backwards, [this](ControlId i) {
    const HWND h = control_hwnd(i);
    return IsWindowEnabled(h) && IsWindowVisible(h);
  });
  if (next == kNoControl) return true;
  SetFocus(control_hwnd(next));
  // A box reached by Tab has its whole text selected, as in any dialog of
  // the system, so that typing replaces the word.
  if (IsEdit(next)) SendMessageW(control_hwnd(next), EM_SETSEL, 0, -1);
  return true;
}

// --- the window's own command, progress -----------------------------------------------

void Win32Window::CopyClientArea() {
  if (hwnd_ == nullptr) return;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return;  // minimized: no client area
  HDC screen = GetDC(hwnd_);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  ReleaseDC(hwnd_, screen);
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The window's own drawing, without its controls.
    SendMessageW(hwnd_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                 PRF_ERASEBKGND | PRF_CLIENT);
    SelectObject(memory, old);
    if (OpenClipboard(hwnd_)) {
      EmptyClipboard();
      // The clipboard owns the bitmap once it has taken it.
      if (SetClipboardData(CF_BITMAP, bitmap) != nullptr) bitmap = nullptr;
      CloseClipboard();
    }
  }
  if (memory != nullptr) DeleteDC(memory);
  if (bitmap != nullptr) DeleteObject(bitmap);
}

void Win32Window::ShowProgress(std::string_view sjis) {
  if (progress_ == nullptr) return;
  const std::wstring text = WideFromSjis(sjis);
  if (WindowText(progress_) != text) SetWindowTextW(progress_, text.c_str());
  if (!IsWindowVisible(progress_)) {
    // The window's body font, as the result area has it by now (the control
    // keeps owning it).
    const ControlId area = FindInDefinition(def_, kProgressFontControl);
    if (area != kNoControl && controls_[static_cast<size_t>(area)].hwnd != nullptr) {
      const LRESULT font =
          SendMessageW(controls_[static_cast<size_t>(area)].hwnd, WM_GETFONT, 0, 0);
      SendMessageW(progress_, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    }
    SetWindowPos(progress_, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

void Win32Window::HideProgress() {
  if (progress_ != nullptr) ShowWindow(progress_, SW_HIDE);
}

void Win32Window::SetBusy(bool busy) {
  busy_ = busy;
  POINT at;
  if (busy && GetCursorPos(&at) && IsOurs(WindowFromPoint(at))) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
}

}  // namespace tesora
