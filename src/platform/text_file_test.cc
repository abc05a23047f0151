#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/fake_env.h"

namespace tesora {
namespace {

using std::string_literals::operator""s;

// Reads every line of `contents` by the end test and ReadLine, as the scan
// does. Returns the lines, or the failure reason that stopped the reading.
struct ReadResult {
  std::vector<std::string> lines;
  Reason failure = Reason::kOk;
};

ReadResult ReadAll(const std::string& contents) {
  FakeEnv env;
  env.SetFile(FakePath("/d/f.dat"), contents);
  TextFiles files(&env);
  ReadResult r;
  Status s = files.Open(1, FakePath("/d/f.dat"), OpenMode::kRead);
  for (bool end = false; s.ok();) {
    // Asked before each read, because ReadLine would turn a lone end mark into a line: without
    // this test "abc\r\n\x1a" would give "abc" and a stray empty line.
    s = files.AtEnd(1, &end);
    if (!s.ok() || end) break;
    std::string line;
    s = files.ReadLine(1, &line);
    if (s.ok()) r.lines.push_back(line);
  }
  r.failure = s.reason();
  // Closing must succeed after a failed read too. EXPECT, because a fatal ASSERT cannot be used in
  // a function that returns a value.
  EXPECT_TRUE(files.Close(1).ok());
  return r;
}

struct LineCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;
  Reason failure = Reason::kOk;
};

TEST(LineReaderTest, LineRules) {
  const std::string max(kMaxLineBytes, 'x');
  // The s suffix keeps the bytes after a NUL, where a plain literal would end. The literal with
  // 0x1a before b is split because a hex escape takes every hex digit that follows, and b is one.
  const std::vector<LineCase> cases = {
      {"crlf", "abc\r\ndef\r\n", {"abc", "def"}},
      {"lone lf is data", "abc\ndef\n", {"abc\ndef\n"}},
      {"lone cr", "abc\rdef", {"abc", "def"}},
      {"empty line", "abc\r\n\r\ndef", {"abc", "", "def"}},
      {"no terminator", "abc", {"abc"}},
      {"final cr", "abc\r", {"abc"}},
      {"end mark after crlf", "abc\r\n\x1a", {"abc"}},
      {"end mark ends line", "abc\x1a", {"abc"}},
      {"0x1a elsewhere is data",
       "a\x1a"
       "b\r\n",
       {"a\x1a"
        "b"}},
      {"nul dropped", "a\0b\r\n"s, {"ab"}},
      {"final nul dropped", "ab\0"s, {"ab"}},
      {"cr cr", "a\r\rb", {"a", "", "b"}},
      {"lf cr lf", "\n\r\n", {"\n"}},
      {"empty file", "", {}},
      {"only end mark", "\x1a", {}},
      {"longest line", max + "\r\n", {max}},
      {"longest line, nul not counted", max + "\0\r\n"s, {max}},
      {"line too long", max + "y\r\n", {}, Reason::kLineTooLong},
      {"too long at the last byte", max + "y", {}, Reason::kLineTooLong},
  };
  for (const LineCase& c : cases) {
    ReadResult r = ReadAll(c.contents);
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_EQ(r.failure, c.failure) << c.name;
  }
}

TEST(LineReaderTest, ReadPastEndAndEndMarkAsLine) {
  FakeEnv env;
  env.SetFile(FakePath("/e"), "");
  env.SetFile(FakePath("/m"), "\x1a");
  TextFiles files(&env);
  std::string line = "junk";
  ASSERT_TRUE(files.Open(1, FakePath("/e"), OpenMode::kRead).ok());
  EXPECT_EQ(files.ReadLine(1, &line).reason(), Reason::kPastEnd);
  EXPECT_TRUE(files.Close(1).ok());
  // Reading a lone end mark anyway gives one empty line, then past end.
  ASSERT_TRUE(files.Open(1, FakePath("/m"), OpenMode::kRead).ok());
  bool end = false;
  ASSERT_TRUE(files.AtEnd(1, &end).ok());
  EXPECT_TRUE(end);
  // AtEnd only looked: the mark is still there to read, and this read uses it up, so the next one
  // is past the end.
  ASSERT_TRUE(files.ReadLine(1, &line).ok());
  EXPECT_EQ(line, "");
  EXPECT_EQ(files.ReadLine(1, &line).reason(), Reason::kPastEnd);
}

// The simplest reading of the line rules, over the whole buffer at once.
ReadResult Reference(const std::string& d) {
  ReadResult r;
  size_t pos = 0;
  const size_t n = d.size();
  // The mark is the end only as the very last byte: in "\x1a\x1a" the first one is data. A last
  // NUL is not an end, so a file of one NUL gives one empty line.
  auto at_end = [&] { return pos >= n || (n - pos == 1 && d[pos] == '\x1a'); };
  while (!at_end()) {
    std::string line;
    for (;;) {
      if (pos >= n) break;
      char c = d[pos++];
      if (c == '\r') {
        // Only an LF straight after the CR belongs to it. In "\r\0\n" the NUL comes between, so
        // the LF becomes data of the next line.
        if (pos < n && d[pos] == '\n') ++pos;
        break;
      }
      // Dropped before the length test below, so NULs never count towards the limit.
      if (c == '\0') continue;
      if (c == '\x1a' && pos == n) break;
      line.push_back(c);
      // Tested after the append: kMaxLineBytes bytes pass and one more fails, even with no
      // terminator in sight. The unfinished line is not added to the result.
      if (line.size() > kMaxLineBytes) {
        r.failure = Reason::kLineTooLong;
        return r;
      }
    }
    r.lines.push_back(line);
  }
  return r;
}

// Random files of a few blocks, rich in the bytes with rules of their own,
// so that terminators and marks fall on every kind of block boundary.
TEST(LineReaderTest, AgreesWithReferenceOnRandomFiles) {
  std::mt19937 rng(12345);
  const char special[] = {'\r', '\n', '\0', '\x1a', 'a', '\x82'};
  for (int round = 0; round < 200; ++round) {
    size_t size = rng() % (3 * kBlockBytes + 5);
    // Every tenth round puts the end of the file one byte before, on or after a block boundary:
    // round 10 gives two blocks, less one, exact or plus one.
    if (round % 10 == 0) size = kBlockBytes * (1 + round % 3) + (rng() % 3) - 1;
    std::string d(size, 'x');
    // Each byte has a chance of 1 to 2000 in 2000, so files range from almost all x, where lines
    // grow long, to nothing but bytes from special.
    int density = 1 + static_cast<int>(rng() % 2000);
    for (char& c : d) {
      if (static_cast<int>(rng() % 2000) < density) c = special[rng() % sizeof special];
    }
    if (round % 7 == 0 && !d.empty()) d.back() = "\r\x1a\0\n"[rng() % 4];
    ReadResult got = ReadAll(d);
    ReadResult want = Reference(d);
    ASSERT_EQ(got.failure, want.failure) << "round " << round;
    ASSERT_EQ(got.lines, want.lines) << "round " << round;
  }
}

// Runs of NULs of every length, skipped many bytes at a time: they start and
// end on every kind of block boundary, next to the file's last byte and in
// front of a CR, and a long line stays too long whatever NULs it holds.
TEST(LineReaderTest, NulRunsAgreeWithReference) {
  std::mt19937 rng(2024);
  const char after[] = {'\r', '\n', '\x1a', 'a', '\0'};
  for (int round = 0; round < 300; ++round) {
    std::string d;
    const size_t size = 1 + rng() % (3 * kBlockBytes);
    while (d.size() < size) {
      // Every third round has runs under 70 bytes, the others up to a block and 99 bytes, enough
      // to cover a whole block. A run of 0 can set two bytes from after side by side.
      const size_t run = round % 3 == 0 ? rng() % 70 : rng() % (kBlockBytes + 100);
      d.append(run, '\0');
      d.push_back(after[rng() % sizeof after]);
      if (rng() % 4 == 0) d.append(rng() % 40, 'x');
    }
    if (round % 5 == 0) d.resize(kBlockBytes * (1 + round % 3) + (rng() % 3) - 1, '\0');
    // The first line is already at the limit: NULs and then a CR still make a legal line, NULs and
    // then an a make it too long. Put in front last, it also shifts the block boundaries within
    // the runs.
    if (round % 11 == 0) d = std::string(kMaxLineBytes, 'y') + d;
    ReadResult got = ReadAll(d);
    ReadResult want = Reference(d);
    ASSERT_EQ(got.failure, want.failure) << "round " << round;
    ASSERT_EQ(got.lines, want.lines) << "round " << round;
  }
}

TEST(TextFilesTest, ChannelRules) {
  FakeEnv env;
  env.SetFile(FakePath("/d/a"), "x\r\n");
  TextFiles files(&env);
  std::string line;
  bool end;
  EXPECT_EQ(files.ReadLine(1, &line).reason(), Reason::kChannelNotOpen);
  EXPECT_EQ(files.AtEnd(1, &end).reason(), Reason::kChannelNotOpen);
  EXPECT_EQ(files.Write(1, "x").reason(), Reason::kChannelNotOpen);
  EXPECT_TRUE(files.Close(1).ok());  // closing a free channel does nothing
  EXPECT_EQ(files.Open(0, FakePath("/d/a"), OpenMode::kRead).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(files.Open(256, FakePath("/d/a"), OpenMode::kRead).reason(), Reason::kInvalidArgument);

  ASSERT_TRUE(files.Open(1, FakePath("/d/a"), OpenMode::kRead).ok());
  EXPECT_EQ(files.Open(1, FakePath("/d/a"), OpenMode::kRead).reason(), Reason::kChannelInUse);
  EXPECT_EQ(files.Write(1, "x").reason(), Reason::kWrongMode);
  // The same file opens on a second channel while channel 1 holds it, so the refusal above is
  // about the channel, not the file.
  EXPECT_TRUE(files.Open(255, FakePath("/d/a"), OpenMode::kRead).ok());
  EXPECT_TRUE(files.Close(1).ok());
  EXPECT_TRUE(files.Open(1, FakePath("/d/a"), OpenMode::kRead).ok());
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_FALSE(files.IsOpen(255));

  ASSERT_TRUE(files.Open(1, FakePath("/d/w"), OpenMode::kWrite).ok());
  EXPECT_EQ(files.ReadLine(1, &line).reason(), Reason::kWrongMode);
  EXPECT_EQ(files.AtEnd(1, &end).reason(), Reason::kWrongMode);
}

TEST(TextFilesTest, OpeningFailures) {
  FakeEnv env;
  env.SetFile(FakePath("/d/a"), "x");
  env.SetReadOnly(FakePath("/d/ro"));
  env.SetFile(FakePath("/d/ro"), "keep");
  env.FailOpen(FakePath("/d/locked"), Reason::kAccessRefused);
  TextFiles files(&env);
  // With "/d/" in front this is kMaxNameBytes long, the shortest length refused. One byte less
  // passes the name check and fails only because no such file exists.
  const std::string long_name = FakePath("/d/") + std::string(kMaxNameBytes - 3, 'n');
  struct Case {
    std::string name;
    OpenMode mode;
    Reason reason;
  } cases[] = {
      {FakePath("/d/missing"), OpenMode::kRead, Reason::kNotFound},
      {FakePath("/nofolder/01.dat"), OpenMode::kRead, Reason::kNotFound},
      {FakePath("/nofolder/tesora.ini"), OpenMode::kWrite, Reason::kNotFound},
      {"", OpenMode::kRead, Reason::kBadName},
      {FakePath("/d/a?"), OpenMode::kRead, Reason::kBadName},
      {FakePath("/d/*"), OpenMode::kWrite, Reason::kBadName},
      {"/d/a\0b"s, OpenMode::kRead, Reason::kBadName},
      {long_name, OpenMode::kRead, Reason::kBadName},             // 260 bytes
      {long_name.substr(1), OpenMode::kRead, Reason::kNotFound},  // 259 bytes reach the system
      {FakePath("/d/ro"), OpenMode::kWrite, Reason::kAccessRefused},
      {FakePath("/d/locked"), OpenMode::kRead, Reason::kAccessRefused},
  };
  for (const Case& c : cases) {
    // All cases share channel 1: one that left it taken would make the next fail with
    // kChannelInUse instead of its own reason.
    EXPECT_EQ(files.Open(1, c.name, c.mode).reason(), c.reason) << c.name;
    EXPECT_FALSE(files.IsOpen(1)) << c.name;  // a failed opening leaves the channel free
  }
  EXPECT_EQ(env.FileContents(FakePath("/d/ro")), "keep");
}

TEST(TextFilesTest, WritingEndsWithEndMark) {
  FakeEnv env;
  env.SetFile(FakePath("/d/old"), "previous contents");
  TextFiles files(&env);
  ASSERT_TRUE(files.Open(1, FakePath("/d/old"), OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Close(1).ok());
  EXPECT_EQ(env.FileContents(FakePath("/d/old")), "\x1a");

  ASSERT_TRUE(files.Open(1, FakePath("/d/new"), OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Write(1, "ab\r\n").ok());
  EXPECT_EQ(env.FileContents(FakePath("/d/new")), "ab\r\n");  // each write goes out at once
  ASSERT_TRUE(files.Write(1, "").ok());
  ASSERT_TRUE(files.Close(1, CloseMode::kDurable).ok());
  EXPECT_EQ(env.FileContents(FakePath("/d/new")), "ab\r\n\x1a");
}

TEST(TextFilesTest, FailedWritesAndClose) {
  FakeEnv env;
  env.AddFolder(FakePath("/d"));
  TextFiles files(&env);
  ASSERT_TRUE(files.Open(1, FakePath("/d/f"), OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Write(1, "one").ok());
  // The failure stays in force until it is lifted with -1 below, so it also meets the end mark
  // that Close writes.
  env.FailWriteAfter(0);
  EXPECT_EQ(files.Write(1, "two").reason(), Reason::kSystem);
  EXPECT_TRUE(files.IsOpen(1));                         // a failed write leaves the file open
  EXPECT_EQ(files.Close(1).reason(), Reason::kSystem);  // the end mark could not be written
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(env.FileContents(FakePath("/d/f")), "one");

  env.FailWriteAfter(-1);
  // Only a durable close depends on the sync: with it failing, the plain close still succeeds and
  // the durable one reports kSystem.
  env.FailSync(true);
  ASSERT_TRUE(files.Open(1, FakePath("/d/g"), OpenMode::kWrite).ok());
  EXPECT_TRUE(files.Close(1, CloseMode::kPlain).ok());
  ASSERT_TRUE(files.Open(1, FakePath("/d/g"), OpenMode::kWrite).ok());
  EXPECT_EQ(files.Close(1, CloseMode::kDurable).reason(), Reason::kSystem);
}

TEST(TextFilesTest, ReadFailureIsReported) {
  FakeEnv env;
  env.SetFile(FakePath("/d/f"), std::string(100000, 'a'));
  env.FailReadAfter(FakePath("/d/f"), 40000);
  TextFiles files(&env);
  ASSERT_TRUE(files.Open(1, FakePath("/d/f"), OpenMode::kRead).ok());
  std::string line;
  Status s = files.ReadLine(1, &line);
  EXPECT_EQ(s.reason(), Reason::kLineTooLong);  // the first block is a line too long already
  EXPECT_TRUE(files.Close(1).ok());

  // Each CR ends an empty line, so the length limit cannot stop the reading first, and the failure
  // set after one block is what ReadLine reports.
  env.SetFile(FakePath("/d/g"), std::string(40000, '\r'));
  env.FailReadAfter(FakePath("/d/g"), kBlockBytes);
  ASSERT_TRUE(files.Open(1, FakePath("/d/g"), OpenMode::kRead).ok());
  Status last;
  // The bound ends the loop if no read fails; last is then ok and the check below catches it.
  for (int i = 0; i < 40000 && (last = files.ReadLine(1, &line)).ok(); ++i) {
  }
  EXPECT_EQ(last.reason(), Reason::kSystem);
  EXPECT_EQ(last.path(), FakePath("/d/g"));
}

// A reader that starts at a line start further in gives the lines a reader
// from the front gives from there on, and meets a failing read where that
// one does: it reads the same blocks. It never moves the file's own position.
TEST(LineReaderTest, FromALineStartFurtherIn) {
  std::string data;
  std::vector<uint64_t> starts;
  for (int i = 0; data.size() < 3 * kBlockBytes; ++i) {
    starts.push_back(data.size());
    data += "line " + std::to_string(i) + (i % 7 == 0 ? std::string(1, '\0') + "x" : "") +
            (i % 5 == 0 ? "\r" : "\r\n");
  }
  data += "\x1a";
  for (const uint64_t fail : {UINT64_MAX, kBlockBytes + 100, 2 * kBlockBytes}) {
    FakeEnv env;
    env.SetFile(FakePath("/d/f"), data);
    if (fail != UINT64_MAX) env.FailReadAfter(FakePath("/d/f"), fail);
    // Every line and the failure, from the front.
    auto lines_of = [](LineReader& reader) {
      std::vector<std::string> out;
      for (;;) {
        bool end = false;
        Status s = reader.AtEnd(&end);
        if (s.ok() && end) return out;
        std::string line;
        if (s.ok()) s = reader.ReadLine(&line);
        if (!s.ok()) {
          out.push_back("failed: " + s.ToString());
          return out;
        }
        out.push_back(line);
      }
    };
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(env.OpenRead(FakePath("/d/f"), &file).ok());
    LineReader front(file.get(), file->Size(), FakePath("/d/f"));
    const std::vector<std::string> all = lines_of(front);
    for (const size_t k : {size_t{0}, size_t{1}, starts.size() / 2, starts.size() - 1}) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(env.OpenRead(FakePath("/d/f"), &file).ok());
      LineReader later(file.get(), file->Size(), FakePath("/d/f"), starts[k]);
      // From the front, the failure may come before line k: then it comes
      // at once (reads fail from the failing byte on).
      const size_t read = all.size() - (fail == UINT64_MAX ? 0 : 1);
      const std::vector<std::string> want =
          k < read ? std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(k), all.end())
                   : std::vector<std::string>{all.back()};
      EXPECT_EQ(lines_of(later), want);
      // The file's own position is still at the front.
      char c = 0;
      size_t n = 0;
      ASSERT_TRUE(file->Read(&c, 1, &n).ok());
      EXPECT_EQ(c, 'l');
    }
  }
}

}  // namespace
}  // namespace tesora
