// End to end: a data set made by tesora-mkdata, searched by tesora-search.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_text.h"
#include "platform/env.h"
#include "platform/program.h"
#include "run_program.h"

namespace tesora {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kSearch = TESORA_SEARCH_BIN;
const std::string kMkdata = TESORA_MKDATA_BIN;

// Words of characters the generator never uses, so that the planted lines
// are the only ones that hold them. In Shift-JIS: 蛍雪 and 鸚鵡.
const std::string kRare = "\x8c\x75\x90\xe1";
const std::string kCommon = "\xea\x5f\x96\xb7";

// The collected lines of a raw result text, and its summary line.
struct RawResult {
  std::vector<std::string> lines;
  std::string summary;
};

RawResult SplitRaw(const std::string& text) {
  RawResult r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) break;
    r.lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  // The last two lines are the empty line and the summary.
  if (r.lines.size() >= 2 && r.lines[r.lines.size() - 2].empty()) {
    r.summary = r.lines.back();
    r.lines.resize(r.lines.size() - 2);
  }
  return r;
}

class MkdataSearchEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    made_ =
        new ProgramRun(RunProgram(kMkdata,
                                  {"--quiet", "--size", "1M", "--seed", "7", "--plant", "蛍雪=37",
                                   "--plant", "鸚鵡=1200", dir_->path() + Env::kSeparator + "2026"},
                                  dir_->path()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete made_;
    dir_ = nullptr;
    made_ = nullptr;
  }
  // Checked in every test: a failure in SetUpTestSuite would only skip them.
  void SetUp() override { ASSERT_EQ(made_->exit_code, 0) << made_->err; }
  static TempFolder* dir_;
  static ProgramRun* made_;
};

TempFolder* MkdataSearchEndToEnd::dir_ = nullptr;
ProgramRun* MkdataSearchEndToEnd::made_ = nullptr;

TEST_F(MkdataSearchEndToEnd, NationwideSearchFindsEveryPlantedLine) {
  ProgramRun r = RunProgram(kSearch, {"--raw", "--all", AnsiArgument(kRare)}, dir_->path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  RawResult result = SplitRaw(r.out);
  EXPECT_EQ(result.lines.size(), 37u);
  for (const std::string& line : result.lines) EXPECT_THAT(line, HasSubstr(kRare));
  // "***** 検索完了（ 37件）"
  EXPECT_EQ(result.summary, "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 37\x8c\x8f\x81\x6a");
  // The text is exactly the lines, the empty line and the summary.
  std::string rebuilt;
  for (const std::string& line : result.lines) rebuilt += line + "\r\n";
  EXPECT_EQ(r.out, rebuilt + "\r\n" + result.summary + "\r\n");
}

TEST_F(MkdataSearchEndToEnd, MorePlantedLinesThanTheLimit) {
  ProgramRun r = RunProgram(kSearch, {"--raw", "--all", AnsiArgument(kCommon)}, dir_->path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  RawResult result = SplitRaw(r.out);
  EXPECT_EQ(result.lines.size(), 1000u);
  // "***** 検索限度（1000件）に達しました"
  EXPECT_EQ(result.summary,
            "***** \x8c\x9f\x8d\xf5\x8c\xc0\x93\x78\x81\x69"
            "1000\x8c\x8f\x81\x6a\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
}

// The text written to a file holds the same lines: on POSIX in UTF-8 with
// LF, on Windows in code page 932 with CR LF.
TEST_F(MkdataSearchEndToEnd, TextOutputHasTheSameLines) {
  ProgramRun r = RunProgram(kSearch, {"--encoding", "utf-8", "--all", "蛍雪"}, dir_->path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string end = SystemLineEnd() == "\n" ? "\n" : "\r\n";
  const std::string summary = end + "***** 検索完了（ 37件）" + end;
  ASSERT_THAT(r.out, ::testing::EndsWith(end + summary));
  const std::string body = r.out.substr(0, r.out.size() - summary.size());
  size_t lines = 0;
  for (size_t pos = 0, at; (at = body.find(end, pos)) != std::string::npos; pos = at + end.size()) {
    EXPECT_THAT(body.substr(pos, at - pos), HasSubstr("蛍雪"));
    ++lines;
  }
  EXPECT_EQ(lines, 37u);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 37);

  // By default the same text in the user's encoding.
  ProgramRun text = RunProgram(kSearch, {"--all", "蛍雪"}, dir_->path());
  ASSERT_EQ(text.exit_code, 0) << text.err;
  std::string lf = r.out;
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(text.out, TextAsWritten(lf));
}

TEST_F(MkdataSearchEndToEnd, Version) {
  ProgramRun r = RunProgram(kMkdata, {"--version"}, dir_->path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, TextAsWritten(VersionText("tesora-mkdata")));
}

// A Japanese folder, given as text on the command line: 表 ends in the byte
// 0x5C in Shift-JIS, which is no separator there.
TEST_F(MkdataSearchEndToEnd, JapaneseFolderNames) {
  const std::string folder = "データ/表2026";
  ProgramRun made =
      RunProgram(kMkdata, {"--quiet", "--size", "200K", "--seed", "3", "--plant", "蛍雪=5", folder},
                 dir_->path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::u8string u8(folder.begin(), folder.end());
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(dir_->path()) /
                                               std::filesystem::path(u8) / "47.dat"));

  for (const std::string& data : {folder, std::string("データ/表2026/")}) {
    SCOPED_TRACE(data);
    ProgramRun r = RunProgram(kSearch, {"--data", data, "--count", "--all", "蛍雪"}, dir_->path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith(TextAsWritten("total\t5\n")));
  }
}

}  // namespace
}  // namespace tesora
