// Helpers for tests on a POSIX file system (temp_folder.h gives the folder).
//
//   WriteWholeFile(dir.path() + "/tesora.ini", "x");   // a TempFolder dir
//   EXPECT_EQ(ReadWholeFile(dir.path() + "/tesora.ini"), "x");
//
//   GuardedFifo fifo(dir.path() + "/01.dat");   // a FIFO no test can hang on
//   ... code under test opens it ...
//   EXPECT_FALSE(fifo.rescued());            // nobody waited in opening it
//
//   ScopedMappingBudget none(0);               // every Map is refused meanwhile
//
//   if (!CanSwitchUser()) GTEST_SKIP();
//   int code = RunAsOtherUser([&] { ... return 0; });   // in a child process
//   code = RunAsUser(kThirdUser, kThirdGroup, [&] { ... });
//
// A test that needs a second user (a file of someone else's, a folder that
// refuses the user) runs that part as the user `nobody` in a child process,
// which it can do only when it runs as root.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tesora {

// The whole file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Creates or replaces the file with exactly these bytes; aborts on failure.
void WriteWholeFile(const std::string& path, const std::string& contents);

// A FIFO at `path`, with a thread that opens its other end whenever someone
// waits in opening it for reading, and that then closes it at once, so that
// such an opening returns and reads the end of the file instead of waiting
// for ever. rescued() tells whether that happened, which a test expects not to.
class GuardedFifo {
 public:
  explicit GuardedFifo(std::string path);
  ~GuardedFifo();
  GuardedFifo(const GuardedFifo&) = delete;
  GuardedFifo& operator=(const GuardedFifo&) = delete;

  bool rescued() const { return rescued_.load(); }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> rescued_{false};
  std::thread guard_;
};

// While it lives, the POSIX Env's mappings (ReadableFile::Map) may take only
// `slots` of the slots of its mapping budget (0: every mapping is refused),
// so that a test runs the fallback of a caller whose mapping was refused.
class ScopedMappingBudget {
 public:
  explicit ScopedMappingBudget(int slots);
  ~ScopedMappingBudget();
  ScopedMappingBudget(const ScopedMappingBudget&) = delete;
  ScopedMappingBudget& operator=(const ScopedMappingBudget&) = delete;

 private:
  int before_;
};

// The user and group another user's part of a test runs as (nobody, nogroup),
// and a third user with a group of its own, for tests of one user against
// another.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;
inline constexpr uid_t kThirdUser = 65533;
inline constexpr gid_t kThirdGroup = 65533;

// True when the test runs as root and so may run parts as kOtherUser.
bool CanSwitchUser();
// Runs `part` in a child process as kOtherUser and kOtherGroup (with no
// other groups), and returns what it returns (128 + the signal when it was
// killed). GoogleTest's checks inside `part` do not reach the test: let it
// print what went wrong and return non-zero. Needs CanSwitchUser().
int RunAsOtherUser(const std::function<int()>& part);
// The same as the user `uid` of the group `gid`.
int RunAsUser(uid_t uid, gid_t gid, const std::function<int()>& part);

}  // namespace tesora
