/*
 * Keeps a file system in memory in which tests can provoke failures, crashes and changes in the
 * middle of reading. Two maps from path to node carry the state: files_ holds the names running
 * code sees and durable_ those a crash leaves, while a node likewise has its live data and its
 * durable bytes. Sync makes a node's bytes durable and SyncFolder a folder's names, so a file
 * created through the Env survives Crash whole only after both. Counted operations first pass
 * through Operation, which runs the hook and spends the limit, before they touch the maps. Open
 * files share their node, so they follow it through a rename or removal, until Crash or Kill
 * raises generation_ and their writers fail.
 */
#include "platform/testing/fake_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix_mapping.h"
#endif

#include "platform/path.h"

namespace tesora {

namespace {
// Serves both as the root's path and as the separator put between a folder and a name when paths
// are joined.
const std::string kRoot(1, Env::kSeparator);

// Cuts the separator off the folder part, so that the result compares equal to the keys of the
// folder sets: "/d/a" gives "/d", "/a" gives "/" and a bare "a" gives "".
std::string Parent(const std::string& path) {
  const std::string_view folder = FolderPart(path);
  if (folder.size() <= 1) return std::string(folder);  // "" or the root
  return std::string(folder.substr(0, folder.size() - 1));
}

// An absolute path with "." and ".." taken out: the fake has no links among
// its folders, so the path's own words say where it leads.
std::string Normalize(const std::string& path) {
  // A relative path comes back as it is, dots included, since nothing here says which folder it
  // starts from.
  if (path.empty() || path.front() != Env::kSeparator) return path;
  std::vector<std::string_view> names;  // from the last one back
  // Each pass takes the last name and cuts it off together with the separator before it, until a
  // name starts at 0: "/a/../b" gives "b", "..", "a".
  for (std::string_view rest = std::string_view(path).substr(1);;) {
    const size_t start = NameStart(rest);
    names.push_back(rest.substr(start));
    if (start == 0) break;
    rest = rest.substr(0, start - 1);
  }
  std::vector<std::string_view> parts;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    // Read backwards, the names are in path order again, so ".." drops the folder just entered. At
    // the root there is none to drop and the path stays there: "/../a" gives "/a". Empty names,
    // from doubled separators, fall out below.
    if (*name == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!name->empty() && *name != ".") {
      parts.push_back(*name);
    }
  }
  std::string out;
  for (std::string_view part : parts) (out += Env::kSeparator) += part;
  // With no name left, as for "/a/..", the path is the root and not "".
  return out.empty() ? kRoot : out;
}

// Where the link at `link` to `target` leads.
std::string LinkTarget(const std::string& link, const std::string& target) {
  const bool absolute = !target.empty() && target.front() == Env::kSeparator;
  // A relative target starts from the link's own folder. For a link in the root the join doubles
  // the separator ("/" + "/" + "t"), which Normalize takes out again.
  return Normalize(absolute ? target : Parent(link) + kRoot + target);
}

// A folder's path without a separator at its end (the root keeps it).
std::string Folder(const std::string& folder) {
  // Folder sets are searched by exact string, so paths go through here both when stored and when
  // looked up: "/d//" and "/d" must become the same key.
  std::string f = folder;
  while (f.size() > 1 && EndsInSeparator(f)) f.pop_back();
  return f;
}
}  // namespace

std::string FakePath(std::string_view slashed) {
  std::string path(slashed);
  for (char& c : path) {
    if (c == '/') c = Env::kSeparator;
  }
  return path;
}

// The bytes of one opening of a file, which its reader and its mappings
// share: the file as it was at opening, until a change set with
// ChangeAfterReads comes, which a read on any thread may bring about. Reads
// fail from fail_after on.
class FakeEnv::Contents : public std::enable_shared_from_this<FakeEnv::Contents> {
 public:
  // data_ is copied through node_, which is declared before it and so is already set; the
  // parameter has been moved from by then. Being a copy, it does not show what a writer later does
  // to the node.
  Contents(std::shared_ptr<Node> node, uint64_t fail_after, int change_after, std::string change)
      : node_(std::move(node)),
        data_(node_->data),
        fail_after_(fail_after),
        change_after_(change_after),
        change_(std::move(change)) {}
  ~Contents() {
#ifndef _WIN32
    // Mappings already made stay valid, as POSIX keeps a mapping when its descriptor is closed.
    if (fd_ >= 0) ::close(fd_);
#endif
  }

  // Counts a read, and makes the change when its turn has come.
  void Tick() {
    // For callers that do not hold mu_. ReadAt holds it already and calls TickLocked directly,
    // because a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mu_);
    TickLocked();
  }

  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got, const std::string& path) {
    *got = 0;
    std::lock_guard<std::mutex> lock(mu_);
    // Counted before any byte is taken, so the read that brings the change about already delivers
    // the new bytes.
    TickLocked();
    // With 20 bytes and fail_after_ 10, a read of 8 at 6 succeeds with 4 bytes, and the next one,
    // at 10, fails with EIO. A read past the data but below fail_after_ succeeds with *got 0, the
    // end of the file.
    if (offset >= fail_after_) return Status::Error(Reason::kSystem, path, EIO);
    const uint64_t end = std::min<uint64_t>({offset + n, data_.size(), fail_after_});
    if (end > offset) {
      std::memcpy(buf, data_.data() + offset, end - offset);
      *got = static_cast<size_t>(end - offset);
    }
    return Status::Ok();
  }

  Status Map(uint64_t size, const std::string& path, std::unique_ptr<FileMapping>* mapping);

 private:
  // Needs mu_ held. A change_after_ of 2 lets two reads pass (2, 1, 0) and makes the change on the
  // third; it then becomes -1, so the change happens once.
  void TickLocked() {
    if (change_after_ < 0) return;
    if (change_after_ > 0) {
      --change_after_;
      return;
    }
    change_after_ = -1;
    // The node gets the new bytes too, so that whoever opens the file later sees them. Its durable
    // bytes stay as they were, and a crash therefore undoes the change.
    data_ = std::move(change_);
    node_->data = data_;
#ifndef _WIN32
    if (fd_ >= 0) WriteMapped();
#endif
  }

