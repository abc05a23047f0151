// What the window test's driver (window_driver.cc) and its probe DLL
// (window_probe.cc) share: the names by which the driver reaches the probe,
// and text as code page 932 bytes, as both report and compare it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tesora::probe {

// The hook the DLL exports, which the driver installs on the window's thread.
inline constexpr char kHookName[] = "TesoraProbeHook";
// The registered message the driver sends the window to ask for the report.
inline constexpr wchar_t kMessageName[] = L"TesoraWindowProbe";

inline std::string Cp932(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace tesora::probe
