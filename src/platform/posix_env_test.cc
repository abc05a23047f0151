#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/testing/real_files.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"

namespace tesora {
namespace {

class PosixEnvTest : public ::testing::Test {
 protected:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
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

TEST_F(PosixEnvTest, WriteThenReadLines) {
  TextFiles files(env_);
  const std::string path = dir_ + "/t.ini";
  ASSERT_TRUE(files.Open(1, path, OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Write(1, "abc\r\n").ok());
  ASSERT_TRUE(files.Close(1, CloseMode::kDurable).ok());
  EXPECT_EQ(Slurp(path), "abc\r\n\x1a");

  ASSERT_TRUE(files.Open(1, path, OpenMode::kRead).ok());
  std::string line;
  bool end = false;
  ASSERT_TRUE(files.ReadLine(1, &line).ok());
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(files.AtEnd(1, &end).ok());
  EXPECT_TRUE(end);
}

TEST_F(PosixEnvTest, OpeningFailures) {
  TextFiles files(env_);
  EXPECT_EQ(files.Open(1, dir_ + "/47.dat", OpenMode::kRead).reason(), Reason::kNotFound);
  EXPECT_EQ(files.Open(1, dir_ + "/no/01.dat", OpenMode::kRead).reason(), Reason::kNotFound);
  EXPECT_EQ(files.Open(1, dir_ + "/no/x.ini", OpenMode::kWrite).reason(), Reason::kNotFound);
  EXPECT_EQ(files.Open(1, dir_, OpenMode::kRead).reason(), Reason::kAccessRefused);
  std::unique_ptr<WritableFile> w;
  EXPECT_FALSE(env_->OpenWrite(dir_, &w).ok());
}

TEST_F(PosixEnvTest, SecondWriterIsRefusedReadersAreNot) {
  const std::string path = dir_ + "/locked.ini";
  std::unique_ptr<WritableFile> first;
  ASSERT_TRUE(env_->OpenWrite(path, &first).ok());
  ASSERT_TRUE(first->Append("data").ok());
  // The lock is per open file description, so a second opening in this
  // process is refused just as another program's would be.
  std::unique_ptr<WritableFile> second;
  EXPECT_EQ(env_->OpenWrite(path, &second).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  std::unique_ptr<ReadableFile> reader;
  EXPECT_TRUE(env_->OpenRead(path, &reader).ok());
  EXPECT_EQ(Slurp(path), "data");  // the refused opening emptied nothing
  ASSERT_TRUE(first->Close().ok());
  EXPECT_TRUE(env_->CheckWritable(path).ok());
  EXPECT_TRUE(env_->OpenWrite(path, &second).ok());
}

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
    return refused && Slurp(path) == "keep" ? 0 : 1;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    return;
  }
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  EXPECT_EQ(RunAsOtherUser(check), 0);
}

TEST_F(PosixEnvTest, RemoveAndCurrentFolder) {
  const std::string b = dir_ + "/b";
  { std::ofstream(b) << "old"; }
  ASSERT_TRUE(env_->Remove(b).ok());
  EXPECT_EQ(env_->Remove(b).reason(), Reason::kNotFound);

  std::string cwd;
  ASSERT_TRUE(env_->CurrentFolder(&cwd).ok());
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.front(), '/');
}

// A path that goes through a file names nothing: not found (63), as a
// missing folder does, for reading and for writing.
TEST_F(PosixEnvTest, APathThroughAFileIsNotFound) {
  WriteWholeFile(dir_ + "/file", "x");
  TextFiles files(env_);
  EXPECT_EQ(files.Open(1, dir_ + "/file/01.dat", OpenMode::kRead).error_number(), 63);
  EXPECT_EQ(files.Open(1, dir_ + "/file/t.ini", OpenMode::kWrite).error_number(), 63);
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/file/01.dat", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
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

  // An empty regular file is one.
  WriteWholeFile(dir_ + "/empty", "");
  std::unique_ptr<ReadableFile> r;
  ASSERT_TRUE(env_->OpenRead(dir_ + "/empty", &r).ok());
  EXPECT_EQ(r->Size(), 0u);
}

TEST_F(PosixEnvTest, OpenWriteEmptiesTheFileAndFollowsNoLink) {
  const std::string path = dir_ + "/t.ini";
  WriteWholeFile(path, std::string(1000, 'o'));
  std::unique_ptr<WritableFile> w;
  ASSERT_TRUE(env_->OpenWrite(path, &w).ok());
  ASSERT_TRUE(w->Append("new").ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(Slurp(path), "new");

  // A link is refused, and the file it leads to is left as it was.
  ASSERT_EQ(::symlink(path.c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_EQ(env_->OpenWrite(dir_ + "/link", &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(path), "new");
}

TEST_F(PosixEnvTest, FileInfoAndLinks) {
  WriteWholeFile(dir_ + "/f", "x");
  ASSERT_EQ(::link((dir_ + "/f").c_str(), (dir_ + "/g").c_str()), 0);
  ASSERT_EQ(::symlink("../other/t.ini", (dir_ + "/rel").c_str()), 0);
  ASSERT_EQ(::symlink("/abs/t.ini", (dir_ + "/abs").c_str()), 0);
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/f", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.hard_links, 2u);
  EXPECT_TRUE(info.owned_by_user);
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/rel", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kLink);
  ASSERT_TRUE(env_->GetFileInfo(dir_, &info).ok());
  EXPECT_EQ(info.kind, FileKind::kFolder);
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "/none", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);

  std::string target;
  ASSERT_TRUE(env_->ReadLink(dir_ + "/rel", &target).ok());
  EXPECT_EQ(target, dir_ + "/../other/t.ini");
  ASSERT_TRUE(env_->ReadLink(dir_ + "/abs", &target).ok());
  EXPECT_EQ(target, "/abs/t.ini");
  EXPECT_EQ(env_->ReadLink(dir_ + "/f", &target).reason(), Reason::kInvalidArgument);

  std::vector<std::string> names;
  ASSERT_TRUE(env_->ListFolder(dir_ + "/", &names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abs", "f", "g", "rel"}));
  EXPECT_TRUE(env_->SyncFolder(dir_ + "/").ok());
}

// Fresh files: new names of the pattern, only for the owner while they are
// written; the replacement gives them the old file's mode, or a new file's.
TEST_F(PosixEnvTest, FreshFilesAndTheirReplacement) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<WritableFile> w;
    std::string path;
    ASSERT_TRUE(env_->CreateFresh(dir_ + "/p~", &w, &path).ok());
    const std::string name = path.substr(dir_.size() + 1);
    ASSERT_EQ(name.size(), 2 + Env::kFreshNameChars) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 2), std::string::npos);
    EXPECT_TRUE(seen.insert(name).second) << name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~Umask());
    ASSERT_TRUE(w->Append("v" + std::to_string(i)).ok());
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
    EXPECT_EQ(Slurp(ini), "new");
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

// A leftover goes only when it is a regular file with one name and its
// writer has ended.
TEST_F(PosixEnvTest, RemoveLeftoverTakesOnlyEndedFreshFiles) {
  std::unique_ptr<WritableFile> live;
  std::string live_path;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "/p~", &live, &live_path).ok());
  EXPECT_EQ(env_->RemoveLeftover(live_path).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(live->Close().ok());
  EXPECT_TRUE(env_->RemoveLeftover(live_path).ok());
  EXPECT_FALSE(std::filesystem::exists(live_path));

  WriteWholeFile(dir_ + "/target", "keep");
  ASSERT_EQ(::symlink((dir_ + "/target").c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0755), 0);
  GuardedFifo fifo(dir_ + "/fifo");
  for (const char* name : {"link", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(env_->RemoveLeftover(dir_ + "/" + name).reason(), Reason::kAccessRefused);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir_ + "/" + name)));
  }
  EXPECT_EQ(Slurp(dir_ + "/target"), "keep");
  EXPECT_FALSE(fifo.rescued());