#ifndef _WIN32
  // The mapped file holds the bytes before the page that holds fail_after,
  // so that a mapping's page faults from there on, and only when it is read,
  // as a failing disk's page does.
  bool WriteMapped() {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to a whole page, since a fault strikes a page and not a byte: with pages of 4096
    // and fail_after_ 5000, the file holds 4096 bytes. With no failure set, the data's own size is
    // the smaller and wins.
    const uint64_t good = std::min<uint64_t>(data_.size(), fail_after_ / page * page);
    // pwrite may take fewer bytes than it is given, so the loop goes on from where it stopped.
    for (uint64_t at = 0; at < good;) {
      const ssize_t n =
          ::pwrite(fd_, data_.data() + at, static_cast<size_t>(good - at), static_cast<off_t>(at));
      if (n <= 0) return false;
      at += static_cast<uint64_t>(n);
    }
    // Cuts off what longer, earlier contents left behind. The new end also decides where faults
    // begin: touching a mapped page wholly past the end of its file raises SIGBUS.
    return ::ftruncate(fd_, static_cast<off_t>(good)) == 0;
  }
#endif

  // Guards data_, the pending change and fd_ against reads, new mappings and looks at Faulted() on
  // other threads.
  std::mutex mu_;
  std::shared_ptr<Node> node_;
  std::string data_;
  uint64_t fail_after_;
  int change_after_;  // reads before the change; -1: none (any more)
  std::string change_;
  // Stays -1 until a Map call needs a real file; later calls map the same one.
  int fd_ = -1;  // the file the mappings map (POSIX)
};

namespace {

// A mapping of the bytes as they were at opening, for a file that neither
// fails nor changes (and, where the system cannot map as the tests want, for
// one that fails: it then says it faulted from the start, so that whoever
// reads through it falls back to reading, which meets the failure).
class SnapshotMapping : public FileMapping {
 public:
  // The buffer is zeroed and kSlack bytes longer than the file, so reading slightly past the end
  // meets zeros within the buffer. With fail_after below size, only the bytes before it are copied
  // and the rest stays zero.
  SnapshotMapping(const std::string& bytes, uint64_t size, uint64_t fail_after)
      : bytes_(size + kSlack, 0), faulted_(fail_after < size) {
    std::memcpy(bytes_.data(), bytes.data(), std::min<uint64_t>(size, fail_after));
    data_ = bytes_.data();
    size_ = size;
  }
  bool Faulted() const override { return faulted_; }
  // The bytes belong to the vector until the mapping goes, so no part can be given back early.
  void Release(uint64_t, uint64_t) override {}

 private:
  std::vector<uint8_t> bytes_;
  bool faulted_;
};

// A mapping of a file that changes: each look at Faulted() counts as a read.
class ChangingMapping : public FileMapping {
 public:
  // Hands out the inner mapping's memory, not a copy, so that a rewrite of the mapped file can
  // show through it. The values come from inner_ because the parameter has been moved from.
  ChangingMapping(std::unique_ptr<FileMapping> inner, std::function<void()> tick)
      : inner_(std::move(inner)), tick_(std::move(tick)) {
    data_ = inner_->data();
    size_ = inner_->size();
  }
  bool Faulted() const override {
    // Ticks first, so a change that falls due is made before inner_ is asked. The tick locks the
    // mutex of Contents, so Faulted() must not be called while that is held.
    tick_();
    return inner_->Faulted();
  }
  void Release(uint64_t offset, uint64_t n) override { inner_->Release(offset, n); }

 private:
  std::unique_ptr<FileMapping> inner_;
  std::function<void()> tick_;
};

}  // namespace

