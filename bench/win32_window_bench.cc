// tesora_win32_window_bench: times the Win32 result list's paint with the
// search's marks, against the same list with one mark a line, in turns. A
// benchmark (bench/README.md), not a test; it needs a display.
//
//   tesora_win32_window_bench ROUNDS
//
// For lines of 3000 and of 32767 bytes (kMaxHits of them, the digit 1 and then
// the word 山), each round puts the list into the window and marks it as a
// search for 山 does (every character but the first of each line), then as a
// search for 1 does (one character a line), and sweeps it: the first paint,
// then down a page at a time from the top to the bottom, then along the first
// lines from the left to the right end a page at a time, each step painted;
// and the list without marks, the control's own cost. Prints per round and
// kind the milliseconds of the first paint and per step of each sweep, then
// the medians and their ratio to the one-mark list.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/win32/win32_window.h"
#include "platform/sjis.h"
#include "search/request.h"

namespace tesora {
namespace {

double Now() {
  LARGE_INTEGER t;
  LARGE_INTEGER f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Paint(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct Times {
  double first = 0;  // ms
  double down = 0;   // ms a step
  double right = 0;  // ms a step
};

Times Sweep(Win32Window* window, const std::string& text, const std::string& word) {
  const ControlId list = window->FindControl("ADDLIST");
  const HWND h = window->control_hwnd(list);
  (void)window->SetText(list, text);
  Times t;
  double start = Now();
  window->MarkWords(list, std::vector<std::string>{word}, kMaxHits);
  Paint(h);
  t.first = Now() - start;

  RECT format{};
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  int steps = 0;
  start = Now();
  for (;;) {
    const LRESULT before = SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(h, WM_VSCROLL, SB_PAGEDOWN, 0);
    if (SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0) == before) break;
    Paint(h);
    ++steps;
  }
  t.down = (Now() - start) / std::max(steps, 1);

  SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
  Paint(h);
  const LRESULT line_end = SendMessageW(h, EM_LINELENGTH, 0, 0);
  steps = 0;
  start = Now();
  for (;;) {
    // A page of characters to the right, until the line's end is in view.
    const LRESULT at =
        SendMessageW(h, EM_CHARFROMPOS, 0, MAKELPARAM(format.right - 1, format.top + 2));
    if (LOWORD(at) >= (line_end & 0xFFFF) || steps > 1000) break;
    SendMessageW(h, EM_LINESCROLL, static_cast<WPARAM>((format.right - format.left) / 8), 0);
    Paint(h);
    ++steps;
  }
  t.right = (Now() - start) / std::max(steps, 1);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Main(int rounds) {
  Win32Window window;
  if (!window.Create(GetModuleHandleW(nullptr))) return 1;
  window.Show();
  for (const size_t bytes : {size_t{3000}, size_t{32767}}) {
    std::string line = "1";
    while (line.size() + 2 <= bytes) line += Sjis("山");
    std::string text;
    for (int i = 0; i < kMaxHits; ++i) text += line + "\r\n";
    std::vector<Times> marked;
    std::vector<Times> one;
    std::vector<Times> none;
    for (int r = 0; r < rounds; ++r) {
      marked.push_back(Sweep(&window, text, Sjis("山")));
      one.push_back(Sweep(&window, text, "1"));
      none.push_back(Sweep(&window, text, ""));
      std::printf(
          "%zu bytes round %d: marked %.1f %.2f %.2f, one mark %.1f %.2f %.2f, none %.1f %.2f "
          "%.2f\n",
          bytes, r, marked.back().first, marked.back().down, marked.back().right, one.back().first,
          one.back().down, one.back().right, none.back().first, none.back().down,
          none.back().right);
    }
    const auto median = [](const std::vector<Times>& v, double Times::*field) {
      std::vector<double> values;
      for (const Times& t : v) values.push_back(t.*field);
      return Median(values);
    };
    for (const auto& [name, field] :
         {std::pair{"first paint ms", &Times::first}, std::pair{"down ms/step", &Times::down},
          std::pair{"right ms/step", &Times::right}}) {
      const double m = median(marked, field);
      const double o = median(one, field);
      const double n = median(none, field);
      std::printf("%zu bytes %s: marked %.2f, one mark %.2f, none %.2f, marked/one mark %.2f\n",
                  bytes, name, m, o, n, o > 0 ? m / o : 0);
    }
  }
  return 0;
}

}  // namespace
}  // namespace tesora

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  return tesora::Main(std::max(rounds, 1));
}