  // A file with another name is no leftover.
  WriteWholeFile(dir_ + "/linked", "x");
  ASSERT_EQ(::link((dir_ + "/linked").c_str(), (dir_ + "/second").c_str()), 0);
  EXPECT_EQ(env_->RemoveLeftover(dir_ + "/linked").reason(), Reason::kAccessRefused);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/linked"));

  // Whoever owns it: root removes another user's.
  if (CanSwitchUser()) {
    WriteWholeFile(dir_ + "/others", "x");
    ASSERT_EQ(::chown((dir_ + "/others").c_str(), kOtherUser, kOtherGroup), 0);
    EXPECT_TRUE(env_->RemoveLeftover(dir_ + "/others").ok());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/others"));
  }
}

// Every check and opening for writing takes the name as it is: a symbolic
// link at its end is refused, and the file it leads to is left alone.
TEST_F(PosixEnvTest, WritingChecksFollowNoLink) {
  const std::string file = dir_ + "/t.ini", link = dir_ + "/link";
  WriteWholeFile(file, "keep");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(env_->CheckWritable(link).reason(), Reason::kAccessRefused);
  std::unique_ptr<RewritableFile> r;
  EXPECT_EQ(env_->OpenInPlace(link, false, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->OpenInPlace(link, true, {}, &r).reason(), Reason::kAccessRefused);
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(link, &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(file), "keep");
  EXPECT_TRUE(env_->CheckWritable(file).ok());
}

// A file written where it is keeps its bytes until they are written over,
// is the same file throughout, and is held against other writers.
TEST_F(PosixEnvTest, InPlaceFiles) {
  const std::string path = dir_ + "/t.ini";
  WriteWholeFile(path, "0123456789");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  std::unique_ptr<RewritableFile> r;
  ASSERT_TRUE(env_->OpenInPlace(path, false, {}, &r).ok());
  FileInfo info;
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.size, 10u);
  EXPECT_EQ(info.file_id, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(Slurp(path), "0123456789");
  char buf[4];
  size_t got = 0;
  ASSERT_TRUE(r->ReadAt(8, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "89");

  // Another writer is held off while it is open.
  std::unique_ptr<RewritableFile> second;
  const Status busy = env_->OpenInPlace(path, false, {}, &second);
  EXPECT_TRUE(FileHeldByAnotherWriter(busy)) << busy.ToString();
  EXPECT_TRUE(FileHeldByAnotherWriter(env_->CheckWritable(path)));

  ASSERT_TRUE(r->WriteAt(0, "abc").ok());
  EXPECT_EQ(Slurp(path), "abc3456789");
  ASSERT_TRUE(r->WriteAt(8, "xyz").ok());
  EXPECT_EQ(Slurp(path), "abc34567xyz");
  ASSERT_TRUE(r->Truncate(3).ok());
  ASSERT_TRUE(r->Sync().ok());
  ASSERT_TRUE(r->Close().ok());
  EXPECT_EQ(Slurp(path), "abc");
  EXPECT_TRUE(env_->CheckWritable(path).ok());

  // Made only where no file is, with a new file's mode narrowed to what is
  // given; and narrowed afterwards, by its owner.
  EXPECT_EQ(env_->OpenInPlace(path, true, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->OpenInPlace(dir_ + "/none", false, {}, &r).reason(), Reason::kNotFound);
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

TEST(NarrowedModeTest, ShowsTheBytesToNoOneElse) {
  struct Case {
    uint32_t mode;
    uint64_t group;
    uint32_t shown;  // mode of the file read, of group 10
    uint32_t want;
  };
  const std::vector<Case> cases = {
      {0644, 10, 0644, 0644}, {0644, 10, 0600, 0600}, {0644, 10, 0640, 0640},
      {0664, 10, 0604, 0604}, {0644, 20, 0640, 0600}, {0664, 20, 0644, 0644},
      {0660, 20, 0606, 0600}, {0600, 10, 0644, 0600}, {04755, 10, 0700, 04700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(NarrowedMode(c.mode, c.group, {true, 1, 10, c.shown}), c.want);
    EXPECT_EQ(NarrowedMode(c.mode, c.group, {}), c.mode);
  }
}

// A fresh file gets a name no file has, even while it is open.
TEST_F(PosixEnvTest, RenameReplacesNothing) {
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "/.j~", &w, &fresh).ok());
  WriteWholeFile(dir_ + "/taken", "keep");
  EXPECT_FALSE(env_->Rename(fresh, dir_ + "/taken").ok());
  EXPECT_EQ(Slurp(dir_ + "/taken"), "keep");
  ASSERT_TRUE(env_->Rename(fresh, dir_ + "/named").ok());
  ASSERT_TRUE(w->Append("x").ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(Slurp(dir_ + "/named"), "x");
  EXPECT_FALSE(std::filesystem::exists(fresh));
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

  // An empty file has nothing to map.
  const std::string empty = dir_ + "/03.dat";
  { std::ofstream(empty, std::ios::binary) << ""; }
  std::unique_ptr<ReadableFile> e;
  ASSERT_TRUE(env_->OpenRead(empty, &e).ok());
  std::unique_ptr<FileMapping> e_map;
  EXPECT_FALSE(e->Map(&e_map).ok());
  EXPECT_EQ(e_map, nullptr);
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
