// The question the window asks before it stops an upgrade mid-erase, as the user gets it:
// a real QMessageBox on the event loop, answered with the keys and the mouse.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "window/QtMessageBoxes.h"

namespace qv::test {
namespace {

struct Answer {
  const char* name;
  std::function<void(QMessageBox&)> give;
  bool yes;
};

// Return and Space pressed in haste, and Escape, answer No; only Yes itself answers Yes.
TEST(QtMessageBoxesTest, TheQuestionHasNoAsItsDefaultWithTheFocus) {
  const Answer answers[] = {
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
      {"Space", [](QMessageBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Space); }, false},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      {"click on Yes",
       [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); },
       true},
  };
  window::QtMessageBoxes boxes;
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || seen) return;
      seen = true;
      poll.stop();
      EXPECT_TRUE(QTest::qWaitForWindowActive(box));
      EXPECT_EQ(box->windowTitle(), "Title");
      EXPECT_EQ(box->text(), "First line\nSecond line");
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
      EXPECT_EQ(box->focusWidget(), static_cast<QWidget*>(box->button(QMessageBox::No)));
      answer.give(*box);
    });
    poll.start(10);
    // A box that never showed up must not hold the test for ever.
    QTimer::singleShot(10000, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_EQ(boxes.Question("Title", "First line\r\nSecond line"), answer.yes);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace qv::test
