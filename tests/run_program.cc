/*
 * Runs a child program and collects its result, with one RunProgram for Windows and one for POSIX.
 * Both point the child's output streams at files in a temporary folder, wait for the child to end,
 * then read the files back into a ProgramRun while that folder object is still alive. On Windows
 * the parent redirects its own descriptors around the spawn, while on POSIX the forked child
 * redirects itself. ScopedEnvironment changes this process's environment, which children started
 * during its lifetime inherit.
 */
#include "run_program.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text_output.h"
#include "platform/utf.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#else
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tesora {
namespace {

// Binary mode keeps CR LF as written. A file that can't be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Copying unit by unit works because wchar_t is a UTF-16 unit on Windows.
std::wstring Wide(const std::string& utf8) {
  std::u16string w;
  if (!Utf8ToUtf16(utf8, &w)) throw std::runtime_error("not UTF-8: " + utf8);
  return std::wstring(w.begin(), w.end());
}

// One argument of a command line, quoted so that the C runtime's split gives
// it back unchanged: backslashes count only in front of a quote.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument must still get quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Doubles the pending backslashes and adds one to escape the quote: a\"b has one backslash
    // before the quote, so three are written, giving "a\\\"b".
    if (c == L'"') backslashes = backslashes * 2 + 1;
    q.append(backslashes, L'\\');
    backslashes = 0;
    q.push_back(c);
  }
  // Trailing backslashes now stand before the closing quote, so they are doubled to keep it from
  // being escaped.
  q.append(backslashes * 2, L'\\');
  q.push_back(L'"');
  return q;
}
#endif

}  // namespace

#ifdef _WIN32

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd) {
  // The streams go to files rather than pipes, so that neither can fill up
  // while the other is being read. The child gets them as its standard
  // handles through this process's descriptors 0, 1 and 2, which are put
  // back afterwards.
  TempFolder capture;
  const std::wstring out_path = Wide(capture.path() + "\\stdout");
  const std::wstring err_path = Wide(capture.path() + "\\stderr");
  std::vector<std::wstring> quoted;
  quoted.push_back(Quote(Wide(program)));
  for (const std::string& a : args) quoted.push_back(Quote(Wide(a)));
  // These pointers refer into `quoted`, which must be complete before they are taken and must
  // outlive the spawn.
  std::vector<const wchar_t*> argv;
  for (const std::wstring& q : quoted) argv.push_back(q.c_str());
  argv.push_back(nullptr);

  // Flushed before the redirection, so that text this process has buffered can't end up in the
  // capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved[3] = {_dup(0), _dup(1), _dup(2)};
  const int in = _wopen(L"NUL", _O_RDONLY | _O_BINARY);
  const int out =
      _wopen(out_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  const int err =
      _wopen(err_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  wchar_t* old_cwd = _wgetcwd(nullptr, 0);
  intptr_t code = -1;
  // _dup2 returns 0 on success here, not the new descriptor as POSIX dup2 does. If a step fails,
  // nothing is started and `code` stays -1.
  if (in >= 0 && out >= 0 && err >= 0 && _dup2(in, 0) == 0 && _dup2(out, 1) == 0 &&
      _dup2(err, 2) == 0 && _wchdir(Wide(cwd).c_str()) == 0) {
    code = _wspawnv(_P_WAIT, Wide(program).c_str(), argv.data());
  }
  for (int fd = 0; fd < 3; ++fd) {
    _dup2(saved[fd], fd);
    _close(saved[fd]);
  }
  if (old_cwd != nullptr) {
    _wchdir(old_cwd);
    std::free(old_cwd);
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) _close(fd);
  }
  ProgramRun run;
  run.exit_code = static_cast<int>(code);
  run.out = ReadAll(capture.path() + "\\stdout");
  run.err = ReadAll(capture.path() + "\\stderr");
  return run;
}

#else

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd) {
  // The streams go to files rather than pipes, so that neither can fill up
  // while the other is being read.
  TempFolder capture;
  const std::string out_path = capture.path() + "/stdout";
  const std::string err_path = capture.path() + "/stderr";

  // Built before the fork, since allocating memory is not async-signal-safe. The strings stay
  // owned by `program` and `args`.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // In the child only async-signal-safe calls until exec.
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      // _exit skips the exit handlers and stream buffers copied from the parent. The caller sees a
      // failed setup as exit code 127.
      _exit(127);
    }
    // Returns only on failure, so the next line also reports 127.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  // wait4 also gives the resource usage of this one child, from which the peak memory is taken.
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  ProgramRun run;
  // A child that calls exit(3) gives 3; one killed by a signal gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_rss_kib = usage.ru_maxrss;
  run.out = ReadAll(out_path);
  run.err = ReadAll(err_path);
  return run;
}

#endif

std::string TextAsWritten(const std::string& utf8) {
#ifdef _WIN32
  std::string bytes;
  Cp932Encoder("\r\n")->Encode(utf8, &bytes);
  return bytes;
#else
  return utf8;
#endif
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  // The old value is copied before the change, because getenv's pointer may not survive it. `had_`
  // tells an unset variable from an empty one.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
#ifdef _WIN32
  // An empty value removes the variable on Windows, so null and "" act alike there.
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

ScopedEnvironment::~ScopedEnvironment() {
#ifdef _WIN32
  _putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
#else
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
#endif
}

}  // namespace tesora
