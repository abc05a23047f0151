#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "platform/testing/fake_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>

#include "platform/testing/real_files.h"
#endif

namespace tesora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The window's 54 controls as plain values, with a record of every change.
// Unlike the interface, copied as values: what the boxes hold.
class FakeControls : public SettingsControls {
 public:
  std::array<std::string, 7> words;  // boxes 1..6
  std::array<int, 49> checks{};      // boxes 1..48
  std::vector<std::string> calls;    // "W3", "C13=1", in the order made

  FakeControls() = default;
  FakeControls(const FakeControls& other)
      : SettingsControls(), words(other.words), checks(other.checks), calls(other.calls) {}
  FakeControls& operator=(const FakeControls& other) {
    words = other.words;
    checks = other.checks;
    calls = other.calls;
    return *this;
  }

  std::string GetWord(int box) override { return words[WordIndex(box)]; }
  void SetWord(int box, std::string_view text) override {
    words[WordIndex(box)] = std::string(text);
    calls.push_back("W" + std::to_string(box));
  }
  int GetCheck(int box) override { return checks[CheckIndex(box)]; }
  Status SetCheck(int box, int state) override {
    if (state < 0 || state > 2) return Status::Error(Reason::kInvalidArgument);
    checks[CheckIndex(box)] = state;
    calls.push_back("C" + std::to_string(box) + "=" + std::to_string(state));
    return Status::Ok();
  }

 private:
  static size_t WordIndex(int box) {
    EXPECT_TRUE(box >= 1 && box <= 6) << "word box " << box;
    return box >= 1 && box <= 6 ? static_cast<size_t>(box) : 0;
  }
  static size_t CheckIndex(int box) {
    EXPECT_TRUE(box >= 1 && box <= 48) << "check box " << box;
    return box >= 1 && box <= 48 ? static_cast<size_t>(box) : 0;
  }
};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

// Lines joined with CR LF after each.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

constexpr char kUnticked[] = " 0 \r\n";
constexpr char kTicked[] = " 1 \r\n";
const std::string kSixEmptyWords = Repeat("\r\n", 6);

// ---------------------------------------------------------------------------
// Conversion of a check line.

struct ParseCase {
  std::string line;
  Reason reason;  // kOk, or the failure
  int value;      // when kOk
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "[" << c.line.substr(0, 40) << (c.line.size() > 40 ? "...]" : "]");
}

class ParseCheckLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCheckLineTest, Converts) {
  const ParseCase& c = GetParam();
  int value = 12345;
  Status s = ParseCheckLine(c.line, &value);
  ASSERT_EQ(s.reason(), c.reason) << "line [" << c.line << "]";
  if (c.reason == Reason::kOk) {
    EXPECT_EQ(value, c.value) << "line [" << c.line << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCheckLineTest,
    ::testing::Values(
        // Ticks, with or without blanks around them.
        ParseCase{"1", Reason::kOk, 1}, ParseCase{"+1", Reason::kOk, 1},
        ParseCase{"1.2", Reason::kOk, 1}, ParseCase{" 1 ", Reason::kOk, 1},
        ParseCase{"   +1.2   ", Reason::kOk, 1},
        // No number at all gives 0.
        ParseCase{"", Reason::kOk, 0}, ParseCase{"     ", Reason::kOk, 0},
        ParseCase{"abc", Reason::kOk, 0}, ParseCase{"+", Reason::kOk, 0},
        ParseCase{"-x", Reason::kOk, 0}, ParseCase{"+ 1", Reason::kOk, 0},
        ParseCase{".", Reason::kOk, 0}, ParseCase{". 5", Reason::kOk, 0},
        ParseCase{"-.x", Reason::kOk, 0}, ParseCase{"E1", Reason::kOk, 0},
        // Only 0x20 is a blank: a tab or a full-width blank in front is text.
        ParseCase{"\t1", Reason::kOk, 0},
        ParseCase{"\x81\x40"
                  "1",
                  Reason::kOk, 0},
        // The number ends at the first byte that cannot continue it.
        ParseCase{"1abc", Reason::kOk, 1}, ParseCase{"1 2", Reason::kOk, 1},
        ParseCase{"1\t", Reason::kOk, 1}, ParseCase{"1-2", Reason::kOk, 1},
        ParseCase{"1.2.3", Reason::kOk, 1}, ParseCase{"1.", Reason::kOk, 1},
        ParseCase{"1E", Reason::kOk, 1}, ParseCase{"1E+", Reason::kOk, 1},
        ParseCase{"1Ex", Reason::kOk, 1}, ParseCase{"1E2E3", Reason::kOk, 100},
        // Values the caller refuses still convert.
        ParseCase{"2", Reason::kOk, 2}, ParseCase{"3", Reason::kOk, 3},
        ParseCase{"-1", Reason::kOk, -1}, ParseCase{"-0.4", Reason::kOk, 0},
        // Halves go away from zero.
        ParseCase{"2.5", Reason::kOk, 3}, ParseCase{"0.5", Reason::kOk, 1},
        ParseCase{"1.5", Reason::kOk, 2}, ParseCase{"-0.5", Reason::kOk, -1},
        ParseCase{"-1.5", Reason::kOk, -2}, ParseCase{"0.49999", Reason::kOk, 0},
        ParseCase{".5", Reason::kOk, 1}, ParseCase{"-.5", Reason::kOk, -1},
        ParseCase{"+.5", Reason::kOk, 1},
        // Exponents with E or D, either case.
        ParseCase{"1E0", Reason::kOk, 1}, ParseCase{"1D0", Reason::kOk, 1},
        ParseCase{"1e0", Reason::kOk, 1}, ParseCase{"1d0", Reason::kOk, 1},
        ParseCase{"2E+0", Reason::kOk, 2}, ParseCase{"10E-1", Reason::kOk, 1},
        ParseCase{"1.5D1", Reason::kOk, 15}, ParseCase{"5d-1", Reason::kOk, 1},
        ParseCase{"1E-400", Reason::kOk, 0},
        ParseCase{"1E0000000000000000000000000001", Reason::kOk, 10},
        // Hexadecimal and octal, letters in either case.
        ParseCase{"&H1", Reason::kOk, 1}, ParseCase{"&h2", Reason::kOk, 2},
        ParseCase{"&O2", Reason::kOk, 2}, ParseCase{"&o1", Reason::kOk, 1},
        ParseCase{" &H0001 ", Reason::kOk, 1}, ParseCase{"&H1G", Reason::kOk, 1},
        ParseCase{"&O18", Reason::kOk, 1}, ParseCase{"&HfF", Reason::kOk, 255},
        ParseCase{"&O17", Reason::kOk, 15}, ParseCase{"&H", Reason::kOk, 0},
        ParseCase{"&O", Reason::kOk, 0}, ParseCase{"&O8", Reason::kOk, 0},
        ParseCase{"&", Reason::kOk, 0}, ParseCase{"&X1", Reason::kOk, 0},
        ParseCase{"&17", Reason::kOk, 0}, ParseCase{"-&H1", Reason::kOk, 0},
        // Hexadecimal and octal widths: 16 bits, then 32 bits, signed.
        ParseCase{"&H7FFF", Reason::kOk, 32767}, ParseCase{"&H8000", Reason::kOk, -32768},
        ParseCase{"&HFFFF", Reason::kOk, -1}, ParseCase{"&H10000", Reason::kOk, 65536},
        ParseCase{"&HFFFFFFFF", Reason::kOk, -1}, ParseCase{"&O177777", Reason::kOk, -1},
        ParseCase{"&H00000000000000000001", Reason::kOk, 1},
        ParseCase{"&H100000000", Reason::kOverflow, 0},
        ParseCase{"&HFFFFFFFFFFFFFFFFFFFF", Reason::kOverflow, 0},
        // The signed 32-bit range.
        ParseCase{"2147483647", Reason::kOk, INT_MAX},
        ParseCase{"-2147483648", Reason::kOk, INT_MIN},
        ParseCase{"2147483647.4", Reason::kOk, INT_MAX},
        ParseCase{"2147483647.5", Reason::kOverflow, 0},
        ParseCase{"-2147483648.5", Reason::kOverflow, 0},
        ParseCase{"3000000000", Reason::kOverflow, 0},
        ParseCase{"-3000000000", Reason::kOverflow, 0},
        // Too large for any number.
        ParseCase{"1E400", Reason::kOverflow, 0}, ParseCase{"-1D400", Reason::kOverflow, 0},
        ParseCase{"1" + std::string(400, '0'), Reason::kOverflow, 0},
        ParseCase{"1" + std::string(400, '0') + "E-10", Reason::kOverflow, 0},
        // Long digit runs that are small numbers.
        ParseCase{"0." + std::string(400, '0') + "1", Reason::kOk, 0},
        ParseCase{"0." + std::string(400, '0') + "1E+10", Reason::kOk, 0},
        ParseCase{"1" + std::string(400, '0') + "E-400", Reason::kOk, 1},
        ParseCase{std::string(30000, '0') + "2", Reason::kOk, 2},
        ParseCase{std::string(30000, ' ') + "1", Reason::kOk, 1}));

// ---------------------------------------------------------------------------
// Reading.

class LoadTest : public ::testing::Test {
 protected:
  inline static const std::string kDir = FakePath("/app/");
  inline static const std::string kPath = FakePath("/app/tesora.ini");

  // Loads from kDir; the channel must be free afterwards whatever happened.
  Status Load() {
    Status s = LoadSettings(kDir, &files_, &controls_);
    EXPECT_FALSE(files_.IsOpen(kSettingsChannel)) << s.ToString();
    return s;
  }

  // A complete file: the words, then the 48 given check lines.
  static std::string File(const std::vector<std::string>& words,
                          const std::vector<std::string>& checks) {
    std::vector<std::string> all = words;
    all.resize(6);
    all.insert(all.end(), checks.begin(), checks.end());
    return Lines(all) + "\x1A";
  }

