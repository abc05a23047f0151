// A fresh folder on the real file system for a test, removed with all it
// holds when the object goes; and what the tests need to know of the user.
//
//   TempFolder dir;
//   dir.WriteFile("2026/13.dat", "line\r\n");    // folders made on the way
//   std::string path = dir.path() + std::string(1, Env::kSeparator) + "x.ini";
//   if (RunningAsRoot()) GTEST_SKIP() << "root may write read-only files";
#pragma once

#include <string>

namespace tesora {

class TempFolder {
 public:
  // Below the system's temporary folder, with a name no other folder has.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's absolute path in the system's form, without a separator at
  // its end.
  const std::string& path() const { return path_; }
  // Writes `bytes` to the file `name` ('/' between folders) below the
  // folder, creating folders on the way.
  void WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// True when the process may write files that are read-only to everyone else
// (root on POSIX). Never on Windows, where tests run as a plain user.
bool RunningAsRoot();

}  // namespace tesora
