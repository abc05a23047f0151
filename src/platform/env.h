// Env: everything Tesora asks of the operating system, behind one interface.
//
// The real implementation (Env::Default(), POSIX) talks to the system; the
// fake one (FakeEnv, testing/fake_env.h) keeps files in memory and can be told to
// fail any operation, so that tests can reach every failure path.
//
//   Env* env = Env::Default();
//   std::unique_ptr<ReadableFile> f;
//   Status s = env->OpenRead("/data/2026/13.dat", &f);
//   char buf[32768];
//   size_t got;
//   s = f->Read(buf, sizeof buf, &got);   // got == 0 at the end of the file
//
//   std::unique_ptr<FileMapping> m;       // or the bytes in memory, where the
//   if (f->Map(&m).ok()) {                // system can map files (else ReadAt)
//     ... m->data()[i] for i < m->size() ...
//     if (m->Faulted()) ... drop what was read and read with ReadAt or Read
//   }
//
// Replacing a file whole, as the settings file is saved: the new bytes go to
// a fresh file beside it, which takes the old file's place in one step only
// once it is complete and on the device. The fresh file stays open until it
// has taken the place, so that no other program's clearing-away takes it
// for a leftover.
//
//   std::unique_ptr<WritableFile> f;
//   std::string tmp;
//   s = env->CreateFresh("/app/.tesora~", &f, &tmp);   // "/app/.tesora~k3x9q", mode 0600
//   s = f->Append(bytes);  s = f->Sync();
//   s = env->Replace(tmp, "/app/tesora.ini", std::move(f), {});   // mode, owner, group kept
//   s = env->SyncFolder("/app/");
//   ... on any failure: env->Remove(tmp)
//
// Writing a file where it is (a file with other names, say), keeping its
// bytes until the new ones are over them:
//
//   std::unique_ptr<RewritableFile> r;
//   s = env->OpenInPlace("/app/tesora.ini", &r);
//   s = r->WriteAt(0, bytes);  s = r->Truncate(bytes.size());  s = r->Sync();
//
// Paths are byte strings passed to the system unchanged (on Windows: in the
// ANSI code page, to the A functions). Failures come back as a Status with the
// path attached and the reasons of status.h: a missing file or folder is
// kNotFound, a permission, sharing or lock refusal is kAccessRefused, a name
// the system rejects is kBadName, anything else is kSystem, each with the
// errno that comes closest (on Windows the system's error mapped to one).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace tesora {

// The bytes of a file as found at opening, mapped read-only into memory
// (ReadableFile::Map). Another program may still shrink or rewrite the file
// meanwhile: an access to a byte the file no longer holds does not end the
// program (as a plain mapping would, with a bus error) but reads as zero and
// sets Faulted(). Whoever reads through a mapping checks Faulted() after
// reading and, when it is set, drops what it got and reads the file again
// with ReadAt or Read, which report what happened. Destroying the mapping
// unmaps it; the file may be closed before.
//
// Threads: several threads may read one mapping and call Faulted and Release
// at once.
class FileMapping {
 public:
  // Bytes readable past size(), all zero: room for vector loads that run a
  // little past the end.
  static constexpr size_t kSlack = 4096;

  FileMapping() = default;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  virtual ~FileMapping() = default;
  // Byte i of the file is data()[i] for i < size(); the kSlack bytes after
  // the last one read as zero.
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  // True once a read through the mapping met a byte the file could not give
  // (it shrank, or the system failed to read it): bytes read since the
  // mapping was made may then be zeros the file never held. Stays true.
  virtual bool Faulted() const = 0;
  // The bytes [offset, offset + n) are not needed for a while: the system
  // may drop the pages that hold them from the process's memory (they stay
  // in its file cache), bytes next to them on those pages included. Reading
  // any of them again afterwards is allowed and gives the file's bytes.
  virtual void Release(uint64_t offset, uint64_t n) = 0;

