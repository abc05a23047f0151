// Running a built program in a test: its exit status and both output streams.
//
//   ProgramRun r = RunProgram("/build/src/cli/tesora-search", {"--help"}, "/tmp/x");
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_THAT(r.out, HasSubstr("Usage"));
#pragma once

#include <string>
#include <vector>

namespace tesora {

struct ProgramRun {
  int exit_code = -1;  // the program's exit status; -1 when it did not exit normally
  std::string out;     // everything written to standard output, byte for byte
  std::string err;     // everything written to standard error
};

// Runs `program` with `args` (the arguments after its name, passed unchanged)
// in the folder `cwd`, with standard input empty, and waits for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);

// A fresh folder below the system's temporary folder, removed with all it
// holds when the object is destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to the file `name` below the folder, creating folders on the way.
  void WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace tesora