Status FakeEnv::Contents::Map(uint64_t size, const std::string& path,
                              std::unique_ptr<FileMapping>* mapping) {
  mapping->reset();
  // mmap refuses a length of 0. The test stands before the platforms part, so an empty file gets
  // the same answer on both.
  if (size == 0) return Status::Error(Reason::kSystem, path, ENOTSUP);
  std::lock_guard<std::mutex> lock(mu_);
  const bool changes = change_after_ >= 0;
  // No change is pending and no byte inside the file fails, so a copy is enough. A fail_after_ of
  // UINT64_MAX, meaning no failure, passes here for any size.
  if (!changes && fail_after_ >= size) {
    *mapping = std::make_unique<SnapshotMapping>(data_, size, fail_after_);
    return Status::Ok();
  }
#ifdef _WIN32
  // A snapshot cannot follow a change: the file is read instead.
  if (changes) return Status::Error(Reason::kSystem, path, ENOTSUP);
  *mapping = std::make_unique<SnapshotMapping>(data_, size, fail_after_);
  return Status::Ok();
#else
  // A mapping of the system's, of a file in memory that the change rewrites
  // in place and that ends where the failing pages begin.
  if (fd_ < 0) {
    // memfd_create makes a file without a name in any folder, which vanishes with its last
    // descriptor and mapping, so the test's disk stays untouched.
    fd_ = ::memfd_create("fake-env", MFD_CLOEXEC);
    if (fd_ < 0) return Status::Error(Reason::kSystem, path, errno);
    if (!WriteMapped()) return Status::Error(Reason::kSystem, path, EIO);
  }
  std::unique_ptr<FileMapping> inner;
  // Maps the full size even where the file behind it was cut shorter: the pages beyond its end are
  // the ones meant to fault.
  Status s = MapPosixFile(fd_, size, path, &inner);
  if (!s.ok()) return s;
  // The callback's shared pointer keeps Contents, with its descriptor and pending change, alive as
  // long as the mapping, even when the reader has gone. It requires that Contents is owned by a
  // shared_ptr, as OpenRead makes it. The callback runs later, when mu_ is free, and so uses the
  // locking Tick.
  if (!changes) {
    *mapping = std::move(inner);
  } else {
    *mapping = std::make_unique<ChangingMapping>(std::move(inner),
                                                 [self = shared_from_this()] { self->Tick(); });
  }
  return Status::Ok();
#endif
}

// Bytes come from contents_, while node_ serves for what belongs to the live file: its info and
// its count of holders. The env must outlive the reader, whose destructor may look at the env's
// generation.
class FakeEnv::Reader : public ReadableFile {
 public:
  Reader(FakeEnv* env, std::shared_ptr<Node> node, std::shared_ptr<Contents> contents,
         std::string path, uint64_t size)
      : env_(env),
        node_(std::move(node)),
        contents_(std::move(contents)),
        path_(std::move(path)),
        size_(size) {}
  uint64_t Size() const override { return size_; }
  Status Info(FileInfo* info) override {
    InfoOf(*node_, info);
    // InfoOf gives the node's present size, which a writer or a change may have moved; the size at
    // opening replaces it to agree with Size().
    info->size = size_;
    return Status::Ok();
  }
  ~Reader() override {
    // Crash and Kill set the counts back to 0, so a reader from before them must not subtract its
    // hold from a count that began anew.
    if (holding_ && generation_ == env_->generation_) --node_->holders;
  }
  Status HoldAgainstWriters() override {
    if (Status s = env_->Operation("HoldAgainstWriters", path_); !s.ok()) return s;
    // Counted once, however often this is called, since the destructor takes back just one. The
    // hold is taken before the look at writing, so it lasts until the reader goes even when the
    // answer is EBUSY.
    if (!holding_) {
      holding_ = true;
      ++node_->holders;
    }
    if (node_->writing) return Status::Error(Reason::kAccessRefused, path_, EBUSY);
    return Status::Ok();
  }
  Status Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (Status s = env_->Operation("Read", path_); !s.ok()) return s;
    Status s = contents_->ReadAt(pos_, buf, n, got, path_);
    // Moves by what was delivered. After a short read the next one starts at the failing byte; a
    // failed read delivers 0, so trying again fails at the same place.
    pos_ += *got;
    return s;
  }
  // The same failure as Read: bytes before the failing one are delivered, a
  // read that starts at or after it fails. No hook: this may run on several
  // threads at once.
  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    return contents_->ReadAt(offset, buf, n, got, path_);
  }
  Status Map(std::unique_ptr<FileMapping>* mapping) override {
    return contents_->Map(size_, path_, mapping);
  }

 private:
  FakeEnv* env_;
  std::shared_ptr<Node> node_;
  std::shared_ptr<Contents> contents_;
  std::string path_;
  uint64_t size_;
  uint64_t pos_ = 0;
  // Initialised from env_, which is declared earlier and is therefore already set.
  uint64_t generation_ = env_->generation_;
  bool holding_ = false;
};

// What a file open for writing has in common, whichever way it was opened:
// its node, held against other writers until it is closed, the operations
// it counts, and its Sync and Close.
class FakeEnv::Holder {
 public:
  // The opening function has set node->writing before it makes the writer; this class only clears
  // it.
  Holder(FakeEnv* env, std::shared_ptr<Node> node, std::string path)
      : env_(env), node_(std::move(node)), path_(std::move(path)), generation_(env->generation_) {}
  ~Holder() {
    if (!closed_) node_->writing = false;
  }
  // Fails once the file is closed, or after a crash or kill; else the
  // operation counts.
  Status Usable(const char* op) {
    // A closed or stale file fails before Operation, so such a call neither runs the hook nor uses
    // up the limit.
    if (closed_) return Status::Error(Reason::kChannelNotOpen, path_);
    if (generation_ != env_->generation_) return Status::Error(Reason::kSystem, path_, EIO);
    return env_->Operation(op, path_);
  }
  Status Sync() {
    if (Status s = Usable("Sync"); !s.ok()) return s;
    if (env_->fail_sync_) return Status::Error(Reason::kSystem, path_, EIO);
    // Makes the bytes durable but not the name, which needs SyncFolder. With both copies equal
    // there is no half-written state left for Crash to build, hence the cleared mark.
    node_->durable = node_->data;
    node_->overwritten = false;
    return Status::Ok();
  }
  Status Close() {
    // Closing again succeeds without counting as an operation.
    if (closed_) return Status::Ok();
    Status s = Usable("Close");
    // The file is let go before any failure is returned, so a Close that fails still frees it for
    // the next writer.
    closed_ = true;
    node_->writing = false;
    if (!s.ok()) return s;
    if (env_->fail_close_) return Status::Error(Reason::kSystem, path_, EIO);
    return Status::Ok();
  }
  FakeEnv* env() const { return env_; }
  Node& node() const { return *node_; }
  const std::string& path() const { return path_; }

