#include "window/held_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tesora {
namespace {

// Everything Next gives, in order.
std::vector<std::string> Delivered(HeldInput<std::string>* held) {
  std::vector<std::string> out;
  while (std::optional<std::string> input = held->Next()) out.push_back(*input);
  return out;
}

TEST(HeldInputTest, WithoutACloseEverythingComesInOrder) {
  HeldInput<std::string> held;
  for (const char* input : {"click CLR", "click Edit02", "z"}) held.Hold(input);
  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(Delivered(&held), (std::vector<std::string>{"click CLR", "click Edit02", "z"}));
  EXPECT_FALSE(held.close_asked());
  EXPECT_FALSE(held.close_due());
  EXPECT_TRUE(held.empty());
}

// The close takes its place in the order: what came before it is delivered,
// what came after it never is, and a second request keeps the first place.
TEST(HeldInputTest, TheCloseFollowsWhatCameBeforeIt) {
  HeldInput<std::string> held;
  held.Hold("click CLR");
  held.Hold("z");
  held.AskClose();
  held.Hold("y");
  held.AskClose();
  EXPECT_TRUE(held.close_asked());
  EXPECT_FALSE(held.close_due());
  EXPECT_TRUE(held.has_next());
  EXPECT_EQ(*held.Next(), "click CLR");
  EXPECT_FALSE(held.close_due());
  // Input held while the replay runs (a replayed click started a search)
  // comes after the close too.
  held.Hold("x");
  EXPECT_EQ(Delivered(&held), std::vector<std::string>{"z"});
  EXPECT_TRUE(held.close_due());
  EXPECT_FALSE(held.has_next());
  EXPECT_EQ(held.size(), 2u) << "y and x stay undelivered";
}

TEST(HeldInputTest, ACloseBeforeAnyInputIsDueAtOnce) {
  HeldInput<std::string> held;
  held.AskClose();
  held.Hold("z");
  EXPECT_TRUE(held.close_due());
  EXPECT_FALSE(held.Next().has_value());
}

TEST(HeldInputTest, DroppingForgetsTheInputAndLeavesTheCloseDue) {
  HeldInput<std::string> held;
  held.Hold("a");
  held.Drop();
  EXPECT_TRUE(held.empty());
  EXPECT_FALSE(held.close_asked());

  held.Hold("b");
  held.Hold("c");
  held.AskClose();
  held.Drop();
  EXPECT_TRUE(held.close_due());
  held.Hold("d");
  EXPECT_FALSE(held.Next().has_value());
}

}  // namespace
}  // namespace tesora
