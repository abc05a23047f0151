/*
 * Pins how an event's control and name, in any case, become a handler name, and checks the queue's
 * order and limit by filling it, overflowing it and draining it until it is empty.
 */
#include "window/event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace tesora {
namespace {

TEST(EventTest, HandlerNameIsInCapitals) {
  EXPECT_EQ((Event{"BUTTON_EXEC", "ON"}).HandlerName(), "BUTTON_EXEC_ON");
  EXPECT_EQ((Event{"MainForm", "start"}).HandlerName(), "MAINFORM_START");
  EXPECT_EQ((Event{"Edit01", "Change"}).HandlerName(), "EDIT01_CHANGE");
}

TEST(EventQueueTest, FirstInFirstOutAndAt64TheNextIsDropped) {
  EventQueue q;
  for (size_t i = 0; i < EventQueue::kCapacity; ++i) {
    EXPECT_TRUE(q.Post({"C" + std::to_string(i), "ON"})) << i;
  }
  EXPECT_FALSE(q.Post({"DROPPED", "ON"}));
  EXPECT_EQ(q.size(), 64u);

  // Taking one makes room for one.
  EXPECT_EQ(q.Take()->control, "C0");
  EXPECT_TRUE(q.Post({"LAST", "ON"}));
  EXPECT_FALSE(q.Post({"DROPPED", "ON"}));
  // C0 is already out, so C1 to C63 come next and LAST after them; neither DROPPED event may turn
  // up.
  for (size_t i = 1; i < EventQueue::kCapacity; ++i) {
    EXPECT_EQ(q.Take()->control, "C" + std::to_string(i));
  }
  EXPECT_EQ(q.Take()->control, "LAST");
  EXPECT_FALSE(q.Take().has_value());
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace tesora