  FakeEnv env_;
  TextFiles files_{&env_};
  FakeControls controls_;
};

TEST_F(LoadTest, AppliesEveryLineInFileOrder) {
  std::vector<std::string> checks(48, " 0 ");
  checks[12] = " 1 ";
  checks[47] = " 2 ";
  env_.SetFile(kPath, File({"ABC", " x ", "", "\x81\x40", "", "z"}, checks));

  ASSERT_TRUE(Load().ok());

  EXPECT_THAT(controls_.words, ElementsAre("", "ABC", " x ", "", "\x81\x40", "", "z"));
  std::vector<std::string> expected = {"W1", "W2", "W3", "W4", "W5", "W6"};
  for (int box = 1; box <= 48; ++box) {
    int state = box == 13 ? 1 : box == 48 ? 2 : 0;
    expected.push_back("C" + std::to_string(box) + "=" + std::to_string(state));
  }
  EXPECT_EQ(controls_.calls, expected);
}

TEST_F(LoadTest, OnlyWordLinesAndEndMark) {
  // The end mark reads as one empty line, which unticks box 1; the next read
  // is past the end.
  env_.SetFile(kPath, Lines({"a", "b", "c", "d", "e", "f"}) + "\x1A");
  controls_.checks[1] = 1;  // shows that the empty line was applied

  EXPECT_EQ(Load().reason(), Reason::kPastEnd);

  EXPECT_THAT(controls_.words, ElementsAre("", "a", "b", "c", "d", "e", "f"));
  EXPECT_EQ(controls_.checks[1], 0);
  EXPECT_EQ(controls_.calls.back(), "C1=0");
  EXPECT_EQ(controls_.calls.size(), 7u);
}

TEST_F(LoadTest, LinesAfterTheLastAreNotRead) {
  // A 55th line too long to read would fail the load if it were read.
  std::string contents = Lines({"w"}) + Repeat("\r\n", 5) + Repeat(kTicked, 48) +
                         std::string(kMaxLineBytes + 1, 'x') + "\r\n" + "junk\r\n\x1A";
  env_.SetFile(kPath, contents);

  ASSERT_TRUE(Load().ok());

  EXPECT_EQ(controls_.words[1], "w");
  EXPECT_EQ(controls_.calls.size(), 54u);
  for (int box = 1; box <= 48; ++box) EXPECT_EQ(controls_.checks[box], 1) << box;
}

TEST_F(LoadTest, LastLineWithoutTerminator) {
  env_.SetFile(kPath, kSixEmptyWords + Repeat(kUnticked, 47) + "2");
  ASSERT_TRUE(Load().ok());
  EXPECT_EQ(controls_.checks[48], 2);
}

TEST_F(LoadTest, LfOnlyFileIsOneWord) {
  const std::string text = "ABC\n\n\n\n\n\n 1 \n 0 \n";
  env_.SetFile(kPath, text + "\x1A");

  EXPECT_EQ(Load().reason(), Reason::kPastEnd);

  EXPECT_EQ(controls_.words[1], text);
  EXPECT_THAT(controls_.calls, ElementsAre("W1"));
}

TEST_F(LoadTest, LineLengthLimit) {
  // The longest line is taken as it is; one byte more stops the reading.
  const std::string longest(kMaxLineBytes, 'a');
  env_.SetFile(kPath, Lines({"one", longest, std::string(kMaxLineBytes + 1, 'b'), "four"}));

  EXPECT_EQ(Load().reason(), Reason::kLineTooLong);

  EXPECT_EQ(controls_.words[2], longest);
  EXPECT_THAT(controls_.calls, ElementsAre("W1", "W2"));
}

TEST_F(LoadTest, FailuresBeforeAnyLine) {
  struct Case {
    const char* name;
    std::string dir;
    Reason reason;
    void (*setup)(FakeEnv*);
  };
  const std::vector<Case> cases = {
      {"missing file", kDir, Reason::kNotFound, [](FakeEnv*) {}},
      {"empty file", kDir, Reason::kPastEnd, [](FakeEnv* e) { e->SetFile(kPath, ""); }},
      {"locked file", kDir, Reason::kAccessRefused,
       [](FakeEnv* e) {
         e->SetFile(kPath, kSixEmptyWords);
         e->FailOpen(kPath, Reason::kAccessRefused);
       }},
      {"read error", kDir, Reason::kSystem,
       [](FakeEnv* e) {
         e->SetFile(kPath, kSixEmptyWords + Repeat(kTicked, 48));
         e->FailReadAfter(kPath, 0);
       }},
      // The folder name left by a current folder too long for the path buffer.
      {"unusable folder", std::string(256, 'x'), Reason::kBadName, [](FakeEnv*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    TextFiles files(&env);
    FakeControls controls;
    c.setup(&env);
    EXPECT_EQ(LoadSettings(c.dir, &files, &controls).reason(), c.reason);
    EXPECT_FALSE(files.IsOpen(kSettingsChannel));
    EXPECT_THAT(controls.calls, IsEmpty());
    // The channel is usable again at once.
    env.SetFile(FakePath("/other.dat"), "x");
    EXPECT_TRUE(files.Open(kSettingsChannel, FakePath("/other.dat"), OpenMode::kRead).ok());
  }
}

TEST_F(LoadTest, BadCheckLineStopsAtItsBox) {
  struct Case {
    std::string line;
    int box;
    Reason reason;
  };
  const std::vector<Case> cases = {
      {"3", 5, Reason::kInvalidArgument},      {"-1", 1, Reason::kInvalidArgument},
      {" 2.5 ", 48, Reason::kInvalidArgument}, {"&HFFFF", 20, Reason::kInvalidArgument},
      {"1E400", 20, Reason::kOverflow},        {"3000000000", 7, Reason::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeEnv env;
    TextFiles files(&env);
    FakeControls controls;
    std::vector<std::string> checks(48, " 1 ");
    checks[static_cast<size_t>(c.box - 1)] = c.line;
    env.SetFile(kPath, File({"w"}, checks));

    Status s = LoadSettings(kDir, &files, &controls);

    EXPECT_EQ(s.reason(), c.reason);
    EXPECT_FALSE(files.IsOpen(kSettingsChannel));
    EXPECT_EQ(controls.words[1], "w");
    for (int box = 1; box <= 48; ++box) {
      EXPECT_EQ(controls.checks[box], box < c.box ? 1 : 0) << "box " << box;
    }
    EXPECT_EQ(controls.calls.size(), static_cast<size_t>(6 + c.box - 1));
  }
}

TEST_F(LoadTest, StatesOutsideZeroToTwoAreRefusedWhateverTheControlTakes) {
  // A control that would take any state still never gets one from the file.
  class Permissive : public FakeControls {
   public:
    Status SetCheck(int box, int state) override {
      calls.push_back("C" + std::to_string(box) + "=" + std::to_string(state));
      return Status::Ok();
    }
  };
  // Above the states and below them: 3, -1, and -1 written otherwise.
  for (const char* line : {" 3 ", "-1 ", "-1", " -0.5 ", "&HFFFF"}) {
    SCOPED_TRACE(line);
    Permissive controls;
    env_.SetFile(kPath, kSixEmptyWords + " 1 \r\n" + line + "\r\n 1 \r\n");
    EXPECT_EQ(LoadSettings(kDir, &files_, &controls).reason(), Reason::kInvalidArgument);
    EXPECT_EQ(controls.calls.back(), "C1=1");
  }
}

// The rules of who put the file there. A link is followed only when it is
// the user's own or the administrator's; a file with other hard links is
// read only where no other user may have made them. Refused files restore
// nothing, as an unreadable one does.
TEST_F(LoadTest, WhatSomeoneElsePutThereRestoresNothing) {
  struct Case {
    const char* name;
    void (*setup)(FakeEnv*);
    Reason reason;
  };
  const std::string secret = File({"secret"}, std::vector<std::string>(48, " 0 "));
  const std::vector<Case> cases = {
      {"the user's link",
       [](FakeEnv* e) { e->SetLink(FakePath("/app/tesora.ini"), FakePath("/home/u/secret")); },
       Reason::kOk},
      {"someone else's link",
       [](FakeEnv* e) {
         e->SetLink(FakePath("/app/tesora.ini"), FakePath("/home/u/secret"), false);
       },
       Reason::kAccessRefused},
      {"someone else's link to the user's link",
       [](FakeEnv* e) {
         e->SetLink(FakePath("/app/tesora.ini"), "mine", false);
         e->SetLink(FakePath("/app/mine"), FakePath("/home/u/secret"));
       },
       Reason::kAccessRefused},
      {"the user's link to someone else's",
       [](FakeEnv* e) {
         e->SetLink(FakePath("/app/tesora.ini"), "theirs");
         e->SetLink(FakePath("/app/theirs"), FakePath("/home/u/secret"), false);
       },
       Reason::kAccessRefused},
      {"a hard link in the user's folder",
       [](FakeEnv* e) {
         e->SetFile(FakePath("/app/tesora.ini"), e->FileContents(FakePath("/home/u/secret")));
         e->SetHardLinks(FakePath("/app/tesora.ini"), 2);
       },
       Reason::kOk},
      {"a hard link in a folder others may write",
       [](FakeEnv* e) {
         e->SetFile(FakePath("/app/tesora.ini"), e->FileContents(FakePath("/home/u/secret")));
         e->SetHardLinks(FakePath("/app/tesora.ini"), 2);
         e->SetFolderShared(FakePath("/app"));
       },
       Reason::kAccessRefused},
      {"the user's link to a hard link in a folder others may write",
       [](FakeEnv* e) {
         e->SetLink(FakePath("/app/tesora.ini"), FakePath("/tmp/t.ini"));
         e->SetFile(FakePath("/tmp/t.ini"), e->FileContents(FakePath("/home/u/secret")));
         e->SetHardLinks(FakePath("/tmp/t.ini"), 2);
         e->SetFolderShared(FakePath("/tmp"));
       },
       Reason::kAccessRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    env.AddFolder(FakePath("/app"));
    env.SetFile(FakePath("/home/u/secret"), secret);
    c.setup(&env);
    TextFiles files(&env);
    FakeControls controls;
    SettingsSource source;
    EXPECT_EQ(LoadSettings(kDir, &files, &controls, &source).reason(), c.reason);
    EXPECT_FALSE(files.IsOpen(kSettingsChannel));
    if (c.reason == Reason::kOk) {
      EXPECT_EQ(controls.words[1], "secret");
      EXPECT_TRUE(source.restored);
    } else {
      EXPECT_THAT(controls.calls, IsEmpty());
      EXPECT_FALSE(source.restored);
    }
    // LoadSettingsFile, of a path a tool was given, goes by the same rules.
    FakeControls by_path;
    EXPECT_EQ(LoadSettingsFile(FakePath("/app/tesora.ini"), &files, &by_path).reason(), c.reason);
  }
}

// ---------------------------------------------------------------------------
// Writing.

class SaveTest : public ::testing::Test {
 protected:
  inline static const std::string kDir = FakePath("/app/");
  inline static const std::string kPath = FakePath("/app/tesora.ini");
  inline static const std::string kFreshPrefix = FakePath("/app/.tesora~");

  void SetUp() override { env_.SetFile(kPath, kOld); }

  Status Save() {
    Status s = SaveSettings(kDir, &files_, &controls_);
    EXPECT_FALSE(files_.IsOpen(kSettingsChannel)) << s.ToString();
    return s;
  }

  // The settings file is exactly what it was before the save, and nothing
  // else was left beside it.
  void ExpectOldFileKept() {
    EXPECT_EQ(env_.FileContents(kPath), kOld);
    EXPECT_THAT(env_.Files(), ElementsAre(kPath));
  }

  const std::string kOld = Lines({"old"}) + Repeat("\r\n", 5) + Repeat(kTicked, 48) + "\x1A";
  FakeEnv env_;
  TextFiles files_{&env_};
  FakeControls controls_;
};

TEST_F(SaveTest, EmptyControlsGiveThe253ByteFile) {
  ASSERT_TRUE(Save().ok());
  const std::string file = env_.FileContents(kPath);
  EXPECT_EQ(file.size(), 253u);
  EXPECT_EQ(file, kSixEmptyWords + Repeat(" 0 \r\n", 48) + "\x1A");
  EXPECT_THAT(env_.Files(), ElementsAre(kPath));
}

TEST_F(SaveTest, WordAndOneTick) {
  controls_.words[1] = "ABC";
  controls_.checks[13] = 1;
  ASSERT_TRUE(Save().ok());
  EXPECT_EQ(env_.FileContents(kPath),
            "ABC\r\n" + Repeat("\r\n", 5) + Repeat("\x20\x30\x20\x0D\x0A", 12) +
                "\x20\x31\x20\x0D\x0A" + Repeat("\x20\x30\x20\x0D\x0A", 35) + "\x1A");
}

// A line break inside a word never reaches the file: the word is written up
// to it, and the file keeps its 54 lines.
TEST_F(SaveTest, AWordIsWrittenUpToItsFirstLineBreak) {
  controls_.words[1] = "a\r\nb";
  controls_.words[2] = "c\rd";
  controls_.words[3] = "e\nf";
  controls_.words[4] = "\r\n";
  controls_.words[5] = "\x91\xe5\x8d\xe3\n";  // 大阪 and LF
  controls_.words[6] = "g";
  ASSERT_TRUE(Save().ok());
  EXPECT_EQ(env_.FileContents(kPath),
            Lines({"a", "c", "e", "", "\x91\xe5\x8d\xe3", "g"}) + Repeat(kUnticked, 48) + "\x1A");
}

TEST_F(SaveTest, CreatesAMissingFile) {
  FakeEnv env;
  env.AddFolder(FakePath("/app"));
  TextFiles files(&env);
  controls_.checks[1] = 1;
  ASSERT_TRUE(SaveSettings(kDir, &files, &controls_).ok());
  EXPECT_EQ(env.FileContents(kPath), kSixEmptyWords + kTicked + Repeat(kUnticked, 47) + "\x1A");
  EXPECT_THAT(env.Files(), ElementsAre(kPath));
}

TEST_F(SaveTest, NumberFormOfStates) {
  // Whatever state a box reports is written: a blank or '-', the digits, a blank.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, " 0 "},
      {1, " 1 "},
      {2, " 2 "},
      {10, " 10 "},
      {-1, "-1 "},
      {-30, "-30 "},
      {INT_MAX, " 2147483647 "},
      {INT_MIN, "-2147483648 "},
  };
  for (const auto& [state, text] : cases) {
    SCOPED_TRACE(state);
    controls_.checks.fill(0);
    controls_.checks[7] = state;
    ASSERT_TRUE(Save().ok());
    EXPECT_EQ(env_.FileContents(kPath), kSixEmptyWords + Repeat(kUnticked, 6) + text + "\r\n" +
                                            Repeat(kUnticked, 41) + "\x1A");
  }
}

TEST_F(SaveTest, RoundTripIsByteExact) {
  controls_.words = {"",
                     "  leading",
                     "trailing  ",
                     "\x81\x40\x93\x8c\x8b\x9e\x81\x40",  // full-width blanks around 東京
                     "\x95\x5c a\x1A"
                     "b",  // 表, and a 0x1A inside
                     "",
                     std::string(255, 'w')};
  for (int box = 1; box <= 48; ++box) controls_.checks[box] = box % 3;
  ASSERT_TRUE(Save().ok());
  const std::string first = env_.FileContents(kPath);
  EXPECT_EQ(first.size(), 9 + 10 + 8 + 6 + 0 + 255 + 6 * 2 + 48 * 5 + 1u);

  FakeControls loaded;
  ASSERT_TRUE(LoadSettings(kDir, &files_, &loaded).ok());
  EXPECT_EQ(loaded.words, controls_.words);
  EXPECT_EQ(loaded.checks, controls_.checks);

  // Saving what was loaded writes the same bytes again.
  ASSERT_TRUE(SaveSettings(kDir, &files_, &loaded).ok());
  EXPECT_EQ(env_.FileContents(kPath), first);
  EXPECT_THAT(env_.Files(), ElementsAre(kPath));
}

TEST_F(SaveTest, FailureAtEveryWriteKeepsTheOldFile) {
  controls_.words[1] = "new";
  int n = 0;
  for (;; ++n) {
    SCOPED_TRACE("writes before the failure: " + std::to_string(n));
    env_.FailWriteAfter(n);
    Status s = Save();
    if (s.ok()) break;
    EXPECT_EQ(s.reason(), Reason::kSystem);
    ExpectOldFileKept();
    ASSERT_LT(n, 1000);
  }
  // The 54 lines and the end mark at once.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(env_.FileContents(kPath).substr(0, 5), "new\r\n");
}

TEST_F(SaveTest, FailuresAfterTheLastWriteKeepTheOldFile) {
  const std::vector<std::pair<const char*, void (*)(FakeEnv*)>> cases = {
      {"sync", [](FakeEnv* e) { e->FailSync(true); }},
      {"replacement", [](FakeEnv* e) { e->FailReplace(true); }},
      {"creating the fresh file", [](FakeEnv* e) { e->FailOpen(kFreshPrefix, Reason::kSystem); }},
  };
  for (const auto& [name, inject] : cases) {
    SCOPED_TRACE(name);
    FakeEnv env;
    TextFiles files(&env);
    env.SetFile(kPath, kOld);
    inject(&env);
    EXPECT_FALSE(SaveSettings(kDir, &files, &controls_).ok());
    EXPECT_FALSE(files.IsOpen(kSettingsChannel));
    EXPECT_EQ(env.FileContents(kPath), kOld);
    EXPECT_THAT(env.Files(), ElementsAre(kPath));
  }
}

TEST_F(SaveTest, ReadOnlyFileIsNotTouched) {
  env_.SetReadOnly(kPath);
  const int opens = env_.opens();
  EXPECT_EQ(Save().reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_.opens(), opens);
  ExpectOldFileKept();
}

TEST_F(SaveTest, UnusableFolderSavesNothing) {
  const std::vector<std::pair<std::string, Reason>> cases = {
      {FakePath("/missing/"), Reason::kNotFound},
      {std::string(256, 'x'), Reason::kBadName},
  };
  for (const auto& [dir, reason] : cases) {
    SCOPED_TRACE(dir.substr(0, 10));
    EXPECT_EQ(SaveSettings(dir, &files_, &controls_).reason(), reason);
    EXPECT_FALSE(files_.IsOpen(kSettingsChannel));
    ExpectOldFileKept();
  }
}

TEST_F(SaveTest, BusyChannelIsLeftToItsOwner) {
  env_.SetFile(FakePath("/app/2026/13.dat"), "line\r\n");
  ASSERT_TRUE(files_.Open(kSettingsChannel, FakePath("/app/2026/13.dat"), OpenMode::kRead).ok());
  EXPECT_EQ(SaveSettings(kDir, &files_, &controls_).reason(), Reason::kChannelInUse);
  EXPECT_TRUE(files_.IsOpen(kSettingsChannel));
  EXPECT_EQ(env_.FileContents(kPath), kOld);
  EXPECT_THAT(env_.Files(), ElementsAre(FakePath("/app/2026/13.dat"), kPath));
}

// ---------------------------------------------------------------------------
// The save's own files: fresh, exclusive, whole, cleared away.

// The settings file with these words in boxes 1 and 2 and box 13 ticked,
// as the save writes it.
std::string SavedFile(const std::string& word1, const std::string& word2 = "") {
  return Lines({word1, word2}) + Repeat("\r\n", 4) + Repeat(kUnticked, 12) + kTicked +
         Repeat(kUnticked, 35) + "\x1A";
}

FakeControls ControlsFor(const std::string& word1, const std::string& word2 = "") {
  FakeControls c;
  c.words[1] = word1;
  c.words[2] = word2;
  c.checks[13] = 1;
  return c;
}

TEST_F(SaveTest, TheFreshFileIsTheOwnersUntilItIsComplete) {
  env_.SetMode(kPath, 0640);
  int fresh_writes = 0;
  env_.OnOperation([&](const std::string& op, const std::string& path) {
    if ((op == "Append" || op == "Sync") && path.starts_with(kFreshPrefix)) {
      ++fresh_writes;
      EXPECT_EQ(env_.Mode(path), 0600u) << op;
    }
  });
  controls_ = ControlsFor("new");
  ASSERT_TRUE(Save().ok());
  EXPECT_EQ(fresh_writes, 2);  // the lines with the end mark, the sync
  EXPECT_EQ(env_.FileContents(kPath), SavedFile("new"));
  EXPECT_EQ(env_.Mode(kPath), 0640u);
  EXPECT_THAT(env_.Files(), ElementsAre(kPath));
}

// Names that are taken, whatever holds them, are passed over and left as
// they are: a link to another file (the settings never reach that file),
// a folder, and a stale file of the old fixed name that the user cannot
// write, which once stopped every save.
TEST_F(SaveTest, TakenNamesArePassedOverAndLeftAlone) {
  env_.SetFile(FakePath("/other/notes.txt"), "notes");
  env_.SetLink(FakePath("/app/.tesora~00000"), FakePath("../other/notes.txt"));
  env_.AddFolder(FakePath("/app/.tesora~00001"));
  env_.SetFile(FakePath("/app/tesora.tmp"), "stale");
  env_.SetReadOnly(FakePath("/app/tesora.tmp"));
  controls_ = ControlsFor("new");

  ASSERT_TRUE(Save().ok());

  EXPECT_EQ(env_.FileContents(kPath), SavedFile("new"));
  EXPECT_EQ(env_.FileContents(FakePath("/other/notes.txt")), "notes");
  EXPECT_EQ(env_.FileContents(FakePath("/app/.tesora~00000")), FakePath("../other/notes.txt"));
  EXPECT_EQ(env_.FileContents(FakePath("/app/tesora.tmp")), "stale");
  std::vector<std::string> names;
  ASSERT_TRUE(env_.ListFolder(FakePath("/app"), &names).ok());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("tesora.ini", ".tesora~00000", ".tesora~00001",
                                                     "tesora.tmp"));
}

// A second save runs at each step of the first: each save is whole, so the
// file is the one or the other, neither leaves a file behind, and neither
// fails: a save keeps its fresh file through the other's clearing-away until
// the fresh file has taken the settings file's place.
TEST_F(SaveTest, TwoSavesAtOnceAreEachWhole) {
  for (const char* step :
       {"CheckWritable", "CreateFresh", "Append", "Sync", "Replace", "SyncFolder", "ListFolder"}) {
    SCOPED_TRACE(step);
    FakeEnv env;
    env.SetFile(kPath, kOld);
    TextFiles files_a(&env), files_b(&env);
    FakeControls a = ControlsFor("first"), b = ControlsFor("second", "b");
    Status saved_b = Status::Error(Reason::kSystem);
    bool b_ran = false;
    env.OnOperation([&](const std::string& op, const std::string&) {
      if (op != step || b_ran) return;
      b_ran = true;
      saved_b = SaveSettings(kDir, &files_b, &b);
    });

    const Status saved_a = SaveSettings(kDir, &files_a, &a);

    ASSERT_TRUE(b_ran);
    EXPECT_TRUE(saved_a.ok()) << saved_a.ToString();
    EXPECT_TRUE(saved_b.ok()) << saved_b.ToString();
    const std::string file = env.FileContents(kPath);
    EXPECT_TRUE(file == SavedFile("first") || file == SavedFile("second", "b")) << file;
    EXPECT_THAT(env.Files(), ElementsAre(kPath));
  }
}

// What the save takes for an ended save's leftover has a hidden name with a
// mark no user types: ".tesora~" (a fresh file) or ".tesora+" (the new bytes
// kept beside a file written in place), and five characters of [0-9a-z].
// Whoever owns it, it goes once no save holds it; files of the user's that
// merely look like one stay.
TEST_F(SaveTest, LeftoversOfEndedSavesAreRemovedAfterASave) {
  const std::vector<std::string> ours = {
      FakePath("/app/.tesora~abc12"), FakePath("/app/.tesora~000z9"),
      FakePath("/app/.tesora+k3x9q"),
      FakePath("/app/.tesora~abc14"),  // another user's (root saved a file of theirs)
  };
  const std::vector<std::string> kept = {
      FakePath("/app/tesora~backup"),  FakePath("/app/tesora~2024ab"),
      FakePath("/app/.tesora~ABC12"),  FakePath("/app/.tesora~abc1"),
      FakePath("/app/.tesora~abc123"), FakePath("/app/.tesora~ab-12"),
      FakePath("/app/.tesora.tmp"),    FakePath("/app/.tesora~.ini"),
      FakePath("/app/notes.txt"),      FakePath("/app/.tesora~abc15"),
      FakePath("/app/.tesora~abc16"),  FakePath("/app/.tesora~abc17"),
  };
  for (const std::string& p : ours) env_.SetFile(p, "half");
  for (const std::string& p : kept) env_.SetFile(p, "keep");
  env_.SetForeignOwner(FakePath("/app/.tesora~abc14"));
  env_.SetLink(FakePath("/app/.tesora~abc15"), "notes.txt");
  env_.AddSpecial(FakePath("/app/.tesora~abc16"));
  env_.SetHardLinks(FakePath("/app/.tesora~abc17"), 2);

  // A failed save removes nothing.
  env_.FailSync(true);
  EXPECT_FALSE(Save().ok());
  for (const std::string& p : ours) EXPECT_TRUE(env_.HasFile(p)) << p;
  env_.FailSync(false);

  ASSERT_TRUE(Save().ok());
  for (const std::string& p : ours) EXPECT_FALSE(env_.HasFile(p)) << p;
  for (const std::string& p : kept) EXPECT_TRUE(env_.HasFile(p)) << p;
}

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link, target
  std::string target;                                      // the file saved; "" for none
  Reason reason = Reason::kOk;
  bool foreign = false;  // the first link is someone else's
};

// A link of the user's is saved through: the file it leads to gets the new
// settings, the link stays, and the fresh file lies beside the target.
TEST_F(SaveTest, ThroughALinkToTheFileItLeadsTo) {
  const std::vector<LinkCase> cases = {
      {"absolute", {{kPath, FakePath("/conf/t.ini")}}, FakePath("/conf/t.ini")},
      {"relative", {{kPath, FakePath("../conf/t.ini")}}, FakePath("/conf/t.ini")},
      {"chain",
       {{kPath, "b.ini"}, {FakePath("/app/b.ini"), FakePath("/conf/t.ini")}},
       FakePath("/conf/t.ini")},
      {"dangling", {{kPath, FakePath("/conf/new.ini")}}, FakePath("/conf/new.ini")},
      {"someone else's", {{kPath, FakePath("/conf/t.ini")}}, "", Reason::kAccessRefused, true},
      {"loop",
       {{kPath, "b.ini"}, {FakePath("/app/b.ini"), "tesora.ini"}},
       "",
       Reason::kAccessRefused},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    env.SetFile(FakePath("/conf/t.ini"), kOld);
    env.SetMode(FakePath("/conf/t.ini"), 0600);
    for (const auto& [link, target] : c.links) env.SetLink(link, target, !c.foreign);
    TextFiles files(&env);
    FakeControls controls = ControlsFor("new");
    std::vector<std::string> fresh_files;
    env.OnOperation([&](const std::string& op, const std::string& path) {
      if (op == "CreateFresh") fresh_files.push_back(path);
    });

    EXPECT_EQ(SaveSettings(kDir, &files, &controls).reason(), c.reason);

    for (const auto& [link, target] : c.links) EXPECT_EQ(env.FileContents(link), target);
    if (c.target.empty()) {
      EXPECT_EQ(env.FileContents(FakePath("/conf/t.ini")), kOld);
      EXPECT_THAT(fresh_files, IsEmpty());
      continue;
    }
    EXPECT_EQ(env.FileContents(c.target), SavedFile("new"));
    EXPECT_THAT(fresh_files, ElementsAre(FakePath("/conf/.tesora~")));
    if (c.target == FakePath("/conf/t.ini")) {
      EXPECT_EQ(env.Mode(c.target), 0600u);
    }
  }
}

// Where a rename would lose what the user has, or cannot be made, the file
// is written in place: it keeps its other names, its owner, its mode.
TEST_F(SaveTest, WrittenInPlaceWhereARenameWouldLoseSomething) {
  const std::vector<std::pair<const char*, void (*)(FakeEnv*)>> cases = {
      {"other hard links", [](FakeEnv* e) { e->SetHardLinks(kPath, 2); }},
      {"an owner a new file cannot get", [](FakeEnv* e) { e->SetForeignOwner(kPath); }},
      {"a folder that takes no new file",
       [](FakeEnv* e) { e->SetFolderReadOnly(FakePath("/app")); }},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    FakeEnv env;
    env.SetFile(kPath, kOld + std::string(100, 'x'));  // longer than the new file
    env.SetMode(kPath, 0640);
    setup(&env);
    FileInfo before;
    ASSERT_TRUE(env.GetFileInfo(kPath, &before).ok());
    TextFiles files(&env);
    FakeControls controls = ControlsFor("new");
    std::vector<std::string> log;
    env.OnOperation([&](const std::string& op, const std::string& path) {
      if (op == "OpenInPlace" || op == "Sync" || op == "Replace") log.push_back(op + " " + path);
    });

    ASSERT_TRUE(SaveSettings(kDir, &files, &controls).ok());

    EXPECT_EQ(env.FileContents(kPath), SavedFile("new"));
    EXPECT_EQ(env.Mode(kPath), 0640u);
    EXPECT_THAT(env.Files(), ElementsAre(kPath));
    // Written where it is, with a sync: the same file.
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log, ::testing::IsSupersetOf({"OpenInPlace " + kPath, "Sync " + kPath}));
    FileInfo after;
    ASSERT_TRUE(env.GetFileInfo(kPath, &after).ok());
    EXPECT_TRUE(SameFile(after, before));
  }

  // No file to write in place: nothing is saved.
  FakeEnv env;
  env.AddFolder(FakePath("/app"));
  env.SetFolderReadOnly(FakePath("/app"));
  TextFiles files(&env);
  EXPECT_EQ(SaveSettings(kDir, &files, &controls_).reason(), Reason::kAccessRefused);
  EXPECT_THAT(env.Files(), IsEmpty());
}

TEST_F(SaveTest, WhatIsNotARegularFileIsLeftAlone) {
  struct Case {
    const char* name;
    void (*setup)(FakeEnv*);
  };
  const std::vector<Case> cases = {{"FIFO or device", [](FakeEnv* e) { e->AddSpecial(kPath); }},
                                   {"folder", [](FakeEnv* e) { e->AddFolder(kPath); }},
                                   {"link to a device", [](FakeEnv* e) {
                                      e->AddSpecial(FakePath("/dev/null"));
                                      e->SetLink(kPath, FakePath("/dev/null"));
                                    }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    env.AddFolder(FakePath("/app"));
    c.setup(&env);
    const std::set<std::string> before = env.Files();
    TextFiles files(&env);
    FakeControls controls = ControlsFor("new");
    EXPECT_EQ(SaveSettings(kDir, &files, &controls).reason(), Reason::kAccessRefused);
    EXPECT_EQ(env.opens(), 0);
    EXPECT_EQ(env.Files(), before);
    // Start-up restores nothing from it.
    FakeControls loaded;
    EXPECT_EQ(LoadSettings(kDir, &files, &loaded).reason(), Reason::kAccessRefused);
    EXPECT_THAT(loaded.calls, IsEmpty());
  }
}

// A hard link that someone else may have made (in a folder others may
// write) is not written through: the file it shares its bytes with, which
// may be anyone's, keeps them.
TEST_F(SaveTest, AHardLinkInAFolderOthersMayWriteIsLeftAlone) {
  env_.SetHardLinks(kPath, 2);
  env_.SetFolderShared(kDir);
  controls_ = ControlsFor("new");
  const int opens = env_.opens();
  EXPECT_EQ(Save().reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_.opens(), opens);
  ExpectOldFileKept();
}

// Settings restored from a file that few could read are written to no file
// that more can read. The load went through the user's link to a file of
// mode 0600; by the close the link has gone (someone who may write the
// folder removed it) or something else has taken its name.
TEST_F(SaveTest, WhatWasRestoredIsShownToNoOneElse) {
  struct Case {
    const char* name;
    void (*change)(FakeEnv*);  // what happens to tesora.ini between start and close
    Reason reason;
    uint32_t mode;  // of tesora.ini afterwards
  };
  const std::vector<Case> cases = {
      {"the link stays", [](FakeEnv*) {}, Reason::kOk, 0600},
      {"the link went", [](FakeEnv* e) { (void)e->Remove(FakePath("/app/tesora.ini")); },
       Reason::kOk, 0600},
      {"a file of the user's took its place",
       [](FakeEnv* e) {
         e->SetFile(FakePath("/app/tesora.ini"), "x\r\n");
         e->SetMode(FakePath("/app/tesora.ini"), 0664);
       },
       Reason::kOk, 0600},
      {"someone else's file took its place",
       [](FakeEnv* e) {
         e->SetFile(FakePath("/app/tesora.ini"), "x\r\n");
         e->SetMode(FakePath("/app/tesora.ini"), 0666);
         e->SetForeignOwner(FakePath("/app/tesora.ini"));
       },
       Reason::kAccessRefused, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    env.AddFolder(FakePath("/app"));
    env.SetFile(FakePath("/home/u/token"), SavedFile("secret"));
    env.SetMode(FakePath("/home/u/token"), 0600);
    env.SetLink(kPath, FakePath("/home/u/token"));
    TextFiles files(&env);
    FakeControls controls;
    SettingsSource source;
    ASSERT_TRUE(LoadSettings(kDir, &files, &controls, &source).ok());
    ASSERT_EQ(controls.words[1], "secret");
    c.change(&env);
    const std::string before = env.FileContents(kPath);

    EXPECT_EQ(SaveSettings(kDir, &files, &controls, source).reason(), c.reason);

    const bool through = c.name == std::string("the link stays");
    EXPECT_EQ(env.Mode(FakePath(through ? "/home/u/token" : "/app/tesora.ini")), c.mode);
    if (c.reason != Reason::kOk) {
      EXPECT_EQ(env.FileContents(kPath), before);
    }
  }
  // The same file as was read keeps its mode, whatever it is now.
  FakeEnv env;
  env.SetFile(kPath, SavedFile("old"));
  env.SetMode(kPath, 0600);
  TextFiles files(&env);
  FakeControls controls;
  SettingsSource source;
  ASSERT_TRUE(LoadSettings(kDir, &files, &controls, &source).ok());
  env.SetMode(kPath, 0644);
  ASSERT_TRUE(SaveSettings(kDir, &files, &controls, source).ok());
  EXPECT_EQ(env.Mode(kPath), 0644u);
}

// A save stopped while it wrote the file in place left the new bytes in a
// side file beside it: the next start restores them, writes the file whole
// and removes the side file. Side files that are not of the user's making
// are not read.
TEST_F(SaveTest, AStoppedSaveIsFinishedByTheNextStart) {
  const std::string side = FakePath("/app/.tesora+k3x9q");
  struct Case {
    const char* name;
    void (*setup)(FakeEnv*, const std::string& side_file);
    bool used;
  };
  const std::vector<Case> cases = {
      {"the user's", [](FakeEnv*, const std::string&) {}, true},
      {"someone else's", [](FakeEnv* e, const std::string& f) { e->SetForeignOwner(f); }, false},
      {"with another name", [](FakeEnv* e, const std::string& f) { e->SetHardLinks(f, 2); }, false},
      {"a link",
       [](FakeEnv* e, const std::string& f) {
         e->SetFile(FakePath("/app/other"), SavedFile("other"));
         e->SetLink(f, "other");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    // Torn: the first bytes of the new file over the old one.
    const std::string torn = SavedFile("new").substr(0, 20) + kOld.substr(20);
    env.SetFile(kPath, torn);
    env.SetHardLinks(kPath, 2);
    env.SetFile(side, SavedFile("new"));
    c.setup(&env, side);
    TextFiles files(&env);
    FakeControls controls;
    const Status loaded = LoadSettings(kDir, &files, &controls);
    if (c.used) {
      EXPECT_TRUE(loaded.ok()) << loaded.ToString();
      EXPECT_EQ(controls.words[1], "new");
      EXPECT_EQ(env.FileContents(kPath), SavedFile("new"));
      EXPECT_FALSE(env.HasFile(side));
    } else {
      EXPECT_EQ(env.FileContents(kPath), torn);
      EXPECT_TRUE(env.HasFile(side));
    }
  }
}

// A settings file that is a link into a folder whose name is so long that a
// fresh file's name there would be refused: a missing file is created in
// place, an existing one written in place.
TEST_F(SaveTest, ALinkIntoAFolderOfALongName) {
  std::string folder = FakePath("/conf/");
  folder += std::string(250 - folder.size(), 'f');
  const std::string target = folder + FakePath("/t.ini");
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing" : "missing");
    FakeEnv env;
    env.AddFolder(FakePath("/app"));
    env.AddFolder(folder);
    if (exists) env.SetFile(target, kOld);
    env.SetLink(kPath, target);
    TextFiles files(&env);
    FakeControls controls = ControlsFor("new");
    ASSERT_TRUE(SaveSettings(kDir, &files, &controls).ok());
    EXPECT_EQ(env.FileContents(target), SavedFile("new"));
    EXPECT_EQ(env.Mode(target), 0644u);
    EXPECT_EQ(env.Files(), (std::set<std::string>{kPath, target}));
    FakeControls loaded;
    ASSERT_TRUE(LoadSettings(kDir, &files, &loaded).ok());
    EXPECT_EQ(loaded.words, controls.words);
  }
}

// ---------------------------------------------------------------------------
// Stops: the save ends at any of its steps, by a kill (the files keep what
// they hold, FakeEnv::Kill) or a power loss (what was not on the device is
// lost, FakeEnv::Crash), or meets a full disk at any of its writes. The next
// start then restores the old or the new settings and leaves the file with
// the old or the new bytes; a save that succeeded is never lost.

struct StopCase {
  const char* name;
  void (*setup)(FakeEnv*);
  // The file is written in place with no side file (its folder takes no
  // file): a kill between the overwriting and the cut leaves the new bytes
  // with the rest of the longer old file after them, which read as the new
  // settings, and a power loss in the overwriting may tear the file.
  bool bare = false;

  // The folder /app with `old_file` as its tesora.ini, then the case's own.
  void Prepare(FakeEnv* env, const std::string& old_file) const {
    env->AddFolder(FakePath("/app"));
    env->SetFile(FakePath("/app/tesora.ini"), old_file);
    setup(env);
  }
};

const std::vector<StopCase>& StopCases() {
  static const std::vector<StopCase> cases = {
      {"replaced", [](FakeEnv*) {}},
      {"new file",
       [](FakeEnv* e) {
         (void)e->Remove(FakePath("/app/tesora.ini"));
         (void)e->SyncFolder(FakePath("/app"));
       }},
      {"other hard links", [](FakeEnv* e) { e->SetHardLinks(FakePath("/app/tesora.ini"), 2); }},
      {"an owner a new file cannot get",
       [](FakeEnv* e) { e->SetForeignOwner(FakePath("/app/tesora.ini")); }},
      {"a folder that takes no new file",
       [](FakeEnv* e) { e->SetFolderReadOnly(FakePath("/app")); }, true},
  };
  return cases;
}

// What the file holds, as the next start restores it.
FakeControls Restore(FakeEnv* env, Status* loaded) {
  TextFiles files(env);
  FakeControls restored;
  *loaded = LoadSettings(FakePath("/app/"), &files, &restored);
  return restored;
}

TEST(SaveStopTest, AStopAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::string kDir = FakePath("/app/");
  const std::string kPath = FakePath("/app/tesora.ini");
  // Old files longer and shorter than the new one: the new bytes are cut to
  // size, or make the file grow.
  const FakeControls new_controls = ControlsFor("new");
  const std::string new_file = SavedFile("new");
  for (const StopCase& c : StopCases()) {
    int stops[2] = {0, 0}, inside[2] = {0, 0}, tails = 0, torn = 0;
    for (const std::string& old_word : {std::string(300, 'o'), std::string()}) {
      const FakeControls old_controls = ControlsFor(old_word, "words");
      const std::string old_file = SavedFile(old_word, "words");
      for (const bool power : {false, true}) {
        for (int steps = 0;; ++steps) {
          SCOPED_TRACE(std::string(c.name) + (power ? ", power lost" : ", killed") +
                       " after step " + std::to_string(steps) + ", old file of " +
                       std::to_string(old_file.size()));
          ASSERT_LT(steps, 200);
          FakeEnv env;
          c.Prepare(&env, old_file);
          const bool had_file = env.HasFile(kPath);
          env.LosePowerAfter(steps);
          TextFiles files(&env);
          FakeControls controls = new_controls;
          const Status saved = SaveSettings(kDir, &files, &controls);
          power ? env.Crash() : env.Kill();
          ++stops[power];
          if (!saved.ok()) ++inside[power];
          if (saved.ok()) {
            EXPECT_EQ(env.FileContents(kPath), new_file) << "a save that succeeded was lost";
          }

          Status loaded;
          const FakeControls restored = Restore(&env, &loaded);
          const std::string after = env.FileContents(kPath);
          if (c.bare && power && after != old_file && after != new_file) {
            ++torn;  // the limit of a file written in place with nothing beside it
          } else if (c.bare && after.size() > new_file.size() && after.starts_with(new_file)) {
            ++tails;
            EXPECT_TRUE(loaded.ok()) << loaded.ToString();
            EXPECT_EQ(restored.words, new_controls.words);
          } else if (after == new_file) {
            EXPECT_TRUE(loaded.ok()) << loaded.ToString();
            EXPECT_EQ(restored.words, new_controls.words);
            EXPECT_EQ(restored.checks, new_controls.checks);
          } else if (had_file) {
            EXPECT_EQ(after, old_file) << after.size() << " bytes";
            EXPECT_TRUE(loaded.ok()) << loaded.ToString();
            EXPECT_EQ(restored.words, old_controls.words);
          } else {
            EXPECT_FALSE(env.HasFile(kPath)) << "[" << after << "]";
            EXPECT_THAT(restored.calls, IsEmpty());
          }
          // The next save clears away what the stopped one left.
          FakeControls again = new_controls;
          if (!c.bare || !power) {
            ASSERT_TRUE(SaveSettings(kDir, &files, &again).ok());
            EXPECT_THAT(env.Files(), ElementsAre(kPath));
          }
          if (saved.ok()) break;
        }
      }
    }
    std::printf(
        "%s: %d kills (%d inside the save), %d power losses (%d inside the save); "
        "%d left the new bytes with the old tail, %d a torn file\n",
        c.name, stops[0], inside[0], stops[1], inside[1], tails, torn);
  }
}

TEST(SaveStopTest, AFullDiskAtAnyWriteLeavesTheOldOrTheNewFile) {
  const std::string kDir = FakePath("/app/");
  const std::string kPath = FakePath("/app/tesora.ini");
  // The new file is longer than the old one, so that writing it over the
  // old one meets the full disk too.
  const std::string old_file = SavedFile("old");
  const std::string new_file = SavedFile(std::string(300, 'n'));
  for (const StopCase& c : StopCases()) {
    int full = 0;  // saves that met the full disk
    for (int writes = 0;; ++writes) {
      SCOPED_TRACE(std::string(c.name) +
                   ", writes before the disk is full: " + std::to_string(writes));
      ASSERT_LT(writes, 20);
      FakeEnv env;
      c.Prepare(&env, old_file);
      const bool had_file = env.HasFile(kPath);
      env.FailWriteAfter(writes);
      TextFiles files(&env);
      FakeControls controls = ControlsFor(std::string(300, 'n'));
      const Status saved = SaveSettings(kDir, &files, &controls);
      const std::string after = env.FileContents(kPath);
      if (saved.ok()) {
        EXPECT_EQ(after, new_file);
      } else {
        EXPECT_EQ(saved.reason(), Reason::kSystem) << saved.ToString();
        EXPECT_EQ(after, had_file ? old_file : "");
      }
      env.FailWriteAfter(-1);
      Status loaded;
      (void)Restore(&env, &loaded);
      const std::string started = env.FileContents(kPath);
      EXPECT_TRUE(started == after || started == new_file) << started.size() << " bytes";
      EXPECT_THAT(env.Files(), ::testing::Each(::testing::Not(::testing::HasSubstr(".tesora"))));
      if (saved.ok()) {
        std::printf("%s: %d saves met the full disk, one at each of its writes\n", c.name, full);
        break;
      }
      ++full;
    }
  }
}

// ---------------------------------------------------------------------------
// On the real file system.

class RealFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    dir_ = folder_ + Env::kSeparator;
    path_ = dir_ + std::string(kSettingsFileName);
  }

  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  TempFolder temp_;
  std::string folder_, dir_, path_;
  TextFiles files_{Env::Default()};
};

TEST_F(RealFilesTest, SavesAndLoadsBack) {
  FakeControls saved;
  saved.words[1] =
      "\x81\x40"
      "ABC ";
  saved.words[6] = "\x93\x8c\x8b\x9e";
  saved.checks[13] = 1;
  saved.checks[48] = 1;
  ASSERT_TRUE(SaveSettings(dir_, &files_, &saved).ok());
  // Saving over the file it wrote works too and leaves only the file.
  ASSERT_TRUE(SaveSettings(dir_, &files_, &saved).ok());
  EXPECT_THAT(Names(), ElementsAre("tesora.ini"));
  EXPECT_EQ(Contents().size(), 253u + 6 + 4);

  FakeControls loaded;
  ASSERT_TRUE(LoadSettings(dir_, &files_, &loaded).ok());
  EXPECT_EQ(loaded.words, saved.words);
  EXPECT_EQ(loaded.checks, saved.checks);
  EXPECT_FALSE(files_.IsOpen(kSettingsChannel));
}

// Another name of the file sees the new settings, byte for byte, however
// much longer the old file was; the file stays the same file, and the side
// file its save kept beside it is gone.
TEST_F(RealFilesTest, AHardLinkedFileIsWrittenInPlace) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << SavedFile("old") + std::string(5000, 'x');
  }
  const std::string other = dir_ + "other.ini";
  std::filesystem::create_hard_link(path_, other);
  FakeControls controls = ControlsFor("new");

  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());

  EXPECT_EQ(Contents(), SavedFile("new"));
  std::ifstream in(other, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), SavedFile("new"));
  EXPECT_TRUE(std::filesystem::equivalent(path_, other));
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("other.ini", "tesora.ini"));
}

