// FakeEnv: an in-memory Env for tests, with failure injection and crashes.
//
//   FakeEnv env;
//   env.SetFile("/app/tesora.ini", "abc\r\n");
//   env.FailWriteAfter(3);               // the 4th Append from now fails (disk full)
//   env.SetReadOnly("/app/tesora.ini");  // CheckWritable and OpenWrite refuse it
//   env.FailOpen("/app/2026/13.dat", Reason::kAccessRefused);
//   env.AddSpecial("/app/2026/01.dat");  // a FIFO or a device: never opened
//
// Paths are compared as given; a file's folder "exists" when it was added with
// AddFolder or holds a file. The current folder is set with SetCurrentFolder.
// Tests write paths with FakePath, so that they have the platform's separator
// like the paths the program builds and one test runs on every platform:
//
//   env.SetFile(FakePath("/app/2026/13.dat"), ...);   // "\app\2026\13.dat" on Windows
//
// Crashes. Like a disk with a cache, the env keeps apart what the files hold
// now and what the device holds: a file's bytes reach the device when the
// file is synced (Sync), and a name created, replaced or removed in a folder
// when the folder is synced (SyncFolder). Emptying a file by opening it for
// writing reaches the device at once (the worst case: the emptying before
// the new bytes), and of bytes written over a file where it is (WriteAt,
// Truncate) and not synced, a crash leaves the first half on the device
// (a torn write). Files set up with SetFile are on the device already.
//
//   env.LosePowerAfter(5);   // the 6th operation from now, and every later one, fails
//   SaveSettings(...);       // stopped part-way
//   env.Crash();             // back to what the device holds; the files work again
//   // or: env.Kill();       // the program was killed there: the files keep what they hold
//
// Owners: files belong to the user (FakeEnv::kUser, group kGroup) unless
// SetForeignOwner gives them to kOtherUser; GetFileInfo tells FileAccess.
//
// Every operation, on the env or on a file it opened, first calls the hook
// set with OnOperation, with the operation's name ("Append", "Sync", "Close",
// "OpenWrite", "CreateFresh", "Replace", "Rename", "SyncFolder",
// "OpenInPlace", "WriteAt", "Truncate", ...) and its path,
// so that a test can look at the files in the middle of a caller's work, or
// do something there.
//
// Threads: one thread at a time, the env and its files together, but for
// ReadAt and the mappings of the files it opened for reading, which several
// threads may use at once (as the fast scan's workers do).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
  // Every file path, in order (links and special files included).
  std::set<std::string> Files() const;
  void AddFolder(const std::string& folder);
  void SetCurrentFolder(std::string folder) { cwd_ = std::move(folder); }
  void SetReadOnly(const std::string& path);
  // A FIFO, a device or a socket at `path`: GetFileInfo says kOther, and
  // every opening is refused with kAccessRefused.
  void AddSpecial(const std::string& path);
  // A symbolic link at `path` to `target` (a relative target is taken from
  // the link's folder), owned by the user or by someone else.
  void SetLink(const std::string& path, std::string target, bool owned_by_user = true);
  // The mode of a file (0644 for files set up here, 0600 for fresh ones).
  uint32_t Mode(const std::string& path) const;
  void SetMode(const std::string& path, uint32_t mode);
  // The number of names the file has (1 unless set).
  void SetHardLinks(const std::string& path, uint64_t links);
  // The file belongs to another user, whose ownership Replace cannot
  // give to a new file: it refuses.
  void SetForeignOwner(const std::string& path);
  // The folder takes no new files (CreateFresh and creating OpenWrite are
  // refused); its files stay writable.
  void SetFolderReadOnly(const std::string& folder);
  // Other users may write the folder (mode 01777 instead of 0755).
  void SetFolderShared(const std::string& folder);

  // --- failure injection ----------------------------------------------------
  // The next opening of `path` (read or write, or CreateFresh with `path` as
  // its prefix) fails with `reason`; sticky.
  void FailOpen(const std::string& path, Reason reason);
  // After `n` more successful Appends or WriteAts that make a file longer
  // (any file), every one fails (disk full). A WriteAt still writes what
  // lies over the file's own bytes, and fails where the file would grow.
  void FailWriteAfter(int n) { writes_left_ = n; }
  void FailSync(bool fail) { fail_sync_ = fail; }
  void FailClose(bool fail) { fail_close_ = fail; }
  void FailReplace(bool fail) { fail_replace_ = fail; }
  void FailSyncFolder(bool fail) { fail_sync_folder_ = fail; }
  // Reads of `path` fail with an I/O error after `bytes` bytes were delivered:
  // Read once its position has reached `bytes`, ReadAt for offsets from `bytes` on.
  // A mapping of it (on POSIX) faults from the page that holds that byte
  // on, when such a page is read, as a failing disk's page does; elsewhere
  // it says it faulted from the start.
  void FailReadAfter(const std::string& path, uint64_t bytes);
  // The file changes while it is read: the next opening of `path` reads it
  // as it is for `reads` reads (Read and ReadAt calls, and looks at a
  // mapping's Faulted(), which a reader through a mapping makes after
  // reading; they may come on any thread), and then as `contents`, which the
  // file holds from then on. A mapping shows the change too (POSIX: pages
  // past a shorter file's end fault; elsewhere such a file is not mapped).
  void ChangeAfterReads(const std::string& path, int reads, std::string contents);
  // CurrentFolder fails.
  void FailCurrentFolder(bool fail) { fail_cwd_ = fail; }

  // --- crashes ----------------------------------------------------------------
  // After `operations` more operations, every operation fails with kSystem
  // (EIO) and changes nothing, until Crash. -1: never.
  void LosePowerAfter(int operations) { operations_left_ = operations; }
  // What the device holds becomes what the files hold; files open before
  // fail from now on.
  void Crash();
  // The program that worked on the files ended at once: the files keep what
  // they hold, files open before fail from now on, and what they held is
  // free for others.
  void Kill();

  static constexpr uint64_t kUser = 1000;
  static constexpr uint64_t kGroup = 100;
  static constexpr uint64_t kOtherUser = 2000;

  void OnOperation(std::function<void(const std::string& op, const std::string& path)> hook) {
    hook_ = std::move(hook);
  }

  // Number of Append calls that succeeded so far, over all files.
  int appends() const { return appends_; }
  // Number of successful OpenRead, OpenWrite and CreateFresh calls.
  int opens() const { return opens_; }

  // --- Env ------------------------------------------------------------------
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CheckWritable(const std::string& path) override;
  Status OpenInPlace(const std::string& path, bool create, const FileAccess& shown,
                     std::unique_ptr<RewritableFile>* file) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status ReadLink(const std::string& path, std::string* target) override;
  Status CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                     std::string* path) override;
  Status Replace(const std::string& from, const std::string& to,
                 std::unique_ptr<WritableFile> from_file, const FileAccess& shown) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SyncFolder(const std::string& folder) override;
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override;
  Status RemoveLeftover(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status CurrentFolder(std::string* folder) override;

 private:
  class Contents;
  class Reader;
  class Holder;
  class Writer;
  class Rewriter;
  // One file: its bytes now and on the device, and what else it has.
  struct Node {
    std::string data;
    std::string durable;
    bool special = false;  // a FIFO or a device
    bool link = false;     // a symbolic link to `data`
    uint32_t mode = 0644;
    uint64_t hard_links = 1;
    bool owned_by_user = true;
    bool writing = false;      // open for writing (a writer holds it)
    int holders = 0;           // readers that keep writers off (HoldAgainstWriters)
    bool overwritten = false;  // written where it is since it was last synced
    uint64_t id = 0;           // its FileInfo::file_id
  };
  using Nodes = std::map<std::string, std::shared_ptr<Node>>;

  // Runs the hook and counts the operation; a failure after a power loss.
  Status Operation(const char* op, const std::string& path);
  bool FolderExists(const std::string& path) const;
  // The node `path` names, following links (a few at most); nullptr when none.
  std::shared_ptr<Node> Resolve(const std::string& path, std::string* resolved) const;
  std::shared_ptr<Node> NewNode();
  // What a file's node tells of it.
  static void InfoOf(const Node& node, FileInfo* info);
  // Counts a write against FailWriteAfter: false once writes fail.
  bool WriteAllowed();

  Nodes files_;    // the names as they are now
  Nodes durable_;  // the names as the device holds them
  std::set<std::string> folders_;
  std::set<std::string> read_only_;
  std::set<std::string> read_only_folders_;
  std::set<std::string> shared_folders_;
  std::set<std::string> foreign_;
  std::map<std::string, Reason> fail_open_;
  std::map<std::string, uint64_t> fail_read_after_;
  std::map<std::string, std::pair<int, std::string>> changes_;
  std::string cwd_ = std::string(1, Env::kSeparator);
  int writes_left_ = -1;  // -1: never fail
  int operations_left_ = -1;
  bool fail_sync_ = false;
  bool fail_close_ = false;
  bool fail_replace_ = false;
  bool fail_sync_folder_ = false;
  bool fail_cwd_ = false;
  int appends_ = 0;
  int opens_ = 0;
  uint64_t fresh_ = 0;       // names handed out by CreateFresh
  uint64_t next_id_ = 1;     // identities of files
  uint64_t generation_ = 0;  // counts crashes; files of an earlier one fail
  std::function<void(const std::string&, const std::string&)> hook_;
};

}  // namespace tesora