 private:
  FakeEnv* env_;
  std::shared_ptr<Node> node_;
  std::string path_;
  uint64_t generation_;
  bool closed_ = false;
};

class FakeEnv::Writer : public WritableFile {
 public:
  Writer(FakeEnv* env, std::shared_ptr<Node> node, std::string path)
      : held_(env, std::move(node), std::move(path)) {}
  Status Append(std::string_view bytes) override {
    if (Status s = held_.Usable("Append"); !s.ok()) return s;
    // A full disk refuses the whole append and leaves the data as it was, unlike WriteAt, which
    // keeps the part that needs no room.
    if (!held_.env()->WriteAllowed()) return Status::Error(Reason::kSystem, held_.path(), ENOSPC);
    held_.node().data.append(bytes);
    ++held_.env()->appends_;
    return Status::Ok();
  }
  Status Sync() override { return held_.Sync(); }
  Status Close() override { return held_.Close(); }

 private:
  Holder held_;
};

class FakeEnv::Rewriter : public RewritableFile {
 public:
  Rewriter(FakeEnv* env, std::shared_ptr<Node> node, std::string path)
      : held_(env, std::move(node), std::move(path)) {}
  Status Info(FileInfo* info) override {
    if (Status s = held_.Usable("Info"); !s.ok()) return s;
    InfoOf(held_.node(), info);
    return Status::Ok();
  }
  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (Status s = held_.Usable("ReadAt"); !s.ok()) return s;
    // Reads the live bytes, unsynced writes included. At or past the end it succeeds with *got 0.
    const std::string& d = held_.node().data;
    if (offset < d.size()) {
      *got = std::min<size_t>(n, d.size() - static_cast<size_t>(offset));
      std::memcpy(buf, d.data() + offset, *got);
    }
    return Status::Ok();
  }
  Status WriteAt(uint64_t offset, std::string_view bytes) override {
    if (Status s = held_.Usable("WriteAt"); !s.ok()) return s;
    std::string& d = held_.node().data;
    // A full disk still takes what lies over the file's own bytes, and
    // fails where the file would grow.
    const size_t fits = offset >= d.size() ? 0 : std::min(bytes.size(), d.size() - offset);
    // In a file of 10 bytes, 6 bytes written at 7 have fits 3: on a full disk those 3 are kept and
    // the call fails with ENOSPC, otherwise the file grows to 13. A write that fits entirely does
    // not ask WriteAllowed and so uses up none of its limit.
    const bool allowed = fits == bytes.size() || held_.env()->WriteAllowed();
    const std::string_view written = allowed ? bytes : bytes.substr(0, fits);
    // Must come before replace, which throws when the offset lies past the end. An allowed write
    // beyond the end fills the gap with zeros: 2 bytes at 12 in a file of 10 make 14, with bytes
    // 10 and 11 zero.
    if (d.size() < offset + written.size()) d.resize(offset + written.size(), '\0');
    d.replace(offset, written.size(), written);
    // Set before the failure is returned, because a partial write has altered the file as well and
    // a crash must mix it in.
    held_.node().overwritten = true;
    if (!allowed) return Status::Error(Reason::kSystem, held_.path(), ENOSPC);
    ++held_.env()->appends_;
    return Status::Ok();
  }
  Status Truncate(uint64_t size) override {
    if (Status s = held_.Usable("Truncate"); !s.ok()) return s;
    // A size above the present one lengthens the file with zero bytes.
    held_.node().data.resize(size, '\0');
    held_.node().overwritten = true;
    return Status::Ok();
  }
  Status LimitAccess(const FileAccess& shown) override {
    if (Status s = held_.Usable("LimitAccess"); !s.ok()) return s;
    Node& node = held_.node();
    const uint32_t narrowed = NarrowedMode(node.mode, kGroup, shown);
    // Asking for nothing narrower succeeds even on another user's file; only a real change needs
    // ownership, as chmod does.
    if (narrowed == node.mode) return Status::Ok();
    if (!node.owned_by_user) return Status::Error(Reason::kAccessRefused, held_.path(), EPERM);
    node.mode = narrowed;
    return Status::Ok();
  }
  Status Sync() override { return held_.Sync(); }
  Status Close() override { return held_.Close(); }

 private:
  Holder held_;
};

FakeEnv::FakeEnv() {
  // The root exists without any file, so that the first file can be created directly in it.
  folders_.insert(kRoot);
}