 protected:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

struct FileInfo;

// A file open for reading, read front to back.
//
// Threads: ReadAt and Size may be called from several threads at once (the
// fast scan's workers read one file together); the other calls come from one
// thread at a time, which may be any thread.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  virtual ~ReadableFile() = default;
  // What the opened file is (FileInfo), asked of the file itself rather than
  // of a name, which may lead elsewhere by now. A file that cannot tell fails
  // with kSystem (ENOTSUP).
  virtual Status Info(FileInfo* info);
  // Keeps this program's writers off the file while it is open (they take
  // it for writing with OpenWrite, OpenInPlace and CreateFresh, and are
  // refused with EBUSY meanwhile), so that a reader never meets one half
  // way. While one of them holds it, the result is kAccessRefused with
  // EBUSY, and the file may be read on all the same. Where the system keeps
  // writers off by other means (Windows: the sharing of the opening), or
  // has no such lock, nothing is done.
  virtual Status HoldAgainstWriters() { return Status::Ok(); }
  // Size in bytes, as found when the file was opened.
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes into buf from the current position and advances it.
  // *got == 0 means no byte is left. Fewer than n bytes is not an error.
  virtual Status Read(char* buf, size_t n, size_t* got) = 0;
  // Reads up to n bytes at `offset` into buf without using or moving the
  // position of Read, so that several threads may read one file at once and a
  // line reader may still start at the front afterwards. Fewer than n bytes
  // come back only at the end of the file or just before a failure; reading
  // on from there gives 0 bytes or the failure. A file that cannot read at an
  // offset fails with kSystem (ENOTSUP), which callers treat like any read
  // failure.
  virtual Status ReadAt(uint64_t /*offset*/, char* /*buf*/, size_t /*n*/, size_t* got) {
    *got = 0;
    return Status::Error(Reason::kSystem, {}, ENOTSUP);
  }
  // Maps the file's Size() bytes into memory (FileMapping). A file or a
  // system that cannot map fails with kSystem (ENOTSUP by default); ReadAt
  // then reads the same bytes. An empty file cannot be mapped.
  virtual Status Map(std::unique_ptr<FileMapping>* mapping) {
    mapping->reset();
    return Status::Error(Reason::kSystem, {}, ENOTSUP);
  }
};

// A file open for writing. Every Append goes to the system at once.
//
// Threads: one thread at a time, which may be any thread.
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view bytes) = 0;
  // Forces what was appended to the storage device.
  virtual Status Sync() = 0;
  // Releases the file. Destroying an open file closes it too, ignoring errors.
  virtual Status Close() = 0;
};

// What a name in a folder is. GetFileInfo tells it without following a
// symbolic link at the end of the path.
enum class FileKind {
  kMissing,  // no file of that name (or a folder on the path is missing or is a file)
  kRegular,  // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link, whatever it points to
  kOther,    // a FIFO, a device, a socket: never opened by this program
};

// Who may read a file, where the system says so with an owner, a group and
// permission bits (POSIX). Where it does not (on Windows a file's security
// says it), `known` is false and nothing is limited by it.
struct FileAccess {
  bool known = false;
  uint64_t owner = 0;
  uint64_t group = 0;
  uint32_t mode = 0;  // the permission bits (07777)
};

// The mode for a file of `mode` and `group` that shows its bytes to no one
// `shown` did not show them to. The bits of everyone are kept as far as
// `shown` gave them to everyone; the group's bits, for the same group, as far
// as `shown` gave them to its group, and for another group as far as it gave
// them both to its group and to everyone (a member of the other group may or
// may not be in the first one). The owner's bits and the special bits stay.
// `mode` itself when `shown` is not known.
constexpr uint32_t NarrowedMode(uint32_t mode, uint64_t group, const FileAccess& shown) {
  if (!shown.known) return mode;
  const uint32_t others = shown.mode & 07;
  const uint32_t its_group = shown.mode & 070;
  const uint32_t group_bits = group == shown.group ? its_group : its_group & (others << 3);
  return (mode & ~077u) | (mode & group_bits) | (mode & others);
}

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  // The names the file has in the file system; a regular file with more than
  // one shares its bytes with its other names, which a replacement by rename
  // would part from it.
  uint64_t hard_links = 0;
  bool owned_by_user = false;   // owned by the user the program runs as
  bool owned_by_admin = false;  // owned by the system's administrator (root)
  uint64_t size = 0;            // of a regular file, in bytes
  FileAccess access;
  // Which file it is: every name of one file gives the same pair (POSIX:
  // the device and the inode; Windows: the volume and the file's index).
  // Both 0 where the system cannot tell.
  uint64_t device = 0;
  uint64_t file_id = 0;
};

inline Status ReadableFile::Info(FileInfo*) {
  return Status::Error(Reason::kSystem, {}, ENOTSUP);
}

// True when both name one file, as far as the system can tell.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id &&
         (a.device != 0 || a.file_id != 0);
}

// True for the refusal of a file that another writer holds at the moment
// (another save of the settings file): worth asking again shortly.
inline bool FileHeldByAnotherWriter(const Status& s) {
  return s.reason() == Reason::kAccessRefused && s.os_errno() == EBUSY;
}

