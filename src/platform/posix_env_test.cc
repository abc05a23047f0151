#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/testing/env_bed.h"
#include "platform/testing/real_files.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"

namespace tesora {

namespace {

// The suite of env_test.cc on the real file system.
class PosixEnvBed : public EnvBed {
 public:
  Env* env() override { return Env::Default(); }
  const std::string& folder() const override { return dir_.path(); }
  void Put(const std::string& path, const std::string& bytes) override {
    WriteWholeFile(path, bytes);
  }
  std::string Slurp(const std::string& path) override { return ReadWholeFile(path); }
  bool Exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  void MakeFolder(const std::string& path) override {
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
  }
  bool MakeHardLink(const std::string& existing, const std::string& name) override {
    EXPECT_EQ(::link(existing.c_str(), name.c_str()), 0) << name;
    return true;
  }
  bool MakeSymlink(const std::string& target, const std::string& link) override {
    EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    return true;
  }

 private:
  TempFolder dir_;
};

}  // namespace

std::unique_ptr<EnvBed> RealEnvBed() {
  return std::make_unique<PosixEnvBed>();
}

namespace {

// What only the POSIX Env has: owners, groups and modes, FIFOs and devices,
// the paths of its links, the bus errors of mappings.
class PosixEnvTest : public ::testing::Test {
 protected:
  static std::string OpenToAll(const std::string& folder) {
    ::chmod(folder.c_str(), 0755);
    return folder;
  }
  static mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  TempFolder tmp_;
  // Open to every user, for the parts that run as another one.
  const std::string dir_ = OpenToAll(tmp_.path());
  Env* env_ = Env::Default();
};

// Root may write a read-only file, so as root the checks run as another
// user, who owns the file.
TEST_F(PosixEnvTest, ReadOnlyFileIsRefused) {
  const std::string path = dir_ + "/ro.ini";
  { std::ofstream(path) << "keep"; }
  chmod(path.c_str(), 0444);
  auto check = [&] {
    std::unique_ptr<WritableFile> w;
    const bool refused = env_->OpenWrite(path, &w).reason() == Reason::kAccessRefused &&
                         env_->CheckWritable(path).reason() == Reason::kAccessRefused;
    return refused && ReadWholeFile(path) == "keep" ? 0 : 1;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    return;
  }
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  EXPECT_EQ(RunAsOtherUser(check), 0);
}

TEST_F(PosixEnvTest, CurrentFolderIsAbsolute) {
  std::string cwd;
  ASSERT_TRUE(env_->CurrentFolder(&cwd).ok());
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.front(), '/');
}

// What is not a regular file is never read, written or waited for: a FIFO
// (whose opening would wait for the other end), a device, a folder, and the
// files of /proc, whose size of 0 tells nothing of what they hold.
TEST_F(PosixEnvTest, OnlyRegularFilesAreOpened) {
  ::signal(SIGPIPE, SIG_IGN);
  GuardedFifo fifo(dir_ + "/fifo");
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/status", (dir_ + "/proc").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0755), 0);
  for (const char* name : {"fifo", "zero", "proc", "folder"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + "/" + name;
    std::unique_ptr<ReadableFile> r;
    EXPECT_EQ(env_->OpenRead(path, &r).reason(), Reason::kAccessRefused);
    if (std::string_view(name) == "proc") continue;  // read only
    EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
    std::unique_ptr<WritableFile> w;
    EXPECT_EQ(env_->OpenWrite(path, &w).reason(), Reason::kAccessRefused);
  }
  EXPECT_FALSE(fifo.rescued()) << "an opening waited for the FIFO's writer";
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/fifo", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kOther);
}

// Links that lead nowhere, and their targets as ReadLink gives them: a
// relative one joined to the link's folder as it is.
TEST_F(PosixEnvTest, ReadLinkJoinsARelativeTargetToTheFolder) {
  ASSERT_EQ(::symlink("../other/t.ini", (dir_ + "/rel").c_str()), 0);
  ASSERT_EQ(::symlink("/abs/t.ini", (dir_ + "/abs").c_str()), 0);
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/rel", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kLink);
  std::string target;
  ASSERT_TRUE(env_->ReadLink(dir_ + "/rel", &target).ok());
  EXPECT_EQ(target, dir_ + "/../other/t.ini");
  ASSERT_TRUE(env_->ReadLink(dir_ + "/abs", &target).ok());
  EXPECT_EQ(target, "/abs/t.ini");
  // Listed like any name.
  std::vector<std::string> names;
  ASSERT_TRUE(env_->ListFolder(dir_, &names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abs", "rel"}));
}

// Fresh files are only for the owner while they are written; the
// replacement gives them the old file's mode, or a new file's.
TEST_F(PosixEnvTest, FreshFilesAndTheirReplacement) {
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<WritableFile> w;
    std::string path;
    ASSERT_TRUE(env_->CreateFresh(dir_ + "/p~", &w, &path).ok());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~Umask());
    ASSERT_TRUE(w->Close().ok());
  }

  const std::string ini = dir_ + "/t.ini";
  const std::vector<std::pair<mode_t, mode_t>> cases = {
      {0600, 0600}, {0640, 0640}, {0604, 0604}, {02640, 02640}};
  for (const auto& [old_mode, want] : cases) {
    SCOPED_TRACE(old_mode);
    WriteWholeFile(ini, "old");
    ASSERT_EQ(::chmod(ini.c_str(), old_mode), 0);
    std::unique_ptr<WritableFile> w;
    std::string fresh;
    ASSERT_TRUE(env_->CreateFresh(dir_ + "/q~", &w, &fresh).ok());
    ASSERT_TRUE(w->Append("new").ok());
    ASSERT_TRUE(w->Close().ok());
    ASSERT_TRUE(env_->Replace(fresh, ini, nullptr, {}).ok());
    struct stat st;
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, want);
    EXPECT_EQ(ReadWholeFile(ini), "new");
  }
  // No old file: the mode of a file the program creates.
  ASSERT_TRUE(env_->Remove(ini).ok());
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "/q~", &w, &fresh).ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, ini, nullptr, {}).ok());
  struct stat st;
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~Umask());

  // What is not a regular file is not replaced.
  GuardedFifo fifo(dir_ + "/fifo");
  ASSERT_TRUE(env_->CreateFresh(dir_ + "/q~", &w, &fresh).ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(env_->Replace(fresh, dir_ + "/fifo", nullptr, {}).reason(), Reason::kAccessRefused);
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/fifo", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kOther);
}

