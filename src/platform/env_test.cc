// The suite that every Env passes: the real one of the platform the test
// runs on (POSIX on Linux, Win32 under Wine), and FakeEnv, which tests use
// in its place. What only one platform has (owners and modes, FIFOs and
// devices, file attributes, the forms of the current folder) is tested in
// posix_env_test.cc and win32_env_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/testing/env_bed.h"
#include "platform/testing/fake_env.h"
#include "platform/text_file.h"

namespace tesora {
namespace {

// FakeEnv's files. A second name is told by the count of names both files
// give; the fake keeps their bytes apart.
class FakeEnvBed : public EnvBed {
 public:
  FakeEnvBed() { env_.AddFolder(folder_); }
  Env* env() override { return &env_; }
  const std::string& folder() const override { return folder_; }
  void Put(const std::string& path, const std::string& bytes) override {
    env_.SetFile(path, bytes);
  }
  std::string Slurp(const std::string& path) override { return env_.FileContents(path); }
  bool Exists(const std::string& path) override {
    FileInfo info;
    return env_.GetFileInfo(path, &info).ok() && info.kind != FileKind::kMissing;
  }
  void MakeFolder(const std::string& path) override { env_.AddFolder(path); }
  bool MakeHardLink(const std::string& existing, const std::string& name) override {
    env_.SetFile(name, env_.FileContents(existing));
    env_.SetHardLinks(existing, 2);
    env_.SetHardLinks(name, 2);
    return true;
  }
  bool MakeSymlink(const std::string& target, const std::string& link) override {
    env_.SetLink(link, target);
    return true;
  }

 private:
  FakeEnv env_;
  const std::string folder_ = FakePath("/test");
};

struct Bed {
  const char* name;
  std::unique_ptr<EnvBed> (*make)();
};
void PrintTo(const Bed& bed, std::ostream* os) {
  *os << bed.name;
}

class EnvTest : public ::testing::TestWithParam<Bed> {
 protected:
  std::string P(std::string_view name) const { return bed_->Path(name); }
  const std::string& folder() const { return bed_->folder(); }