TEST_F(RealFilesTest, ReadOnlyFileIsLeftUnchanged) {
  if (RunningAsRoot()) GTEST_SKIP() << "root may write any file";
  const std::string old = Lines({"old"}) + Repeat("\r\n", 5) + Repeat(kTicked, 48) + "\x1A";
  {
    std::ofstream out(path_, std::ios::binary);
    out << old;
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);

  FakeControls controls;
  EXPECT_EQ(SaveSettings(dir_, &files_, &controls).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Contents(), old);
  EXPECT_THAT(Names(), ElementsAre("tesora.ini"));
}

#ifndef _WIN32
// The save on a POSIX file system: links, hard links, owners, special files,
// other processes.
class PosixSaveTest : public ::testing::Test {
 protected:
  std::string Contents() const { return ReadWholeFile(path_); }
  std::vector<std::string> Names(const std::string& folder = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder.empty() ? folder_ : folder)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
  static mode_t CurrentMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  TempFolder tmp_;
  // Open to every user, for the parts that run as another one.
  const std::string folder_ = [this] {
    ::chmod(tmp_.path().c_str(), 0755);
    return tmp_.path();
  }();
  const std::string dir_ = folder_ + "/";
  const std::string path_ = dir_ + std::string(kSettingsFileName);
  TextFiles files_{Env::Default()};
};