Status FakeEnv::Operation(const char* op, const std::string& path) {
  if (hook_) {
    // A hook may itself work on the env (a second save in the middle of the
    // first); its operations do not call it again.
    auto hook = std::move(hook_);
    // A std::function that was moved from is in an unspecified state, so it is emptied explicitly;
    // otherwise the hook's own operations might call it again.
    hook_ = nullptr;
    hook(op, path);
    // Put back unless the hook installed another one while it ran, which then stays.
    if (!hook_) hook_ = std::move(hook);
  }
  // A negative limit means none; with 2 left, two operations succeed and later ones fail with EIO.
  // The hook has run by now, so it also sees the operation that fails.
  if (operations_left_ == 0) return Status::Error(Reason::kSystem, path, EIO);
  if (operations_left_ > 0) --operations_left_;
  return Status::Ok();
}

bool FakeEnv::WriteAllowed() {
  // Counts like operations_left_: negative for no limit, 0 for a full disk. Asking spends a write,
  // so callers ask only when they are about to need one.
  if (writes_left_ == 0) return false;
  if (writes_left_ > 0) --writes_left_;
  return true;
}

std::shared_ptr<FakeEnv::Node> FakeEnv::NewNode() {
  auto node = std::make_shared<Node>();
  // The identity belongs to the node and not to its path: it stays the same through Rename, and
  // after Replace the target shows the id of the file that took its place.
  node->id = next_id_++;
  return node;
}

void FakeEnv::InfoOf(const Node& n, FileInfo* info) {
  *info = FileInfo();
  info->kind = n.link ? FileKind::kLink : n.special ? FileKind::kOther : FileKind::kRegular;
  info->hard_links = n.hard_links;
  info->owned_by_user = n.owned_by_user;
  // A link's data holds its target, which must not pass for the size of a file.
  info->size = info->kind == FileKind::kRegular ? n.data.size() : 0;
  info->access = {true, n.owned_by_user ? kUser : kOtherUser, kGroup, n.mode};
  // Everything lies on one device, so two files are told apart by file_id alone.
  info->device = 1;
  info->file_id = n.id;
}

void FakeEnv::Crash() {
  // Open files compare their own generation with this one: writers from before now fail with EIO,
  // and readers leave the reset counts of holders alone.
  ++generation_;
  // Lifts the limit, so that the operations after the restart work again.
  operations_left_ = -1;
  // Names created or moved since their folder's last SyncFolder go back to what they were, and
  // names removed since then return.
  files_ = durable_;
  for (auto& [path, node] : files_) {
    if (node->overwritten) {
      // Half of what was written over the file reached the device.
      const size_t half = node->data.size() / 2;
      // With "ABCDEFGH" written over a durable "abcdef", half is 4 and the result "ABCDef". Bytes
      // that were merely appended do not set the mark and are lost completely.
      node->durable = node->data.substr(0, half) +
                      (node->durable.size() > half ? node->durable.substr(half) : std::string());
      node->overwritten = false;
    }
    // A node can turn up under two names here, when a rename between folders has reached only one
    // of them; the second pass then changes nothing.
    node->data = node->durable;
    node->writing = false;
    node->holders = 0;
  }
}

// Ends the process but not the system: names and data stay, unsynced ones too, and only the holds
// of the open files are dropped.
void FakeEnv::Kill() {
  ++generation_;
  operations_left_ = -1;
  for (auto& [path, node] : files_) {
    node->writing = false;
    node->holders = 0;
  }
}

void FakeEnv::SetFile(const std::string& path, std::string contents) {
  // A new node, not a change to the old one: files already open keep the old bytes, and mode,
  // links and marks start from their defaults. Both maps share it, so it survives a crash at once.
  auto node = NewNode();
  node->data = std::move(contents);
  node->durable = node->data;
  files_[path] = node;
  durable_[path] = node;
}

bool FakeEnv::HasFile(const std::string& path) const {
  return files_.count(path) != 0;
}

std::string FakeEnv::FileContents(const std::string& path) const {
  auto it = files_.find(path);
  // A link is not followed: the result is its target as it was set.
  return it == files_.end() ? std::string() : it->second->data;
}

std::set<std::string> FakeEnv::Files() const {
  std::set<std::string> out;
  for (const auto& [path, node] : files_) out.insert(path);
  return out;
}

void FakeEnv::AddFolder(const std::string& folder) {
  folders_.insert(Folder(folder));
}

void FakeEnv::SetReadOnly(const std::string& path) {
  read_only_.insert(path);
}

void FakeEnv::AddSpecial(const std::string& path) {
  SetFile(path, "");
  files_[path]->special = true;
}

void FakeEnv::SetLink(const std::string& path, std::string target, bool owned_by_user) {
  // The target is kept in the node's data just as given, and is worked out against the link's
  // folder only when it is followed.
  SetFile(path, std::move(target));
  files_[path]->link = true;
  files_[path]->owned_by_user = owned_by_user;
}

uint32_t FakeEnv::Mode(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? 0 : it->second->mode;
}

void FakeEnv::SetMode(const std::string& path, uint32_t mode) {
  if (auto it = files_.find(path); it != files_.end()) it->second->mode = mode;
}

void FakeEnv::SetHardLinks(const std::string& path, uint64_t links) {
  if (auto it = files_.find(path); it != files_.end()) it->second->hard_links = links;
}

