/*
 * Puts a complete file, one that stops midway and a missing one before InputsFromSettingsFile(),
 * and compares the status, words and flags that come back.
 */
#include "window/settings_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_env.h"

namespace tesora {
namespace {

// Makes one line per character, with a blank on each side: "12" gives " 1 \r\n 2 \r\n".
std::string CheckLines(const std::string& states) {
  std::string out;
  for (char c : states) out += std::string(" ") + c + " \r\n";
  return out;
}

TEST(InputsFromSettingsFileTest, ReadsAFileOfAnyNameAsStartUpDoes) {
  FakeEnv env;
  // Words with blanks kept; box 2 set to 2 reads back ticked.
  std::string file = " a \r\n\r\n\x93\x8c\x8b\x9e\r\n\r\n\r\nz\r\n" +
                     CheckLines("120" + std::string(44, '0') + "1") + "\x1a";
  env.SetFile(FakePath("/somewhere/my.settings"), file);
  WindowInputs in = InputsFromSettingsFile(&env, FakePath("/somewhere/my.settings"));
  EXPECT_TRUE(in.load.ok()) << in.load.ToString();
  EXPECT_EQ(in.words, (Words{" a ", "", "\x93\x8c\x8b\x9e", "", "", "z"}));
  Flags want{};
  // "120", 44 zeros and "1" make 48 lines, so the last one belongs to box 48, which is want[47].
  want[0] = want[1] = want[47] = 1;
  EXPECT_EQ(in.flags, want);
}

TEST(InputsFromSettingsFileTest, AStopLeavesLaterControlsAsDefined) {
  FakeEnv env;
  // The third check line holds 3: the reading stops there.
  env.SetFile(FakePath("/s/tesora.ini"), "w\r\n\r\n\r\n\r\n\r\n\r\n" + CheckLines("1131") + "\x1a");
  WindowInputs in = InputsFromSettingsFile(&env, FakePath("/s/tesora.ini"));
  EXPECT_FALSE(in.load.ok());
  EXPECT_EQ(in.words[0], "w");
  Flags want{};
  // The fourth line holds 1, yet want[3] stays 0 because that line comes after the stop.
  want[0] = want[1] = 1;
  EXPECT_EQ(in.flags, want);
}

TEST(InputsFromSettingsFileTest, AMissingFileGivesTheDefinedStates) {
  FakeEnv env;
  WindowInputs in = InputsFromSettingsFile(&env, FakePath("/nowhere/tesora.ini"));
  EXPECT_EQ(in.load.reason(), Reason::kNotFound);
  EXPECT_EQ(in.words, Words{});
  EXPECT_EQ(in.flags, Flags{});
}

}  // namespace
}  // namespace tesora