// The user's own link is saved through: the file it leads to gets the new
// settings and keeps its mode, and the link stays a link.
TEST_F(PosixSaveTest, ALinkedSettingsFileIsSavedThroughTheLink) {
  ASSERT_EQ(::mkdir((dir_ + "conf").c_str(), 0755), 0);
  const std::string target = dir_ + "conf/t.ini";
  for (const std::string& link : {std::string("conf/t.ini"), target}) {
    SCOPED_TRACE(link);
    WriteWholeFile(target, SavedFile("old"));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::remove(path_);
    ASSERT_EQ(::symlink(link.c_str(), path_.c_str()), 0);
    FakeControls controls = ControlsFor("new");

    ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());

    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ReadWholeFile(target), SavedFile("new"));
    EXPECT_EQ(Stat(target).st_mode & 07777, 0600u);
    EXPECT_THAT(Names(dir_ + "conf"), ElementsAre("t.ini"));
  }
}

TEST_F(PosixSaveTest, ModeOwnerAndGroupAreKept) {
  WriteWholeFile(path_, SavedFile("old"));
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  FakeControls controls = ControlsFor("new");
  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());
  EXPECT_EQ(Stat(path_).st_mode & 07777, 0600u);

  if (!CanSwitchUser()) return;
  ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());
  EXPECT_EQ(Stat(path_).st_uid, kOtherUser);
  EXPECT_EQ(Stat(path_).st_gid, kOtherGroup);
  EXPECT_EQ(Contents(), SavedFile("new"));
}