  std::unique_ptr<EnvBed> bed_ = GetParam().make();
  Env* env_ = bed_->env();
};

INSTANTIATE_TEST_SUITE_P(
    Env, EnvTest,
    ::testing::Values(Bed{"Default", &RealEnvBed},
                      Bed{"Fake",
                          [] { return std::unique_ptr<EnvBed>(std::make_unique<FakeEnvBed>()); }}),
    [](const ::testing::TestParamInfo<Bed>& bed) { return bed.param.name; });

TEST_P(EnvTest, WriteThenReadLines) {
  TextFiles files(env_);
  const std::string path = P("t.ini");
  ASSERT_TRUE(files.Open(1, path, OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Write(1, "abc\r\n").ok());
  ASSERT_TRUE(files.Close(1, CloseMode::kDurable).ok());
  EXPECT_EQ(bed_->Slurp(path), "abc\r\n\x1a");

  ASSERT_TRUE(files.Open(1, path, OpenMode::kRead).ok());
  std::string line;
  bool end = false;
  ASSERT_TRUE(files.ReadLine(1, &line).ok());
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(files.AtEnd(1, &end).ok());
  EXPECT_TRUE(end);
}

TEST_P(EnvTest, OpeningFailures) {
  TextFiles files(env_);
  const struct {
    std::string path;
    OpenMode mode;
    Reason reason;
  } kCases[] = {
      {P("47.dat"), OpenMode::kRead, Reason::kNotFound},
      {P("no/01.dat"), OpenMode::kRead, Reason::kNotFound},
      {P("no/x.ini"), OpenMode::kWrite, Reason::kNotFound},
      {folder(), OpenMode::kRead, Reason::kAccessRefused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const Status s = files.Open(1, c.path, c.mode);
    EXPECT_EQ(s.reason(), c.reason) << s.ToString();
    EXPECT_EQ(s.path(), c.path);
  }
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(folder(), &w).reason(), Reason::kAccessRefused);
}

// A path that goes through a file names nothing: not found (63), as a
// missing folder does, for reading and for writing.
TEST_P(EnvTest, APathThroughAFileIsNotFound) {
  bed_->Put(P("file"), "x");
  TextFiles files(env_);
  EXPECT_EQ(files.Open(1, P("file/01.dat"), OpenMode::kRead).error_number(), 63);
  EXPECT_EQ(files.Open(1, P("file/t.ini"), OpenMode::kWrite).error_number(), 63);
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(P("file/01.dat"), &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
}

// An empty regular file is one, and has nothing to map.
TEST_P(EnvTest, AnEmptyFile) {
  bed_->Put(P("empty"), "");
  std::unique_ptr<ReadableFile> r;
  ASSERT_TRUE(env_->OpenRead(P("empty"), &r).ok());
  EXPECT_EQ(r->Size(), 0u);
  std::unique_ptr<FileMapping> map;
  EXPECT_FALSE(r->Map(&map).ok());
  EXPECT_EQ(map, nullptr);
}

TEST_P(EnvTest, SecondWriterIsRefusedReadersAreNot) {
  const std::string path = P("locked.ini");
  std::unique_ptr<WritableFile> first;
  ASSERT_TRUE(env_->OpenWrite(path, &first).ok());
  ASSERT_TRUE(first->Append("data").ok());
  // A second opening in this process is refused just as another program's
  // would be (on POSIX the lock is per open file description).
  std::unique_ptr<WritableFile> second;
  EXPECT_EQ(env_->OpenWrite(path, &second).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  std::unique_ptr<ReadableFile> reader;
  ASSERT_TRUE(env_->OpenRead(path, &reader).ok());
  EXPECT_EQ(bed_->Slurp(path), "data");  // the refused opening emptied nothing
  ASSERT_TRUE(first->Close().ok());
  EXPECT_TRUE(env_->CheckWritable(path).ok());
  // A reader shares writing, so the file can be written while it is read.
  EXPECT_TRUE(env_->OpenWrite(path, &second).ok());
}

TEST_P(EnvTest, OpenWriteEmptiesTheFile) {
  const std::string path = P("t.ini");
  bed_->Put(path, std::string(1000, 'o'));
  std::unique_ptr<WritableFile> w;
  ASSERT_TRUE(env_->OpenWrite(path, &w).ok());
  ASSERT_TRUE(w->Append("new").ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(bed_->Slurp(path), "new");
}

TEST_P(EnvTest, RemoveAFile) {
  const std::string b = P("b");
  bed_->Put(b, "old");
  ASSERT_TRUE(env_->Remove(b).ok());
  EXPECT_FALSE(bed_->Exists(b));
  EXPECT_EQ(env_->Remove(b).reason(), Reason::kNotFound);
}

// Every check and opening for writing takes the name as it is: a symbolic
// link at its end is opened as itself and refused, and the file it leads to
// is left alone.
TEST_P(EnvTest, WritingChecksFollowNoLink) {
  const std::string file = P("t.ini"), link = P("link.ini");
  bed_->Put(file, "keep");
  if (!bed_->MakeSymlink(file, link)) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(env_->CheckWritable(link).reason(), Reason::kAccessRefused);
  std::unique_ptr<RewritableFile> r;
  EXPECT_EQ(env_->OpenInPlace(link, false, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->OpenInPlace(link, true, {}, &r).reason(), Reason::kAccessRefused);
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(link, &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(bed_->Slurp(file), "keep");
  EXPECT_TRUE(env_->CheckWritable(file).ok());
}

TEST_P(EnvTest, FileInfoAndLinks) {
  const std::string f = P("f");
  bed_->Put(f, "x");
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(f, &info).ok());
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.hard_links, 1u);
  EXPECT_EQ(info.size, 1u);
  EXPECT_TRUE(info.owned_by_user);
  std::vector<std::string> want = {"f"};
  if (bed_->MakeHardLink(f, P("g"))) {
    want.push_back("g");
    ASSERT_TRUE(env_->GetFileInfo(f, &info).ok());
    EXPECT_EQ(info.kind, FileKind::kRegular);
    EXPECT_EQ(info.hard_links, 2u);
  }
  ASSERT_TRUE(env_->GetFileInfo(folder(), &info).ok());
  EXPECT_EQ(info.kind, FileKind::kFolder);
  ASSERT_TRUE(env_->GetFileInfo(P("none"), &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
  ASSERT_TRUE(env_->GetFileInfo(P("no/none"), &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
  std::string target;
  EXPECT_EQ(env_->ReadLink(f, &target).reason(), Reason::kInvalidArgument);

  // A link to a file in a folder below: the link itself is seen, and what
  // ReadLink gives leads to the file.
  bed_->MakeFolder(P("sub"));
  want.push_back("sub");
  bed_->Put(P("sub/t.ini"), "linked");
  if (bed_->MakeSymlink(FakePath("sub/t.ini"), P("rel"))) {
    want.push_back("rel");
    ASSERT_TRUE(env_->GetFileInfo(P("rel"), &info).ok());
    EXPECT_EQ(info.kind, FileKind::kLink);
    ASSERT_TRUE(env_->ReadLink(P("rel"), &target).ok());
    EXPECT_EQ(bed_->Slurp(target), "linked") << target;
  }

  std::vector<std::string> names;
  ASSERT_TRUE(env_->ListFolder(folder() + Env::kSeparator, &names).ok());
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  EXPECT_TRUE(env_->SyncFolder(folder() + Env::kSeparator).ok());
  EXPECT_TRUE(env_->SyncFolder(folder()).ok());
}

// Fresh names are new every time, of the pattern, and never an existing
// file's.
TEST_P(EnvTest, FreshNames) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<WritableFile> w;
    std::string path;
    ASSERT_TRUE(env_->CreateFresh(P("p~"), &w, &path).ok());
    const std::string name = path.substr(folder().size() + 1);
    ASSERT_EQ(name.size(), 2 + Env::kFreshNameChars) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 2), std::string::npos);
    EXPECT_TRUE(seen.insert(name).second) << name;
    ASSERT_TRUE(w->Append("v" + std::to_string(i)).ok());
    ASSERT_TRUE(w->Close().ok());
    EXPECT_EQ(bed_->Slurp(path), "v" + std::to_string(i));  // no file written twice
  }
  std::vector<std::string> listed;
  ASSERT_TRUE(env_->ListFolder(folder(), &listed).ok());
  EXPECT_EQ(listed.size(), seen.size());
}

// A fresh file takes the old file's place in one step; with no old file it
// takes the name as it is; and it may still be open, as a save leaves it.
TEST_P(EnvTest, FreshFileReplaces) {
  const std::string b = P("b");
  bed_->Put(b, "old");
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(P("b~"), &w, &fresh).ok());
  ASSERT_TRUE(w->Append("new").ok());
  ASSERT_TRUE(w->Sync().ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, b, nullptr, {}).ok());
  EXPECT_EQ(bed_->Slurp(b), "new");
  EXPECT_FALSE(bed_->Exists(fresh));
  EXPECT_EQ(env_->Replace(fresh, b, nullptr, {}).reason(), Reason::kNotFound);

  const std::string c = P("c");
  ASSERT_TRUE(env_->CreateFresh(P("c~"), &w, &fresh).ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, c, nullptr, {}).ok());
  EXPECT_TRUE(bed_->Exists(c));
  EXPECT_EQ(bed_->Slurp(c), "");

  ASSERT_TRUE(env_->CreateFresh(P(".s~"), &w, &fresh).ok());
  ASSERT_TRUE(w->Append("whole").ok());
  ASSERT_TRUE(w->Sync().ok());
  ASSERT_TRUE(env_->Replace(fresh, P("t.ini"), std::move(w), {}).ok());
  EXPECT_EQ(bed_->Slurp(P("t.ini")), "whole");
  EXPECT_FALSE(bed_->Exists(fresh));
  EXPECT_TRUE(env_->SyncFolder(folder()).ok());
}

// A fresh file gets a name no file has, even while it is open, and while it
// is open it is no leftover.
TEST_P(EnvTest, RenameReplacesNothing) {
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(P(".j~"), &w, &fresh).ok());
  bed_->Put(P("taken"), "keep");
  EXPECT_FALSE(env_->Rename(fresh, P("taken")).ok());
  EXPECT_EQ(bed_->Slurp(P("taken")), "keep");
  const std::string named = P(".j+named");
  ASSERT_TRUE(env_->Rename(fresh, named).ok());  // while it is open
  ASSERT_TRUE(w->Append("x").ok());
  EXPECT_EQ(env_->RemoveLeftover(named).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(bed_->Slurp(named), "x");
  EXPECT_FALSE(bed_->Exists(fresh));
}

// A leftover goes only when it is a regular file with one name and its
// writer has ended.
TEST_P(EnvTest, RemoveLeftoverTakesOnlyEndedFreshFiles) {
  std::unique_ptr<WritableFile> live;
  std::string live_path;
  ASSERT_TRUE(env_->CreateFresh(P("p~"), &live, &live_path).ok());
  EXPECT_EQ(env_->RemoveLeftover(live_path).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(live->Close().ok());
  EXPECT_TRUE(env_->RemoveLeftover(live_path).ok());
  EXPECT_FALSE(bed_->Exists(live_path));

  bed_->MakeFolder(P("folder"));
  EXPECT_EQ(env_->RemoveLeftover(P("folder")).reason(), Reason::kAccessRefused);
  EXPECT_TRUE(bed_->Exists(P("folder")));

  bed_->Put(P("target"), "keep");
  if (bed_->MakeSymlink(P("target"), P("link"))) {
    EXPECT_EQ(env_->RemoveLeftover(P("link")).reason(), Reason::kAccessRefused);
    EXPECT_TRUE(bed_->Exists(P("link")));
    EXPECT_EQ(bed_->Slurp(P("target")), "keep");
  }

  // A file with another name is no leftover.
  bed_->Put(P("linked"), "x");
  if (bed_->MakeHardLink(P("linked"), P("second"))) {
    EXPECT_EQ(env_->RemoveLeftover(P("linked")).reason(), Reason::kAccessRefused);
    EXPECT_EQ(bed_->Slurp(P("linked")), "x");
  }
}

// A file written where it is keeps its bytes until they are written over,
// is the same file throughout, and keeps other writers off while it is open.
TEST_P(EnvTest, InPlaceFiles) {
  const std::string path = P("t.ini");
  bed_->Put(path, "0123456789");
  FileInfo before;
  ASSERT_TRUE(env_->GetFileInfo(path, &before).ok());
  std::unique_ptr<RewritableFile> r;
  ASSERT_TRUE(env_->OpenInPlace(path, false, {}, &r).ok());
  FileInfo info;
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.size, 10u);
  EXPECT_TRUE(SameFile(info, before));
  EXPECT_EQ(bed_->Slurp(path), "0123456789");
  char buf[4];
  size_t got = 0;
  ASSERT_TRUE(r->ReadAt(8, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "89");

  // Another writer is held off while it is open; readers may read meanwhile.
  std::unique_ptr<RewritableFile> second;
  const Status busy = env_->OpenInPlace(path, false, {}, &second);
  EXPECT_TRUE(FileHeldByAnotherWriter(busy)) << busy.ToString();
  EXPECT_TRUE(FileHeldByAnotherWriter(env_->CheckWritable(path)));
  std::unique_ptr<ReadableFile> reader;
  EXPECT_TRUE(env_->OpenRead(path, &reader).ok());

  ASSERT_TRUE(r->WriteAt(0, "abc").ok());
  EXPECT_EQ(bed_->Slurp(path), "abc3456789");
  ASSERT_TRUE(r->WriteAt(8, "xyz").ok());
  EXPECT_EQ(bed_->Slurp(path), "abc34567xyz");
  ASSERT_TRUE(r->Truncate(3).ok());
  ASSERT_TRUE(r->Sync().ok());
  ASSERT_TRUE(r->Close().ok());
  EXPECT_EQ(bed_->Slurp(path), "abc");
  EXPECT_TRUE(env_->CheckWritable(path).ok());
  FileInfo after;
  ASSERT_TRUE(env_->GetFileInfo(path, &after).ok());
  EXPECT_TRUE(SameFile(after, before));

  // Made only where no file is.
  EXPECT_EQ(env_->OpenInPlace(path, true, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->OpenInPlace(P("none"), false, {}, &r).reason(), Reason::kNotFound);
  ASSERT_TRUE(env_->OpenInPlace(P("new"), true, {}, &r).ok());
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.size, 0u);
  ASSERT_TRUE(r->Close().ok());
  EXPECT_TRUE(bed_->Exists(P("new")));
  EXPECT_EQ(bed_->Slurp(P("new")), "");
}

TEST_P(EnvTest, ReadAtFromManyThreadsLeavesReadAlone) {
  const std::string path = P("big.dat");
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  bed_->Put(path, bytes);
  std::unique_ptr<ReadableFile> f;
  ASSERT_TRUE(env_->OpenRead(path, &f).ok());
  ASSERT_EQ(f->Size(), bytes.size());
  char head[10];
  size_t got = 0;
  ASSERT_TRUE(f->Read(head, sizeof head, &got).ok());
  ASSERT_EQ(got, sizeof head);

  constexpr size_t kPiece = 100000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string buf(kPiece, '\0');
      for (size_t off = static_cast<size_t>(t) * 4099; off < bytes.size(); off += 8 * kPiece) {
        size_t n = 0;
        if (!f->ReadAt(off, buf.data(), kPiece, &n).ok() ||
            n != std::min(kPiece, bytes.size() - off) || buf.compare(0, n, bytes, off, n) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Past the end: nothing, and no failure.
  ASSERT_TRUE(f->ReadAt(bytes.size() + 5, head, sizeof head, &got).ok());
  EXPECT_EQ(got, 0u);
  // Read goes on where it stopped.
  ASSERT_TRUE(f->Read(head, sizeof head, &got).ok());
  EXPECT_EQ(std::string(head, got), bytes.substr(10, 10));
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

}  // namespace
}  // namespace tesora