// The owner and group are kept; where this user may not give them, nothing
// is replaced.
TEST_F(PosixEnvTest, ReplacementKeepsOwnerAndGroup) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root to make a file of another user's";
  const std::string ini = dir_ + "/t.ini";
  WriteWholeFile(ini, "old");
  ASSERT_EQ(::chown(ini.c_str(), kOtherUser, kOtherGroup), 0);
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "/q~", &w, &fresh).ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, ini, nullptr, {}).ok());
  struct stat st;
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);

  // The other user, in a folder of its own, cannot give root's file to a
  // new one of its own: refused, and both files are left.
  const std::string folder = dir_ + "/other";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
  WriteWholeFile(folder + "/t.ini", "root's");
  ASSERT_EQ(::chmod((folder + "/t.ini").c_str(), 0666), 0);
  const int code = RunAsOtherUser([&] {
    std::unique_ptr<WritableFile> file;
    std::string name;
    if (!env_->CreateFresh(folder + "/q~", &file, &name).ok() || !file->Close().ok()) return 1;
    const Status s = env_->Replace(name, folder + "/t.ini", nullptr, {});
    if (s.reason() != Reason::kAccessRefused) {
      std::fprintf(stderr, "Replace: %s\n", s.ToString().c_str());
      return 2;
    }
    return ReadWholeFile(folder + "/t.ini") == "root's" && ReadWholeFile(name).empty() ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

// What is not a regular file, and whoever's file it is, as a leftover.
TEST_F(PosixEnvTest, RemoveLeftoverOfFifosAndOtherUsersFiles) {
  GuardedFifo fifo(dir_ + "/fifo");
  EXPECT_EQ(env_->RemoveLeftover(dir_ + "/fifo").reason(), Reason::kAccessRefused);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir_ + "/fifo")));
  EXPECT_FALSE(fifo.rescued());

  // Whoever owns it: root removes another user's.
  if (CanSwitchUser()) {
    WriteWholeFile(dir_ + "/others", "x");
    ASSERT_EQ(::chown((dir_ + "/others").c_str(), kOtherUser, kOtherGroup), 0);
    EXPECT_TRUE(env_->RemoveLeftover(dir_ + "/others").ok());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/others"));
  }
}