// The fixed name the save once used: a link there once made a close
// overwrite the file it led to, and a folder or a file the user could not
// write there stopped every save.
TEST_F(PosixSaveTest, NothingAtTheOldTemporaryNameTakesPartInTheSave) {
  ASSERT_EQ(::mkdir((dir_ + "other").c_str(), 0755), 0);
  WriteWholeFile(dir_ + "other/notes.txt", "notes");
  WriteWholeFile(path_, SavedFile("old"));
  FakeControls controls = ControlsFor("new");
  const std::vector<std::function<void(const std::string&)>> plants = {
      [](const std::string& p) { ASSERT_EQ(::symlink("other/notes.txt", p.c_str()), 0); },
      [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
      [](const std::string& p) {
        WriteWholeFile(p, "stale");
        ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
      },
  };
  for (size_t i = 0; i < plants.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string stale = dir_ + "tesora.tmp";
    std::filesystem::remove(stale);
    plants[i](stale);
    ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());
    EXPECT_EQ(ReadWholeFile(dir_ + "other/notes.txt"), "notes");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
    EXPECT_EQ(Contents(), SavedFile("new"));
    EXPECT_THAT(Names(), ElementsAre("other", "tesora.ini", "tesora.tmp"));
  }
}

// A FIFO named tesora.ini once froze the start for ever; a folder or a
// device is no settings file either. Nothing is restored from them, nothing
// saved to them, and they stay what they are.
TEST_F(PosixSaveTest, WhatIsNotARegularFileIsNeitherReadNorSaved) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"FIFO", [] {}},
      {"folder", [this] { ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0); }},
      {"link to a device", [this] { ASSERT_EQ(::symlink("/dev/null", path_.c_str()), 0); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(path_);
    std::unique_ptr<GuardedFifo> fifo;
    if (std::string_view(name) == "FIFO") {
      fifo = std::make_unique<GuardedFifo>(path_);
    } else {
      make();
    }
    const auto type = std::filesystem::symlink_status(path_).type();
    FakeControls restored;
    EXPECT_EQ(LoadSettings(dir_, &files_, &restored).reason(), Reason::kAccessRefused);
    EXPECT_THAT(restored.calls, IsEmpty());
    FakeControls controls = ControlsFor("new");
    EXPECT_EQ(SaveSettings(dir_, &files_, &controls).reason(), Reason::kAccessRefused);
    EXPECT_EQ(std::filesystem::symlink_status(path_).type(), type);
    EXPECT_THAT(Names(), ElementsAre("tesora.ini"));
    if (fifo) {
      EXPECT_FALSE(fifo->rescued()) << "an opening waited for the FIFO";
    }
  }
}

