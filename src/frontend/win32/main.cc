// tesora.exe: the telephone-directory search window on Windows.
//
// The program reads no command line. Geometry and font heights are device
// pixels, so the program tells the system it does its own scaling (none):
// the system then does not stretch the window on a high-resolution screen.
#include <windows.h>

#include "frontend/win32/win32_front_end.h"
#include "frontend/win32/win32_window.h"
#include "platform/env.h"
#include "window/main_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  SetProcessDPIAware();
  tesora::Win32Window window;  // created hidden from the window definition
  if (!window.Create(instance)) return 1;
  tesora::MainForm form(tesora::Env::Default(), &window);
  tesora::Win32FrontEnd front(&form, &window);
  window.Show();
  if (!front.Start().ok()) return 1;
  return front.Run();
}