// A file written where it is: the same inode, and a mode narrowed to what
// is given, when it is made and afterwards, by its owner.
TEST_F(PosixEnvTest, InPlaceFilesAndTheirMode) {
  const std::string path = dir_ + "/t.ini";
  WriteWholeFile(path, "0123456789");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  std::unique_ptr<RewritableFile> r;
  ASSERT_TRUE(env_->OpenInPlace(path, false, {}, &r).ok());
  FileInfo info;
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.file_id, static_cast<uint64_t>(st.st_ino));
  EXPECT_TRUE(info.access.known);
  ASSERT_TRUE(r->Close().ok());

  const FileAccess only_owner = {true, static_cast<uint64_t>(::geteuid()),
                                 static_cast<uint64_t>(::getegid()), 0600};
  ASSERT_TRUE(env_->OpenInPlace(dir_ + "/new", true, only_owner, &r).ok());
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.access.mode, 0600u);
  EXPECT_EQ(info.size, 0u);
  ASSERT_EQ(::chmod((dir_ + "/new").c_str(), 0666), 0);
  ASSERT_TRUE(r->LimitAccess(only_owner).ok());
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.access.mode, 0600u);
}

// A mapped file shrunk by another program: the pages it lost read as zeros
// and the mapping says so, where a plain mapping would end the program.
TEST_F(PosixEnvTest, MappingSurvivesTruncation) {
  const std::string path = dir_ + "/01.dat";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string bytes(3 * page + 100, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  { std::ofstream(path, std::ios::binary) << bytes; }
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(env_->OpenRead(path, &file).ok());
  std::unique_ptr<FileMapping> map;
  ASSERT_TRUE(file->Map(&map).ok());
  ASSERT_EQ(map->size(), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map->data()), bytes.size()), bytes);
  for (size_t i = 0; i < FileMapping::kSlack; ++i) ASSERT_EQ(map->data()[bytes.size() + i], 0);
  // Released bytes come back from the file.
  map->Release(0, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map->data()), bytes.size()), bytes);
  EXPECT_FALSE(map->Faulted());

  // Another mapping, of a file left alone, is not disturbed.
  const std::string other_path = dir_ + "/02.dat";
  { std::ofstream(other_path, std::ios::binary) << "other"; }
  std::unique_ptr<ReadableFile> other;
  ASSERT_TRUE(env_->OpenRead(other_path, &other).ok());
  std::unique_ptr<FileMapping> other_map;
  ASSERT_TRUE(other->Map(&other_map).ok());

  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page)), 0);
  map->Release(0, bytes.size());  // what was in memory must come from the file again
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map->data()), page), bytes.substr(0, page));
  EXPECT_FALSE(map->Faulted());
  size_t nonzero = 0;
  for (size_t i = page; i < bytes.size(); ++i) nonzero += map->data()[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  EXPECT_TRUE(map->Faulted());
  EXPECT_FALSE(other_map->Faulted());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(other_map->data()), 5), "other");
}

// A bus error outside every mapping the Env made still ends the program as
// it did before the Env's handler was installed.
TEST_F(PosixEnvTest, ForeignBusErrorStillEndsTheProgram) {
  const std::string path = dir_ + "/01.dat";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  { std::ofstream(path, std::ios::binary) << std::string(2 * page, 'x'); }
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(env_->OpenRead(path, &file).ok());
  std::unique_ptr<FileMapping> map;
  ASSERT_TRUE(file->Map(&map).ok());
  EXPECT_EXIT(
      {
        int fd = open(path.c_str(), O_RDONLY);
        auto* p = static_cast<volatile const char*>(
            mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0));
        if (truncate(path.c_str(), 0) != 0) _exit(3);
        _exit(p[page]);
      },
      // SIGBUS, or the abort of a sanitizer's handler that was there first.
      [](int status) {
        return WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT);
      },
      "");
}

}  // namespace
}  // namespace tesora