// As a user who is not root, in a folder of that user's: where the rename
// cannot keep what the file has, it is written in place; a read-only file
// is left; a leftover of root's in the user's folder goes, since the user
// may remove it.
TEST_F(PosixSaveTest, AsAnotherUser) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root to run a part as another user";
  const std::string home = dir_ + "home/";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), kOtherUser, kOtherGroup), 0);
  const std::string ini = home + "tesora.ini";
  const std::string old = SavedFile("old");
  struct Case {
    const char* name;
    std::function<void()> setup;
    Reason reason;
    bool in_place;  // same inode and owner afterwards
  };
  auto owned = [&](const std::string& p, uid_t uid, mode_t mode) {
    WriteWholeFile(p, old);
    ASSERT_EQ(::chown(p.c_str(), uid, kOtherGroup), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  };
  const std::vector<Case> cases = {
      {"an owner that cannot be kept", [&] { owned(ini, 0, 0666); }, Reason::kOk, true},
      {"a folder that takes no new file",
       [&] {
         owned(ini, kOtherUser, 0644);
         ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
       },
       Reason::kOk, true},
      {"a read-only file", [&] { owned(ini, kOtherUser, 0444); }, Reason::kAccessRefused, true},
      {"another user's leftover",
       [&] {
         owned(ini, kOtherUser, 0644);
         owned(home + ".tesora~abc12", 0, 0644);
       },
       Reason::kOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    for (const std::string& n : Names(home)) std::filesystem::remove(home + n);
    c.setup();
    const struct stat before = Stat(ini);
    const int code = RunAsOtherUser([&] {
      TextFiles files(Env::Default());
      FakeControls controls = ControlsFor("new");
      const Status s = SaveSettings(home, &files, &controls);
      if (s.reason() == c.reason) return 0;
      std::fprintf(stderr, "save: %s\n", s.ToString().c_str());
      return 1;
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    EXPECT_EQ(ReadWholeFile(ini), c.reason == Reason::kOk ? SavedFile("new") : old);
    if (c.in_place) {
      EXPECT_EQ(Stat(ini).st_ino, before.st_ino);
      EXPECT_EQ(Stat(ini).st_uid, before.st_uid);
    }
  }
  EXPECT_THAT(Names(home), ElementsAre("tesora.ini"));
}

// Another user who may write the folder (a shared one, sticky like /tmp or
// not) gives tesora.ini to a file only the victim may read: a symbolic link
// of theirs, or a hard link (which they can make where the system does not
// forbid it; root makes it here). The victim's start restores nothing of it
// and the close writes nothing through it, whether the victim is root or
// another user.
TEST_F(PosixSaveTest, AnotherUsersLinkIsNeitherReadNorWrittenThrough) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root to run parts as other users";
  const uid_t attacker = kOtherUser;
  struct Victim {
    const char* name;
    uid_t uid;
    gid_t gid;
  };
  int rounds = 0;
  for (const Victim& victim :
       {Victim{"root", 0, 0}, Victim{"another user", kThirdUser, kThirdGroup}}) {
    // The victim's secret, in a folder of the victim's own.
    const std::string home = dir_ + "home-" + std::to_string(victim.uid) + "/";
    const std::string secret = home + "token";
    const std::string secret_file = SavedFile("secret");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    WriteWholeFile(secret, secret_file);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chown(home.c_str(), victim.uid, victim.gid), 0);
    ASSERT_EQ(::chown(secret.c_str(), victim.uid, victim.gid), 0);
    for (const mode_t folder_mode : {01777, 0777}) {
      for (const bool hard : {false, true}) {
        SCOPED_TRACE(std::string(victim.name) +
                     (folder_mode == 01777 ? ", sticky" : ", not sticky") +
                     (hard ? ", hard link" : ", symbolic link"));
        ++rounds;
        const std::string shared = dir_ + "shared/";
        std::filesystem::remove_all(shared);
        ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(shared.c_str(), folder_mode), 0);
        const std::string ini = shared + "tesora.ini";
        if (hard) {
          ASSERT_EQ(::link(secret.c_str(), ini.c_str()), 0);
        } else {
          ASSERT_EQ(RunAsUser(attacker, kOtherGroup,
                              [&] { return ::symlink(secret.c_str(), ini.c_str()); }),
                    0);
        }
        const int code = RunAsUser(victim.uid, victim.gid, [&] {
          TextFiles files(Env::Default());
          FakeControls restored;
          SettingsSource source;
          const Status loaded = LoadSettings(shared, &files, &restored, &source);
          if (loaded.reason() != Reason::kAccessRefused || !restored.calls.empty()) {
            std::fprintf(stderr, "load: %s, %zu lines\n", loaded.ToString().c_str(),
                         restored.calls.size());
            return 1;
          }
          FakeControls controls = ControlsFor("victim");
          const Status saved = SaveSettings(shared, &files, &controls, source);
          if (saved.reason() != Reason::kAccessRefused) {
            std::fprintf(stderr, "save: %s\n", saved.ToString().c_str());
            return 2;
          }
          return 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadWholeFile(secret), secret_file);
        EXPECT_EQ(Stat(secret).st_mode & 07777, 0600u);
        EXPECT_EQ(std::filesystem::is_symlink(ini), !hard);
        EXPECT_THAT(Names(shared), ElementsAre("tesora.ini"));
      }
    }
  }
  std::printf("links of another user: %d rounds\n", rounds);
}

// Settings restored through the user's own link from a file only the user
// may read are shown to no one else at the close, whatever another user who
// may write the folder (not a sticky one) put in the link's place meanwhile:
// nothing (a new file gets the mode of what was read, 0600, not 0644), or a
// file of their own (it is not written).
TEST_F(PosixSaveTest, WhatWasRestoredIsNotShownToMoreUsers) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root to run a part as another user";
  const std::string home = dir_ + "private/";
  const std::string token = home + "token";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  WriteWholeFile(token, SavedFile("secret"));
  ASSERT_EQ(::chmod(token.c_str(), 0600), 0);
  const std::string shared = dir_ + "shared/";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const std::string ini = shared + "tesora.ini";
  struct Case {
    const char* name;
    std::function<int()> meanwhile;  // run as the other user
    Reason reason;
  };
  const std::vector<Case> cases = {
      {"the link went", [&] { return ::unlink(ini.c_str()); }, Reason::kOk},
      {"a file of theirs took its place",
       [&] {
         if (::unlink(ini.c_str()) != 0) return 1;
         WriteWholeFile(ini, "theirs\r\n");
         return ::chmod(ini.c_str(), 0666);
       },
       Reason::kAccessRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ini);
    ASSERT_EQ(::symlink(token.c_str(), ini.c_str()), 0);
    FakeControls controls;
    SettingsSource source;
    ASSERT_TRUE(LoadSettings(shared, &files_, &controls, &source).ok());
    ASSERT_EQ(controls.words[1], "secret");
    ASSERT_EQ(RunAsOtherUser(c.meanwhile), 0);

    EXPECT_EQ(SaveSettings(shared, &files_, &controls, source).reason(), c.reason);

    if (c.reason == Reason::kOk) {
      EXPECT_EQ(ReadWholeFile(ini), SavedFile("secret"));
      EXPECT_EQ(Stat(ini).st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(ReadWholeFile(ini), "theirs\r\n");
      EXPECT_EQ(Stat(ini).st_uid, kOtherUser);
    }
    EXPECT_THAT(Names(shared), ElementsAre("tesora.ini"));
  }
}

// What an ended save left goes with the next save of whoever may remove it:
// root's save of a file of another user's gives its fresh file that user,
// and a kill may leave it so. Files the user named like the save's once
// (tesora~backup) stay, and so does the fresh file of a save still at work.
TEST_F(PosixSaveTest, LeftoversGoWhoeverOwnsThemAndNothingElseDoes) {
  WriteWholeFile(path_, SavedFile("old"));
  const std::vector<std::string> leftovers = {".tesora~abc12", ".tesora+abc13"};
  const std::vector<std::string> users = {"tesora~backup", "tesora~2024ab", ".tesora~2024ab"};
  for (const std::string& n : leftovers) WriteWholeFile(dir_ + n, "half");
  for (const std::string& n : users) WriteWholeFile(dir_ + n, "mine");
  if (CanSwitchUser()) {
    ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chown((dir_ + leftovers[0]).c_str(), kOtherUser, kOtherGroup), 0);
  }
  std::unique_ptr<WritableFile> held;
  std::string held_path;
  ASSERT_TRUE(Env::Default()->CreateFresh(dir_ + ".tesora~", &held, &held_path).ok());

  FakeControls controls = ControlsFor("new");
  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());

  std::vector<std::string> expected = users;
  expected.push_back("tesora.ini");
  expected.push_back(held_path.substr(dir_.size()));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  if (CanSwitchUser()) {
    EXPECT_EQ(Stat(path_).st_uid, kOtherUser);
  }
}