void FakeEnv::SetForeignOwner(const std::string& path) {
  // Remembered by path for Replace, and on the node for its info and LimitAccess. A path without a
  // file gets only the first.
  foreign_.insert(path);
  if (auto it = files_.find(path); it != files_.end()) it->second->owned_by_user = false;
}

void FakeEnv::SetFolderReadOnly(const std::string& folder) {
  read_only_folders_.insert(Folder(folder));
}

void FakeEnv::SetFolderShared(const std::string& folder) {
  shared_folders_.insert(Folder(folder));
}

void FakeEnv::FailOpen(const std::string& path, Reason reason) {
  fail_open_[path] = reason;
}

void FakeEnv::FailReadAfter(const std::string& path, uint64_t bytes) {
  fail_read_after_[path] = bytes;
}

void FakeEnv::ChangeAfterReads(const std::string& path, int reads, std::string contents) {
  // Waits until OpenRead is called with this same path. With reads 0, the first read already sees
  // the new contents.
  changes_[path] = {reads, std::move(contents)};
}

bool FakeEnv::FolderExists(const std::string& folder) const {
  if (folders_.count(folder)) return true;
  // The separator at the end keeps "/d" from being found through "/dx/f". The root has one already
  // and must not get a second.
  std::string prefix = folder == kRoot ? kRoot : folder + kRoot;
  for (const auto& [path, data] : files_) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::shared_ptr<FakeEnv::Node> FakeEnv::Resolve(const std::string& path,
                                                std::string* resolved) const {
  std::string p = path;
  // The bound ends a circle of links. Eight names are looked up, so seven links in a row still
  // reach their file, while eight give nullptr, the same as a missing name.
  for (int hops = 0; hops < 8; ++hops) {
    auto it = files_.find(p);
    if (it == files_.end()) return nullptr;
    if (!it->second->link) {
      if (resolved != nullptr) *resolved = p;
      return it->second;
    }
    p = LinkTarget(p, it->second->data);
  }
  return nullptr;
}

Status FakeEnv::OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  if (Status s = Operation("OpenRead", path); !s.ok()) return s;
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  std::string resolved;
  std::shared_ptr<Node> node = Resolve(path, &resolved);
  if (!node) {
    if (folders_.count(Folder(path))) return Status::Error(Reason::kAccessRefused, path, EISDIR);
    return Status::Error(Reason::kNotFound, path);
  }
  if (node->special) return Status::Error(Reason::kAccessRefused, path);
  // No offset reaches this value in practice, so it stands for no failure. The lookup below uses
  // the path as the caller gave it, not the one a link leads to.
  uint64_t fail_after = UINT64_MAX;
  if (auto f = fail_read_after_.find(path); f != fail_read_after_.end()) fail_after = f->second;
  // A reader sees the file as it was at opening, until a change comes.
  int change_after = -1;
  std::string change;
  if (auto c = changes_.find(path); c != changes_.end()) {
    change_after = c->second.first;
    // The change goes to this opening alone; its entry is taken out, so a later opening has none
    // until a test sets another.
    change = std::move(c->second.second);
    changes_.erase(c);
  }
  const uint64_t size = node->data.size();
  *file = std::make_unique<Reader>(
      this, node, std::make_shared<Contents>(node, fail_after, change_after, std::move(change)),
      path, size);
  ++opens_;
  return Status::Ok();
}

Status FakeEnv::OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (Status s = Operation("OpenWrite", path); !s.ok()) return s;
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  if (!FolderExists(Parent(path))) return Status::Error(Reason::kNotFound, path);
  if (read_only_.count(path)) return Status::Error(Reason::kAccessRefused, path, EACCES);
  if (!files_.count(path) && FolderExists(Folder(path))) {
    return Status::Error(Reason::kAccessRefused, path, EISDIR);
  }
  // operator[] enters a null node for a new name. A refusal must erase it again, or later lookups
  // would follow the null pointer; slot is dangling after that erase.
  std::shared_ptr<Node>& slot = files_[path];
  if (!slot) {
    // A read-only folder refuses new names only; a file already in it can still be opened and
    // emptied.
    if (read_only_folders_.count(Parent(path))) {
      files_.erase(path);
      return Status::Error(Reason::kAccessRefused, path, EACCES);
    }
    slot = NewNode();
  } else if (slot->special || slot->link) {
    return Status::Error(Reason::kAccessRefused, path);
  } else if (slot->writing || slot->holders > 0) {
    return Status::Error(Reason::kAccessRefused, path, EBUSY);
  }
  // Emptied, and the emptying is on the device at once.
  slot->data.clear();
  // A new file's name is not in durable_ yet, so until SyncFolder a crash removes the file
  // altogether.
  slot->durable.clear();
  slot->writing = true;
  *file = std::make_unique<Writer>(this, slot, path);
  ++opens_;
  return Status::Ok();
}

// Asks what an opening for writing would meet, without creating, emptying or holding the file, so
// the answer may be outdated by the next opening. A missing file gives Ok, and its folder is not
// looked at.
Status FakeEnv::CheckWritable(const std::string& path) {
  if (Status s = Operation("CheckWritable", path); !s.ok()) return s;
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (FolderExists(Folder(path))) return Status::Error(Reason::kAccessRefused, path, EISDIR);
    return Status::Ok();
  }
  const Node& node = *it->second;
  if (node.special) return Status::Error(Reason::kAccessRefused, path);
  if (node.link) return Status::Error(Reason::kAccessRefused, path, ELOOP);
  if (read_only_.count(path)) return Status::Error(Reason::kAccessRefused, path, EACCES);
  if (node.writing || node.holders > 0) return Status::Error(Reason::kAccessRefused, path, EBUSY);
  return Status::Ok();
}

