// FakeEnv: an in-memory Env for tests, with failure injection.
//
//   FakeEnv env;
//   env.SetFile("/app/tesora.ini", "abc\r\n");
//   env.FailWriteAfter(3);               // the 4th Append from now fails (disk full)
//   env.SetReadOnly("/app/tesora.ini");  // CheckWritable and OpenWrite refuse it
//   env.FailOpen("/app/2026/13.dat", Reason::kAccessRefused);
//
// Paths are compared as given; a file's folder "exists" when it was added with
// AddFolder or holds a file. The current folder is set with SetCurrentFolder.
// Tests write paths with FakePath, so that they have the platform's separator
// like the paths the program builds and one test runs on every platform:
//
//   env.SetFile(FakePath("/app/2026/13.dat"), ...);   // "\app\2026\13.dat" on Windows
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/env.h"

namespace tesora {

// `slashed` with every '/' replaced by the platform's separator (Env::kSeparator).
std::string FakePath(std::string_view slashed);

class FakeEnv : public Env {
 public:
  FakeEnv();

  // --- set-up and inspection --------------------------------------------
  void SetFile(const std::string& path, std::string contents);
  bool HasFile(const std::string& path) const;
  // The contents of a file; empty when there is none.
  std::string FileContents(const std::string& path) const;
  // Every file path, in order.
  std::set<std::string> Files() const;
  void AddFolder(const std::string& folder);
  void SetCurrentFolder(std::string folder) { cwd_ = std::move(folder); }
  void SetReadOnly(const std::string& path);

  // --- failure injection ----------------------------------------------------
  // The next opening of `path` (read or write) fails with `reason`; sticky.
  void FailOpen(const std::string& path, Reason reason);
  // After `n` more successful Appends (any file), every Append fails (disk full).
  void FailWriteAfter(int n) { writes_left_ = n; }
  void FailSync(bool fail) { fail_sync_ = fail; }
  void FailClose(bool fail) { fail_close_ = fail; }
  void FailRename(bool fail) { fail_rename_ = fail; }
  // Reads of `path` fail with an I/O error after `bytes` bytes were delivered:
  // Read once its position has reached `bytes`, ReadAt for offsets from `bytes` on.
  void FailReadAfter(const std::string& path, uint64_t bytes);
  // CurrentFolder fails.
  void FailCurrentFolder(bool fail) { fail_cwd_ = fail; }

  // Number of Append calls that succeeded so far, over all files.
  int appends() const { return appends_; }
  // Number of successful OpenRead and OpenWrite calls.
  int opens() const { return opens_; }

  // --- Env ------------------------------------------------------------------
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CheckWritable(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status CurrentFolder(std::string* folder) override;

 private:
  class Reader;
  class Writer;
  bool FolderExists(const std::string& path) const;

  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::set<std::string> folders_;
  std::set<std::string> read_only_;
  std::map<std::string, Reason> fail_open_;
  std::map<std::string, uint64_t> fail_read_after_;
  std::string cwd_ = std::string(1, Env::kSeparator);
  int writes_left_ = -1;  // -1: never fail
  bool fail_sync_ = false;
  bool fail_close_ = false;
  bool fail_rename_ = false;
  bool fail_cwd_ = false;
  int appends_ = 0;
  int opens_ = 0;
};

}  // namespace tesora