// A tesora.ini that links into a folder whose path is so long that a fresh
// file's name there would pass the limit of names: written in place, or
// created there when it is missing.
TEST_F(PosixSaveTest, ALinkIntoAFolderOfALongName) {
  std::string folder = dir_;
  folder += std::string(250 - folder.size(), 'f');
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string target = folder + "/t.ini";
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing" : "missing");
    if (exists) WriteWholeFile(target, SavedFile("old"));
    FakeControls controls = ControlsFor(exists ? "again" : "new");
    const Status s = SaveSettings(dir_, &files_, &controls);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(ReadWholeFile(target), SavedFile(exists ? "again" : "new"));
    EXPECT_EQ(Stat(target).st_mode & 0777, 0666u & ~static_cast<unsigned>(CurrentMask()));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"t.ini"}));
    FakeControls loaded;
    ASSERT_TRUE(LoadSettings(dir_, &files_, &loaded).ok());
    EXPECT_EQ(loaded.words, controls.words);
  }
}

// Runs `saves` saves of `controls` in a child process, which ends with the
// parent if it ends first, as the user `uid` (and group `gid`) when it is
// not the parent's. Its exit code is the number of saves that failed (at
// most 100), 101 when it could not become that user. `inside`, when given,
// counts up as each save begins and as it ends: an odd count is a save at
// work.
pid_t SavingChild(const std::string& dir, std::vector<FakeControls> controls, int saves,
                  uid_t uid = ::geteuid(), gid_t gid = ::getegid(),
                  std::atomic<uint64_t>* inside = nullptr) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (uid != ::geteuid() &&
      (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
    ::_exit(101);
  }
  TextFiles files(Env::Default());
  int failed = 0;
  for (int i = 0; i < saves; ++i) {
    if (inside != nullptr) inside->fetch_add(1);
    const Status s = SaveSettings(dir, &files, &controls[static_cast<size_t>(i) % controls.size()]);
    if (inside != nullptr) inside->fetch_add(1);
    if (!s.ok() && failed++ < 3) std::fprintf(stderr, "save %d: %s\n", i, s.ToString().c_str());
  }
  ::_exit(std::min(failed, 100));
}