// A file open to be written where it is (Env::OpenInPlace): its bytes stay
// until they are written over, and no other writer of this program has it
// while it is open.
//
// Threads: one thread at a time, which may be any thread.
class RewritableFile {
 public:
  RewritableFile() = default;
  RewritableFile(const RewritableFile&) = delete;
  RewritableFile& operator=(const RewritableFile&) = delete;
  virtual ~RewritableFile() = default;
  // What the opened file is, asked of the file itself.
  virtual Status Info(FileInfo* info) = 0;
  // Reads up to n bytes at `offset`; fewer only at the end of the file.
  virtual Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) = 0;
  // Writes `bytes` at `offset`, growing the file where they reach past its
  // end. A failure (a full disk) may leave a part of them written.
  virtual Status WriteAt(uint64_t offset, std::string_view bytes) = 0;
  // Cuts the file to `size` bytes, or makes it that long.
  virtual Status Truncate(uint64_t size) = 0;
  // Narrows who may read the file to those `shown` let read (NarrowedMode).
  // kAccessRefused when the file would need it and this user may not change
  // its mode; nothing to do where `shown` is not known.
  virtual Status LimitAccess(const FileAccess& shown) = 0;
  // Forces what was written to the storage device.
  virtual Status Sync() = 0;
  // Releases the file. Destroying an open file closes it too, ignoring errors.
  virtual Status Close() = 0;
};

// Threads: the real Env (Env::Default()) may be called from several threads
// at once, but for the operations that create a file or give it its mode
// (OpenWrite, OpenInPlace, CreateFresh, Replace), which come from one thread
// at a time: the POSIX Env reads the process's umask by setting it for a
// moment (as OwnFolder::OpenUp does, own_folder.h). The files it opens say
// what they allow. An Env made for tests may
// allow less (FakeEnv: one thread at a time but for the reads of its files).
class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The process-wide real environment. Never deleted.
  static Env* Default();

  // Opens an existing regular file for reading. Other programs may read and
  // write it meanwhile; nothing is locked. Anything that is not a regular
  // file fails with kAccessRefused, and the opening never waits: a folder, a
  // FIFO, a device, a socket, and a file whose size tells nothing of what it
  // holds (the files of /proc) are refused without being read.
  virtual Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;

  // Creates the file, or empties it when it exists; the folder must exist.
  // Other programs may read it while it is open but not write it: the POSIX
  // implementation takes an exclusive advisory lock, and an opening that finds
  // the lock held fails with kAccessRefused, before anything is emptied. Only
  // a regular file is opened: a symbolic link at the end of the path (callers
  // resolve links themselves, ReadLink), a folder, a FIFO or a device fails
  // with kAccessRefused, without waiting and without emptying anything.
  virtual Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // Fails with kAccessRefused when an existing file could not be opened for
  // writing (read-only file, locked, no right to it, or not a regular file);
  // succeeds when the file can be written or does not exist. Changes nothing,
  // never waits, opens nothing but a regular file and follows no symbolic
  // link at the end of the path (a link is refused).
  virtual Status CheckWritable(const std::string& path) = 0;

  // Opens an existing regular file for reading and writing where it is,
  // keeping its bytes (RewritableFile). As with OpenWrite, only a regular
  // file is opened, never through a symbolic link at the end of the path and
  // without waiting, others may read it meanwhile but not write it, and a
  // file that another writer holds is refused (EBUSY). A missing file is
  // kNotFound; when `create` is set it is made instead, exclusively (a name
  // that is taken meanwhile is refused), with the mode of a new file
  // narrowed to `shown` (NarrowedMode).
  virtual Status OpenInPlace(const std::string& path, bool create, const FileAccess& shown,
                             std::unique_ptr<RewritableFile>* file) = 0;

  // What `path` names, without following a symbolic link at its end. A name
  // that does not exist gives kMissing and succeeds.
  virtual Status GetFileInfo(const std::string& path, FileInfo* info) = 0;

  // The path that the symbolic link `path` points to, usable as it is: a
  // relative target is joined to the link's folder. kInvalidArgument when
  // `path` is no link.
  virtual Status ReadLink(const std::string& path, std::string* target) = 0;

  // Creates a new, empty file for writing under a fresh name: `path_prefix`
  // (a folder, its separator and the start of a name) followed by
  // kFreshNameChars characters from [0-9a-z]. The file is created
  // exclusively: an existing name, a symbolic link or a dangling one
  // included, is never opened, and another name is tried. Until Replace
  // gives it the attributes of the file it replaces, only its owner may read
  // or write it (mode 0600), and where the system hides files by an
  // attribute rather than by a leading '.' (Windows) it is hidden. While it
  // is open, RemoveLeftover leaves it alone. A folder that refuses new files
  // gives kAccessRefused. *path receives the file's name.
  virtual Status CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                             std::string* path) = 0;
  static constexpr size_t kFreshNameChars = 5;

  // Replaces `to` with `from` in one step (rename on POSIX), `from` being a
  // file made by CreateFresh in the same folder, whose bytes the caller has
  // synced, and `from_file` the file CreateFresh gave (nullptr when it was
  // closed already). First `from` gets what `to` has besides its bytes, so
  // that the replacement loses none of it: its mode, owner and group on POSIX
  // (its attributes and security where the system keeps them otherwise);
  // when `to` does not exist, the mode a new file gets (0666 less the umask).
  // The mode is then narrowed to `shown` (NarrowedMode). These changes are
  // made durable (POSIX: `from` is synced again), then `from` is renamed,
  // and only then is `from_file` closed, so that no other program takes
  // `from` for a leftover in between (where the system cannot rename an open
  // file, Windows, it is closed just before). When `to` is not a regular
  // file, or one of these cannot be given to `from` (an owner or group that
  // this user may not set), nothing is renamed and the result is
  // kAccessRefused: the caller may then write `to` in place. A `from` that
  // is gone (another program removed it) is kNotFound. The folder is not
  // synced: SyncFolder. (Not named ReplaceFile: <windows.h> makes that name a
  // macro.)
  virtual Status Replace(const std::string& from, const std::string& to,
                         std::unique_ptr<WritableFile> from_file, const FileAccess& shown) = 0;

  // Gives `from`, a file made by CreateFresh (open or closed), the name `to`
  // in the same folder, a name that no file may have: a taken one fails
  // (kSystem, EEXIST) and nothing changes. The folder is not synced.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;

  // Forces the folder's names (a file created, replaced or removed in it) to
  // the storage device, so that they survive a crash. A separator at the end
  // is allowed; "" is the current folder. Succeeds where the system has no
  // such operation.
  virtual Status SyncFolder(const std::string& folder) = 0;

  // The names in a folder, "." and ".." left out, in no particular order. A
  // separator at the end is allowed; "" is the current folder.
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;

  // Removes what an ended writer left behind: `path` is removed only when it
  // is a regular file with no other name (not a link) that no one has open
  // from CreateFresh (a save still in progress), whoever owns it, where this
  // user may remove it. Otherwise the result is kAccessRefused (or the
  // system's refusal) and nothing changes.
  virtual Status RemoveLeftover(const std::string& path) = 0;

  // Removes a file.
  virtual Status Remove(const std::string& path) = 0;

  // The absolute path of the current folder, without a separator at its end
  // (except for a root: "/", "C:\").
  virtual Status CurrentFolder(std::string* folder) = 0;

  // The separator that joins a folder and a name in built paths: '/' on
  // POSIX, '\\' on Windows. Paths are split by platform/path.h.
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

 protected:
  // An Env of files in memory (FakeEnv) may be moved whole, as a test that
  // starts again from nothing does; never copied, nor moved as a mere Env.
  Env(Env&&) = default;
  Env& operator=(Env&&) = default;
};

