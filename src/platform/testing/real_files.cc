/*
 * Gives tests whole-file reads and writes, a FIFO with a guard thread, child processes under
 * another user, and a temporary mapping limit. Set-up failures mostly abort instead of being
 * reported. The FIFO guard and the mapping limit last as long as their objects.
 */
#include "platform/testing/real_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix_mapping.h"

namespace tesora {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Flushing here brings out errors of buffered writes; a failed open shows up too, since the
  // stream stays failed.
  if (!out.flush()) std::abort();
}

GuardedFifo::GuardedFifo(std::string path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0644) != 0) std::abort();
  guard_ = std::thread([this] {
    while (!stop_.load()) {
      // Opening the writing end without waiting succeeds only while a
      // reader has the FIFO open, or waits in opening it.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        // Set before the close: a blocking reader sees the end only afterwards, when the flag
        // already tells.
        rescued_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

GuardedFifo::~GuardedFifo() {
  stop_ = true;
  guard_.join();
}

bool CanSwitchUser() {
  return ::geteuid() == 0;
}

int RunAsOtherUser(const std::function<int()>& part) {
  return RunAsUser(kOtherUser, kOtherGroup, part);
}

int RunAsUser(uid_t uid, gid_t gid, const std::function<int()>& part) {
  // Otherwise the child would inherit unflushed stdio output and print it again.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // Groups go first: after setuid the process lacks the privilege to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      std::perror("switching to the other user");
      ::_exit(100);
    }
    const int code = part();
    // _exit does not flush stdio.
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Signal 9 gives 137, for example.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

ScopedMappingBudget::ScopedMappingBudget(int slots)
    : before_(LimitMappingGuardsForTesting(slots)) {}

// Overlapping budgets must end in reverse order.
ScopedMappingBudget::~ScopedMappingBudget() {
  LimitMappingGuardsForTesting(before_);
}

}  // namespace tesora