Status FakeEnv::OpenInPlace(const std::string& path, bool create, const FileAccess& shown,
                            std::unique_ptr<RewritableFile>* file) {
  if (Status s = Operation("OpenInPlace", path); !s.ok()) return s;
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  if (!FolderExists(Parent(path))) return Status::Error(Reason::kNotFound, path);
  std::shared_ptr<Node> node;
  if (auto it = files_.find(path); it != files_.end()) {
    node = it->second;
    // create demands a free name, so anything already under it, a link included, gives EEXIST
    // before its kind is looked at.
    if (create) return Status::Error(Reason::kAccessRefused, path, EEXIST);
    if (node->special) return Status::Error(Reason::kAccessRefused, path);
    if (node->link) return Status::Error(Reason::kAccessRefused, path, ELOOP);
    if (read_only_.count(path)) return Status::Error(Reason::kAccessRefused, path, EACCES);
    if (node->writing || node->holders > 0) {
      return Status::Error(Reason::kAccessRefused, path, EBUSY);
    }
  } else {
    if (!create) return Status::Error(Reason::kNotFound, path);
    if (folders_.count(Folder(path))) return Status::Error(Reason::kAccessRefused, path, EISDIR);
    if (read_only_folders_.count(Parent(path))) {
      return Status::Error(Reason::kAccessRefused, path, EACCES);
    }
    node = NewNode();
    // Narrowed before the node enters files_, so the file is not visible with the wider mode at
    // any moment.
    node->mode = NarrowedMode(0644, kGroup, shown);
    node->durable.clear();
    files_[path] = node;
  }
  node->writing = true;
  *file = std::make_unique<Rewriter>(this, node, path);
  ++opens_;
  return Status::Ok();
}

Status FakeEnv::GetFileInfo(const std::string& path, FileInfo* info) {
  *info = FileInfo();
  if (Status s = Operation("GetFileInfo", path); !s.ok()) return s;
  if (auto it = files_.find(path); it != files_.end()) {
    InfoOf(*it->second, info);
  } else if (folders_.count(Folder(path)) || (path.size() > 1 && FolderExists(Folder(path)))) {
    info->kind = FileKind::kFolder;
    info->hard_links = 1;
    info->owned_by_user = true;
    const bool shared = shared_folders_.count(Folder(path)) != 0;
    // A shared folder lets everyone write and has the sticky bit, like /tmp; in the others only
    // the owner may write.
    info->access = {true, kUser, kGroup, shared ? 01777u : 0755u};
    info->device = 1;
  }
  // A missing name is not a failure: the caller gets Ok and an info left at its defaults.
  return Status::Ok();
}

Status FakeEnv::ReadLink(const std::string& path, std::string* target) {
  if (Status s = Operation("ReadLink", path); !s.ok()) return s;
  auto it = files_.find(path);
  if (it == files_.end()) return Status::Error(Reason::kNotFound, path);
  // The same answer readlink gives for a name that is no link. The target returned below is worked
  // out from the link's folder, not the text as it was set.
  if (!it->second->link) return Status::Error(Reason::kInvalidArgument, path, EINVAL);
  *target = LinkTarget(path, it->second->data);
  return Status::Ok();
}

Status FakeEnv::CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                            std::string* path) {
  if (Status s = Operation("CreateFresh", path_prefix); !s.ok()) return s;
  if (auto it = fail_open_.find(path_prefix); it != fail_open_.end()) {
    return Status::Error(it->second, path_prefix);
  }
  // The x stands for the characters still to be added, so that Parent sees a whole file name: both
  // "/d/" and "/d/t" lead to "/d".
  const std::string folder = Parent(path_prefix + "x");
  if (!FolderExists(folder)) return Status::Error(Reason::kNotFound, path_prefix);
  if (read_only_folders_.count(folder)) {
    return Status::Error(Reason::kAccessRefused, path_prefix, EACCES);
  }
  for (;;) {
    // Names in order, from a counter: a test can put something under the
    // next one beforehand and see that it is passed over.
    std::string name = path_prefix;
    uint64_t n = fresh_++;
    std::string digits;
    // Writes n in base 36 at a fixed width, from the last digit forwards: 37 gives a 1, then
    // another 1 before it, and zeros for the places left.
    for (size_t i = 0; i < kFreshNameChars; ++i, n /= 36) {
      digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    }
    name += digits;
    if (files_.count(name) || folders_.count(name)) continue;
    auto node = NewNode();
    // Only the owner may read the file while it is being written; Replace sets the mode it ends up
    // with.
    node->mode = 0600;
    node->writing = true;
    files_[name] = node;
    *file = std::make_unique<Writer>(this, node, name);
    *path = name;
    ++opens_;
    return Status::Ok();
  }
}

