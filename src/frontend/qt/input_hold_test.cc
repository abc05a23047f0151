/*
 * Runs InputHold against a real window with two line edits and a button, with QTest sending the
 * clicks and keys. Each test starts a hold, sends input and stops it, then checks what was queued,
 * replayed or let through. The fixture creates the hold last, after the window is active and the
 * first box has the focus.
 */
#include "frontend/qt/input_hold.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace tesora {
namespace {

class InputHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    first_ = new QLineEdit(window_.get());
    second_ = new QLineEdit(window_.get());
    second_->move(0, 40);
    button_ = new QPushButton(QStringLiteral("b"), window_.get());
    button_->move(0, 80);
    QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
    window_->show();
    // The tests rely on hasFocus(), which needs an active window, so setup ends here if activation
    // fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    first_->setFocus();
    hold_ = std::make_unique<InputHold>(window_.get());
  }
  // Ends the hold while the controls still exist, so that Stop can restore their focus policies
  // even after a test that broke off early.
  void TearDown() override { hold_.reset(); }

  void Type(const char* text) { TypeInto(window_->windowHandle(), text); }
  // Keys to a window reach its focus widget, as typing does.
  static void TypeInto(QWindow* window, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) QTest::keyClick(window, *c);
  }

  std::unique_ptr<QWidget> window_;
  QLineEdit* first_ = nullptr;
  QLineEdit* second_ = nullptr;
  QPushButton* button_ = nullptr;
  std::unique_ptr<InputHold> hold_;
  int clicks_ = 0;
};

TEST_F(InputHoldTest, HeldInputArrivesInOrderOnReplay) {
  hold_->Start();
  QTest::mouseClick(button_, Qt::LeftButton);
  QTest::mouseClick(second_, Qt::LeftButton);
  // These keys are queued with first_ as their receiver, because the held click moved no focus;
  // Replay picks second_ instead.
  Type("xy");
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(second_->text(), QString());
  EXPECT_TRUE(first_->hasFocus());  // a held click gives no focus
  hold_->Stop();
  EXPECT_EQ(first_->focusPolicy(), Qt::StrongFocus);  // taken back as it was
  // A click or a key is a press and a release: two clicks and two keys give 4 + 4 = 8.
  EXPECT_EQ(hold_->held(), 8u);

  hold_->Replay();
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(second_->text(), QStringLiteral("xy"));  // keys follow the focus the click gave
  EXPECT_TRUE(second_->hasFocus());
  EXPECT_EQ(first_->text(), QString());
  EXPECT_EQ(hold_->held(), 0u);
}

TEST_F(InputHoldTest, ReplayStopsWhereAskedAndGoesOnLater) {
  hold_->Start();
  QTest::mouseClick(second_, Qt::LeftButton);
  Type("ab");
  hold_->Stop();
  hold_->Replay([this] { return second_->hasFocus(); });  // stops after the press
  // The click and two keys made 6 events; Replay sets the focus with the press, so the pause stops
  // it after one.
  EXPECT_EQ(hold_->held(), 5u);
  EXPECT_EQ(second_->text(), QString());
  hold_->Replay();
  EXPECT_EQ(second_->text(), QStringLiteral("ab"));
  EXPECT_EQ(hold_->held(), 0u);
}

TEST_F(InputHoldTest, OtherWindowsTakeTheirInput) {
  QLineEdit other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  hold_->Start();
  // The application-wide filter sees these keys too, but their widget's window() is not the held
  // one.
  TypeInto(other.windowHandle(), "ok");
  hold_->Stop();
  EXPECT_EQ(other.text(), QStringLiteral("ok"));
  EXPECT_EQ(hold_->held(), 0u);
}

TEST_F(InputHoldTest, NothingReachesAWindowThatHasClosed) {
  hold_->Start();
  QTest::mouseClick(button_, Qt::LeftButton);
  hold_->Stop();
  window_->close();
  // close() hides the window without deleting it, so the isVisible() check is what makes Replay
  // clear the queue.
  hold_->Replay();
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(hold_->held(), 0u);
}

}  // namespace
}  // namespace tesora
