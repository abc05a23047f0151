#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "platform/testing/fake_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"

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
  } controls;
  env_.SetFile(kPath, kSixEmptyWords + " 1 \r\n 3 \r\n");
  EXPECT_EQ(LoadSettings(kDir, &files_, &controls).reason(), Reason::kInvalidArgument);
  EXPECT_EQ(controls.calls.back(), "C1=1");
}

// ---------------------------------------------------------------------------
// Writing.

class SaveTest : public ::testing::Test {
 protected:
  inline static const std::string kDir = FakePath("/app/");
  inline static const std::string kPath = FakePath("/app/tesora.ini");
  inline static const std::string kTemp = FakePath("/app/tesora.tmp");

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
  // 54 lines and the end mark.
  EXPECT_EQ(n, 55);
  EXPECT_EQ(env_.FileContents(kPath).substr(0, 5), "new\r\n");
}

TEST_F(SaveTest, FailuresAfterTheLastWriteKeepTheOldFile) {
  const std::vector<std::pair<const char*, void (*)(FakeEnv*)>> cases = {
      {"sync", [](FakeEnv* e) { e->FailSync(true); }},
      {"close", [](FakeEnv* e) { e->FailClose(true); }},
      {"rename", [](FakeEnv* e) { e->FailRename(true); }},
      {"opening the temporary", [](FakeEnv* e) { e->FailOpen(kTemp, Reason::kAccessRefused); }},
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
  EXPECT_FALSE(env_.HasFile(kTemp));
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

}  // namespace
}  // namespace tesora