// An Env that hands every operation on to another one: derive from it and
// override what should behave otherwise (a test's Env that changes files as
// they are opened, say).
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_->OpenRead(path, file);
  }
  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return target_->OpenWrite(path, file);
  }
  Status CheckWritable(const std::string& path) override { return target_->CheckWritable(path); }
  Status OpenInPlace(const std::string& path, bool create, const FileAccess& shown,
                     std::unique_ptr<RewritableFile>* file) override {
    return target_->OpenInPlace(path, create, shown, file);
  }
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    return target_->GetFileInfo(path, info);
  }
  Status ReadLink(const std::string& path, std::string* target) override {
    return target_->ReadLink(path, target);
  }
  Status CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                     std::string* path) override {
    return target_->CreateFresh(path_prefix, file, path);
  }
  Status Replace(const std::string& from, const std::string& to,
                 std::unique_ptr<WritableFile> from_file, const FileAccess& shown) override {
    return target_->Replace(from, to, std::move(from_file), shown);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_->Rename(from, to);
  }
  Status SyncFolder(const std::string& folder) override { return target_->SyncFolder(folder); }
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    return target_->ListFolder(folder, names);
  }
  Status RemoveLeftover(const std::string& path) override { return target_->RemoveLeftover(path); }
  Status Remove(const std::string& path) override { return target_->Remove(path); }
  Status CurrentFolder(std::string* folder) override { return target_->CurrentFolder(folder); }

 private:
  Env* target_;
};

}  // namespace tesora
