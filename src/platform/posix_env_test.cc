#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/env.h"
#include "platform/text_file.h"

namespace tesora {
namespace {

class PosixEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tesora-env-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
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

TEST_F(PosixEnvTest, ReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  const std::string path = dir_ + "/ro.ini";
  { std::ofstream(path) << "keep"; }
  chmod(path.c_str(), 0444);
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(path, &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(path), "keep");
}

TEST_F(PosixEnvTest, RenameRemoveAndCurrentFolder) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  { std::ofstream(a) << "new"; }
  { std::ofstream(b) << "old"; }
  ASSERT_TRUE(env_->Rename(a, b).ok());
  EXPECT_EQ(Slurp(b), "new");
  EXPECT_EQ(env_->Rename(a, b).reason(), Reason::kNotFound);
  ASSERT_TRUE(env_->Remove(b).ok());
  EXPECT_EQ(env_->Remove(b).reason(), Reason::kNotFound);

  std::string cwd;
  ASSERT_TRUE(env_->CurrentFolder(&cwd).ok());
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.front(), '/');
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