Status FakeEnv::Replace(const std::string& from, const std::string& to,
                        std::unique_ptr<WritableFile> from_file, const FileAccess& shown) {
  if (Status s = Operation("Replace", to); !s.ok()) return s;
  if (fail_replace_) return Status::Error(Reason::kSystem, to, EIO);
  auto it = files_.find(from);
  if (it == files_.end()) return Status::Error(Reason::kNotFound, from);
  std::shared_ptr<Node> node = it->second;
  uint32_t mode = 0644;  // 0666 less a umask of 022
  if (auto old = files_.find(to); old != files_.end()) {
    if (old->second->special || old->second->link) {
      return Status::Error(Reason::kAccessRefused, to);
    }
    if (foreign_.count(to)) return Status::Error(Reason::kAccessRefused, to, EPERM);
    // An existing target passes its mode on, so a save does not reset permissions; 0644 applies
    // only to a new name.
    mode = old->second->mode;
  } else if (folders_.count(Folder(to))) {
    return Status::Error(Reason::kAccessRefused, to, EISDIR);
  }
  // The bytes reach the device by the caller's Sync only.
  node->mode = NarrowedMode(mode, kGroup, shown);
  // durable_ still has what the name meant before, and a crash brings that back until SyncFolder
  // is called.
  files_[to] = node;
  files_.erase(from);
  // The mark is kept by path but belonged to the file just replaced, so the new one must not
  // inherit it.
  read_only_.erase(to);
  from_file.reset();  // released once it has its new name
  return Status::Ok();
}

Status FakeEnv::Rename(const std::string& from, const std::string& to) {
  if (Status s = Operation("Rename", to); !s.ok()) return s;
  auto it = files_.find(from);
  if (it == files_.end()) return Status::Error(Reason::kNotFound, from);
  // Unlike Replace, this does not put one file in the place of another: a file, link or added
  // folder under the new name stops it.
  if (files_.count(to) || folders_.count(Folder(to))) {
    return Status::Error(Reason::kSystem, to, EEXIST);
  }
  files_[to] = it->second;
  files_.erase(from);
  return Status::Ok();
}

Status FakeEnv::SyncFolder(const std::string& folder) {
  // An empty folder means the current one, which is what the folder part of a bare name comes to.
  const std::string f = folder.empty() ? cwd_ : Folder(folder);
  if (Status s = Operation("SyncFolder", f); !s.ok()) return s;
  if (fail_sync_folder_) return Status::Error(Reason::kSystem, f, EIO);
  if (!FolderExists(f)) return Status::Error(Reason::kNotFound, f);
  // Makes removals durable first: names of this folder that are gone from files_ are dropped.
  // Other folders are left alone, so a move between two folders needs a call for each.
  for (auto it = durable_.begin(); it != durable_.end();) {
    it = Parent(it->first) == f && !files_.count(it->first) ? durable_.erase(it) : std::next(it);
  }
  // Only names are recorded here. The node keeps its own durable bytes, so a file not yet synced
  // would come back from a crash without its latest data.
  for (const auto& [path, node] : files_) {
    if (Parent(path) == f) durable_[path] = node;
  }
  return Status::Ok();
}

Status FakeEnv::ListFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  const std::string f = folder.empty() ? cwd_ : Folder(folder);
  if (Status s = Operation("ListFolder", f); !s.ok()) return s;
  if (!FolderExists(f)) return Status::Error(Reason::kNotFound, f);
  // The root already ends in a separator, so "/a" loses 1 character; in "/d" the path "/d/a" loses
  // 3.
  const size_t skip = f == kRoot ? 1 : f.size() + 1;
  for (const auto& [path, node] : files_) {
    if (Parent(path) == f) names->push_back(path.substr(skip));
  }
  for (const std::string& sub : folders_) {
    // The root is its own parent, so without the first test it would list itself under an empty
    // name.
    if (sub != f && Parent(sub) == f) names->push_back(sub.substr(skip));
  }
  return Status::Ok();
}

Status FakeEnv::RemoveLeftover(const std::string& path) {
  if (Status s = Operation("RemoveLeftover", path); !s.ok()) return s;
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (FolderExists(Folder(path))) return Status::Error(Reason::kAccessRefused, path, EISDIR);
    return Status::Error(Reason::kNotFound, path);
  }
  const Node& n = *it->second;
  // Only a plain file with a single name is taken for a leftover; links, special files and files
  // with further hard links stay.
  if (n.special || n.link || n.hard_links != 1) return Status::Error(Reason::kAccessRefused, path);
  // A file still open for writing belongs to a save in progress. Kill and Crash clear the flag,
  // after which the same file can be removed.
  if (n.writing) return Status::Error(Reason::kAccessRefused, path, EBUSY);
  files_.erase(it);
  return Status::Ok();
}

Status FakeEnv::Remove(const std::string& path) {
  if (Status s = Operation("Remove", path); !s.ok()) return s;
  // Removes the name whatever it stands for, a link itself and not its target. Files open on the
  // node go on using it, and the name returns after a crash unless SyncFolder came first.
  if (files_.erase(path) == 0) return Status::Error(Reason::kNotFound, path);
  return Status::Ok();
}

Status FakeEnv::CurrentFolder(std::string* folder) {
  // Does not go through Operation, so neither the hook nor the limit notices it. ENOENT is what
  // getcwd reports when the current folder has been removed.
  if (fail_cwd_) return Status::Error(Reason::kSystem, ".", ENOENT);
  *folder = cwd_;
  return Status::Ok();
}

}  // namespace tesora
