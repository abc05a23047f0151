#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace tesora