int ExitCode(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two programs closing at once once left the file empty: each wrote the
// same temporary; and of three at once, one save in five failed, its
// finished fresh file taken for another's leftover. Now every save succeeds, and every state
// a reader finds is a whole file (replaced) or, when the file is written in
// place (it has another name), restores whole settings at a start.
TEST_F(PosixSaveTest, ProgramsSavingAtOnceLeaveAWholeFile) {
  const std::string first = SavedFile("first"), second = SavedFile("second", "b");
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    WriteWholeFile(path_, first);
    if (in_place) {
      ASSERT_EQ(::link(path_.c_str(), (dir_ + "other.ini").c_str()), 0);
    }
    // Children still running when a check fails are ended with the test.
    struct Children {
      std::vector<pid_t> running;
      ~Children() {
        for (pid_t pid : running) {
          ::kill(pid, SIGKILL);
          (void)ExitCode(pid);
        }
      }
    } children;
    children.running = {SavingChild(dir_, {ControlsFor("first")}, 100),
                        SavingChild(dir_, {ControlsFor("second", "b")}, 100),
                        SavingChild(dir_, {ControlsFor("first")}, 100)};
    int reads = 0, failed = 0, tails = 0;
    while (!children.running.empty()) {
      for (auto it = children.running.begin(); it != children.running.end();) {
        int status;
        if (::waitpid(*it, &status, WNOHANG) == *it) {
          failed += WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
          it = children.running.erase(it);
        } else {
          ++it;
        }
      }
      ++reads;
      if (!in_place) {
        const std::string now = Contents();
        ASSERT_TRUE(now == first || now == second)
            << "read " << reads << ": " << now.size() << " bytes";
        continue;
      }
      // Written in place, the file may be met half way by a reader that
      // takes no lock; a start of the program keeps the writer off while it
      // reads, and restores the one or the other.
      const std::string now = Contents();
      tails += now != first && now != second;
      FakeControls restored;
      const Status loaded = LoadSettings(dir_, &files_, &restored);
      ASSERT_TRUE(loaded.ok()) << "read " << reads << ": " << loaded.ToString();
      ASSERT_TRUE(restored.words == ControlsFor("first").words ||
                  restored.words == ControlsFor("second", "b").words)
          << "read " << reads;
    }
    EXPECT_EQ(failed, 0) << "saves that failed of 300";
    std::printf(
        "%s: 300 saves in three programs, %d reads (%d met the file half way), "
        "%d failed saves\n",
        in_place ? "in place" : "replaced", reads, tails, failed);
    std::vector<std::string> names = {"tesora.ini"};
    if (in_place) names.insert(names.begin(), "other.ini");
    EXPECT_EQ(Names(), names);
    std::filesystem::remove(dir_ + "other.ini");
  }
}

// A program killed at a random moment of its saves leaves the old or the
// new settings, and the next start restores them and leaves the file with
// the old or the new bytes; the next save clears away what the killed ones
// left. So when the file is replaced, and when it is written in place: it
// has another name; its owner cannot be given to a new file (the program
// runs as another user, the file is root's); its folder takes no new file
// (then without a side file: a kill between the overwriting and the cut
// leaves the new bytes with the rest of the longer old file after them).
TEST_F(PosixSaveTest, AKilledSaveLeavesTheOldOrTheNewFile) {
  const FakeControls first = ControlsFor("first");
  const FakeControls second = ControlsFor(std::string(100, 's'), "b");  // the longer one
  const std::string first_file = SavedFile("first");
  const std::string second_file = SavedFile(std::string(100, 's'), "b");
  struct Case {
    const char* name;
    bool other_user;  // the program runs as kOtherUser in a folder of its own
    bool hard_link;   // tesora.ini has another name
    uid_t owner;      // of tesora.ini
    mode_t folder_mode;
    bool bare;  // no side file possible
  };
  const std::vector<Case> cases = {
      {"replaced", false, false, ::geteuid(), 0755, false},
      {"other hard links", false, true, ::geteuid(), 0755, false},
      {"an owner a new file cannot get", true, false, 0, 0755, false},
      {"a folder that takes no new file", true, false, kOtherUser, 0555, true},
  };
  // Shared with the saving programs (a lock-free atomic works across them).
  void* shared = ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* inside = new (shared) std::atomic<uint64_t>(0);
  std::mt19937 rng(20240917);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_user && !CanSwitchUser()) {
      std::printf("%s: skipped, needs root to run as another user\n", c.name);
      continue;
    }
    const std::string home = dir_ + "home/";
    const std::string ini = home + "tesora.ini";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    WriteWholeFile(ini, first_file);
    ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
    if (c.hard_link) {
      ASSERT_EQ(::link(ini.c_str(), (home + "other.ini").c_str()), 0);
    }
    const uid_t uid = c.other_user ? kOtherUser : ::geteuid();
    const gid_t gid = c.other_user ? kOtherGroup : ::getegid();
    ASSERT_EQ(::chown(home.c_str(), uid, gid), 0);
    ASSERT_EQ(::chown(ini.c_str(), c.owner, gid), 0);
    ASSERT_EQ(::chmod(home.c_str(), c.folder_mode), 0);
    const ino_t inode = Stat(ini).st_ino;
    int kills = 0, mid_save = 0, side_files = 0, tails = 0;
    for (; kills < 100; ++kills) {
      inside->store(0);
      const pid_t pid = SavingChild(home, {first, second}, 100000, uid, gid, inside);
      ::usleep(static_cast<useconds_t>(rng() % 4000));
      ::kill(pid, SIGKILL);
      ASSERT_EQ(ExitCode(pid), 128 + SIGKILL);
      mid_save += static_cast<int>(inside->load() % 2);
      for (const std::string& n : Names(home)) side_files += n.starts_with(".tesora+");

      // The next start, as the same user.
      const int restored = RunAsUser(uid, gid, [&] {
        TextFiles files(Env::Default());
        FakeControls got;
        const Status s = LoadSettings(home, &files, &got);
        if (!s.ok()) {
          std::fprintf(stderr, "load: %s\n", s.ToString().c_str());
          return 3;
        }
        if (got.words == first.words && got.checks == first.checks) return 1;
        if (got.words == second.words && got.checks == second.checks) return 2;
        return 4;
      });
      ASSERT_TRUE(restored == 1 || restored == 2) << "after kill " << kills << ": " << restored;
      const std::string now = ReadWholeFile(ini);
      const std::string& restored_file = restored == 1 ? first_file : second_file;
      if (c.bare && now != restored_file && now.starts_with(restored_file)) {
        ++tails;
      } else {
        ASSERT_EQ(now, restored_file) << "after kill " << kills << ": " << now.size() << " bytes";
      }
      if (c.hard_link || c.other_user) {
        ASSERT_EQ(Stat(ini).st_ino, inode) << "written in place";
      }
    }
    // The next save clears away what the killed ones left.
    ASSERT_EQ(ExitCode(SavingChild(home, {first}, 1, uid, gid)), 0);
    std::vector<std::string> names = {"tesora.ini"};
    if (c.hard_link) names.insert(names.begin(), "other.ini");
    EXPECT_EQ(Names(home), names);
    std::printf(
        "%s: %d kills, %d in the middle of a save, %d left a side file, "
        "%d left the new bytes with the old tail\n",
        c.name, kills, mid_save, side_files, tails);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    std::filesystem::remove_all(home);
  }
  ::munmap(shared, sizeof(std::atomic<uint64_t>));
}

#endif  // _WIN32

}  // namespace
}  // namespace tesora
