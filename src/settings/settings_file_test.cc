#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
class FakeControls : public SettingsControls {
 public:
  std::array<std::string, 7> words;  // boxes 1..6
  std::array<int, 49> checks{};      // boxes 1..48
  std::vector<std::string> calls;    // "W3", "C13=1", in the order made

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
// mark no user types, ".tesora~", and five characters of [0-9a-z].
// Whoever owns it, it goes once no save holds it; files of the user's that
// merely look like one stay.
TEST_F(SaveTest, LeftoversOfEndedSavesAreRemovedAfterASave) {
  const std::vector<std::string> ours = {
      FakePath("/app/.tesora~abc12"), FakePath("/app/.tesora~000z9"),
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
    TextFiles files(&env);
    FakeControls controls = ControlsFor("new");
    std::vector<std::string> log;
    env.OnOperation([&](const std::string& op, const std::string& path) {
      if (op == "OpenWrite" || op == "Sync" || op == "Replace") log.push_back(op + " " + path);
    });

    ASSERT_TRUE(SaveSettings(kDir, &files, &controls).ok());

    EXPECT_EQ(env.FileContents(kPath), SavedFile("new"));
    EXPECT_EQ(env.Mode(kPath), 0640u);
    EXPECT_THAT(env.Files(), ElementsAre(kPath));
    // Written where it is, with a sync, and never renamed over.
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log, ::testing::IsSupersetOf({"OpenWrite " + kPath, "Sync " + kPath}));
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

// ---------------------------------------------------------------------------
// Crashes: the machine stops at any step of a save, and what was not on the
// device is lost (FakeEnv's crashes).

struct CrashCase {
  const char* name;
  void (*setup)(FakeEnv*);
  bool may_be_empty;  // written in place: the emptying may have reached the device alone
};

TEST(SaveCrashTest, TheFileIsTheOldOrTheNewAfterACrashAtAnyStep) {
  const std::string kDir = FakePath("/app/");
  const std::string kPath = FakePath("/app/tesora.ini");
  const std::string old_file = SavedFile("old", "words");
  const std::string new_file = SavedFile("new");
  const std::vector<CrashCase> cases = {
      {"replaced", [](FakeEnv*) {}, false},
      {"new file", [](FakeEnv* e) { e->SetFile(FakePath("/app/tesora.ini"), ""); }, false},
      {"written in place", [](FakeEnv* e) { e->SetHardLinks(FakePath("/app/tesora.ini"), 2); },
       true},
  };
  for (const CrashCase& c : cases) {
    for (int steps = 0;; ++steps) {
      SCOPED_TRACE(std::string(c.name) + ", power lost after step " + std::to_string(steps));
      ASSERT_LT(steps, 100);
      FakeEnv env;
      env.AddFolder(FakePath("/app"));
      env.SetFile(kPath, old_file);
      c.setup(&env);
      const std::string before = env.FileContents(kPath);
      env.LosePowerAfter(steps);
      TextFiles files(&env);
      FakeControls controls = ControlsFor("new");
      const Status saved = SaveSettings(kDir, &files, &controls);
      env.Crash();

      const std::string after = env.FileContents(kPath);
      if (saved.ok()) {
        EXPECT_EQ(after, new_file) << "a save that succeeded was lost";
      } else if (!(c.may_be_empty && after.empty())) {
        EXPECT_TRUE(after == before || after == new_file) << "[" << after << "]";
      }
      EXPECT_THAT(env.Files(), ElementsAre(kPath));
      // The next start restores that file: all of it, or nothing of an
      // empty one.
      FakeControls restored;
      const Status loaded = LoadSettings(kDir, &files, &restored);
      if (after == new_file) {
        EXPECT_TRUE(loaded.ok());
        EXPECT_EQ(restored.words, controls.words);
        EXPECT_EQ(restored.checks, controls.checks);
      } else if (after == old_file) {
        EXPECT_TRUE(loaded.ok());
        EXPECT_EQ(restored.words, ControlsFor("old", "words").words);
      } else {
        EXPECT_EQ(loaded.reason(), Reason::kPastEnd);
        EXPECT_THAT(restored.calls, IsEmpty());
      }
      if (saved.ok()) break;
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

// Another name of the file sees the new settings, byte for byte, however
// much longer the old file was.
TEST_F(PosixSaveTest, AHardLinkedFileIsWrittenInPlace) {
  WriteWholeFile(path_, SavedFile("old") + std::string(5000, 'x'));
  ASSERT_EQ(::link(path_.c_str(), (dir_ + "other.ini").c_str()), 0);
  const ino_t inode = Stat(path_).st_ino;
  FakeControls controls = ControlsFor("new");

  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());

  EXPECT_EQ(Contents(), SavedFile("new"));
  EXPECT_EQ(ReadWholeFile(dir_ + "other.ini"), SavedFile("new"));
  EXPECT_EQ(Stat(path_).st_ino, inode);
  EXPECT_EQ(Stat(path_).st_nlink, 2u);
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
  const std::vector<std::string> leftovers = {".tesora~abc12", ".tesora~abc13"};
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

// Runs `saves` saves of `controls` in a child process, which ends with the
// parent if it ends first.
pid_t SavingChild(const std::string& dir, FakeControls controls, int saves) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  TextFiles files(Env::Default());
  for (int i = 0; i < saves; ++i) (void)SaveSettings(dir, &files, &controls);
  ::_exit(0);
}

// Two programs closing at once once left the file empty: each wrote the
// same temporary. Now every state a reader finds is a whole file.
TEST_F(PosixSaveTest, TwoProgramsSavingAtOnceLeaveAWholeFile) {
  const std::string first = SavedFile("first"), second = SavedFile("second", "b");
  WriteWholeFile(path_, first);
  const pid_t a = SavingChild(dir_, ControlsFor("first"), 150);
  const pid_t b = SavingChild(dir_, ControlsFor("second", "b"), 150);
  int running = 2, reads = 0;
  while (running > 0) {
    for (pid_t pid : {a, b}) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) --running;
    }
    const std::string now = Contents();
    ++reads;
    ASSERT_TRUE(now == first || now == second)
        << "read " << reads << ": " << now.size() << " bytes";
  }
  EXPECT_THAT(Names(), ElementsAre("tesora.ini"));
}

// A program killed at a random moment of its saves leaves the old or the
// new file, byte for byte, and the next start restores it; the next save
// clears away what the killed ones left.
TEST_F(PosixSaveTest, AKilledSaveLeavesTheOldOrTheNewFile) {
  const FakeControls first = ControlsFor("first"), second = ControlsFor("second", "b");
  const std::string first_file = SavedFile("first"), second_file = SavedFile("second", "b");
  WriteWholeFile(path_, first_file);
  std::mt19937 rng(20240917);
  int leftovers = 0;
  for (int kill = 0; kill < 100; ++kill) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      TextFiles files(Env::Default());
      FakeControls a = first, b = second;
      for (int i = 0; i < 100000; ++i) (void)SaveSettings(dir_, &files, i % 2 ? &a : &b);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(rng() % 4000));
    ::kill(pid, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    const std::string now = Contents();
    ASSERT_TRUE(now == first_file || now == second_file)
        << "after kill " << kill << ": " << now.size() << " bytes";
    FakeControls restored;
    ASSERT_TRUE(LoadSettings(dir_, &files_, &restored).ok());
    EXPECT_EQ(restored.words, (now == first_file ? first : second).words);
    EXPECT_EQ(restored.checks, (now == first_file ? first : second).checks);
    leftovers += static_cast<int>(Names().size()) > 1;
  }
  std::printf("kills that left a fresh file behind: %d of 100\n", leftovers);
  FakeControls controls = first;
  ASSERT_TRUE(SaveSettings(dir_, &files_, &controls).ok());
  EXPECT_THAT(Names(), ElementsAre("tesora.ini"));
}

#endif  // _WIN32

}  // namespace
}  // namespace tesora
