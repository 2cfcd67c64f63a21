// Start and Cancel, the reply window, the data-event frame's reading rules and the guards
// around them.
#include "EngineFixture.h"

namespace qv::test {
namespace {

TEST_F(EngineTest, StartsIdleWithTheDesignTextsReplaced) {
  // The constructor's Reset shows the idle form and then a progress bar at zero, exactly these two
  // calls and nothing else.
  EXPECT_EQ(view_.calls, (std::vector{RecordingView::Call::Idle, RecordingView::Call::Progress}));
  EXPECT_FALSE(view_.running);
  EXPECT_EQ(view_.status, IdleStatus());
  EXPECT_EQ(view_.position, 0);
  EXPECT_TRUE(view_.outcomes.empty()) << "a reset between runs ends no run";
  EXPECT_EQ(engine_.LastOutcome(), std::nullopt);
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_TRUE(engine_.ReceiveEnabled());
  EXPECT_FALSE(timer_.active);
  EXPECT_EQ(link_.outFlushes + link_.inFlushes, 0) << "a reset does not touch the port";
}

TEST_F(EngineTest, StartSendsTheEmptyLineAndCancelReturnsToIdle) {
  // Bytes already in the port before Start must be flushed rather than taken as the start of a
  // reply.
  link_.input = {'o', 'l', 'd'};
  Click();
  EXPECT_EQ(link_.outFlushes, 1);
  EXPECT_EQ(link_.inFlushes, 1);
  EXPECT_TRUE(link_.input.empty()) << "bytes from before the run are discarded";
  EXPECT_EQ(link_.TakeSent(), "\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  EXPECT_EQ(view_.status, "Checking for instrument...");
  EXPECT_TRUE(view_.running);
  EXPECT_TRUE(timer_.active);
  // The reply window is 3000 ms; the silence test below hits its edge to the millisecond.
  EXPECT_EQ(timer_.interval, 3000ms);

  Click();
  EXPECT_EQ(link_.outFlushes, 2);
  EXPECT_EQ(link_.inFlushes, 2);
  EXPECT_EQ(link_.TakeSent(), "") << "Cancel sends nothing";
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_FALSE(view_.running);
  EXPECT_EQ(view_.status, IdleStatus());
  EXPECT_FALSE(timer_.active);
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(view_.outcomes, std::vector{RunOutcome::Cancelled});
}

// The engine's own state says Start or Cancel, whatever the front end last showed.
TEST_F(EngineTest, AClickStartsWhenIdleAndCancelsWhileRunning) {
  // The view claims a run is showing, yet the idle engine starts; below, the view claims idle, yet
  // the running engine cancels.
  view_.running = true;
  Click();
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  EXPECT_EQ(link_.TakeSent(), "\r\n");
  view_.running = false;
  Click();
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(link_.TakeSent(), "");
}

// Before the shell's first reset nothing has been shown; the engine is idle all the same,
// so a click then starts a run.
TEST(EngineBeforeFirstIdleForm, AClickStartsARun) {
  FakeLink link;
  FakeTimer timer;
  RecordingView view;
  FakeImageCheckRunner checker;
  // Unlike the fixture, no Reset is called and the image folder does not exist; Start still sends
  // the empty line and shows the running form first.
  UpgradeEngine engine(link, timer, view, checker, "/nonexistent");
  engine.StartOrCancel();
  EXPECT_EQ(engine.State(), UpgradeState::CheckingForInstrument);
  EXPECT_EQ(link.sent, "\r\n");
  EXPECT_EQ(view.calls.front(), RecordingView::Call::Running);
}

TEST_F(EngineTest, SilenceForTheReplyWindowShowsTheNoConnectionMessage) {
  Click();
  // 2999 ms leaves the window open and one more millisecond closes it, so the boundary is exactly
  // the 3000 ms interval.
  Wait(2999ms);
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  EXPECT_TRUE(view_.warnings.empty());
  Wait(1ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0],
            "No connection to instrument.\r\n\r\n1. Check instrument power.\r\n"
            "2. Check cable and port connections.\r\n3. Check instrument serial port "
            "settings.\r\n4. Try again.");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_FALSE(view_.running);
  EXPECT_FALSE(timer_.active);
  // The message is raised from the timer handler, whose flag must be cleared again once the
  // handler returns.
  EXPECT_FALSE(engine_.InTimerHandler());
}

// A process stopped and continued (SIGSTOP/SIGCONT, a debugger) finds its reply window run
// out before the data event of a reply that came in time has been handled: what is waiting
// is read first, and only a reply still incomplete then has missed its window. Here the
// bytes wait in the link without their data event.
TEST_F(EngineTest, AReplyWaitingWhenTheWindowRunsOutIsReadFirst) {
  const struct {
    const char* name;
    const char* waiting;
    bool timesOut;
    const char* sentNext;
  } cases[] = {
      {"the whole reply", "?\r\n", false, "IID\r\n"},
      {"an incomplete reply", "?\r", true, ""},
      {"nothing", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.warnings.clear();
    Click();
    link_.TakeSent();
    // The bytes land at 1000 ms without a data event, so only the tick at 3000 ms can find them.
    Wait(1000ms);
    link_.Receive(c.waiting);
    Wait(2000ms);
    EXPECT_EQ(link_.TakeSent(), c.sentNext);
    // A half line and no bytes both count as a missed window; only a complete line read at the
    // tick moves the run on.
    if (c.timesOut) {
      EXPECT_EQ(view_.warnings, std::vector<std::string>{NoConnectionMessage()});
      EXPECT_EQ(engine_.State(), UpgradeState::Idle);
      EXPECT_FALSE(timer_.active);
    } else {
      EXPECT_TRUE(view_.warnings.empty());
      EXPECT_EQ(engine_.State(), UpgradeState::CheckingModel);
      // The next reply has its whole window, from now.
      EXPECT_TRUE(timer_.active);
      Wait(2999ms);
      EXPECT_TRUE(view_.warnings.empty());
      Wait(1ms);
      EXPECT_EQ(view_.warnings, std::vector<std::string>{NoConnectionMessage()});
    }
    if (engine_.IsRunning()) Click();
  }
}

TEST_F(EngineTest, EveryDataEventRestartsTheReplyWindowEvenAnEmptyOne) {
  Click();
  // Each data event restarts the window: 2000 ms, an event, 2000 ms, an event, then 2999 ms is
  // still in time, and 1 ms more ends the run.
  Wait(2000ms);
  Receive("");
  Wait(2000ms);
  Receive("?");
  Wait(2999ms);
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(engine_.ReplyBuffer(), "?") << "an empty event reads nothing";
  Wait(1ms);
  EXPECT_EQ(view_.warnings.size(), 1u);
}

TEST_F(EngineTest, AReplyInPiecesCompletesWithTheEventThatEndsInALineFeed) {
  Click();
  link_.TakeSent();
  // A reply is matched only when an event's last byte is a line feed, so "?" and then "\r" send
  // nothing.
  Receive("?");
  Receive("\r");
  EXPECT_EQ(link_.TakeSent(), "");
  Receive("\n");
  EXPECT_EQ(link_.TakeSent(), "IID\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingModel);
}

TEST_F(EngineTest, ALineFeedThatIsNotTheLastByteOfItsEventCompletesNothing) {
  Click();
  link_.TakeSent();
  // The line feed is the third of four bytes, so nothing is matched and the whole event stays in
  // the buffer.
  Receive("?\r\nX");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  EXPECT_EQ(engine_.ReplyBuffer(), "?\r\nX");
  // The line that follows joins the kept one and matches nothing.
  Receive("\r\n");
  EXPECT_EQ(engine_.ReplyBuffer(), "?\r\nX\r\n");
  EXPECT_EQ(link_.TakeSent(), "");
  Wait(3000ms);
  EXPECT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

TEST_F(EngineTest, AZeroByteIsReadButNeverStored) {
  Click();
  link_.TakeSent();
  // The zero sits between "?" and the CR; dropping it leaves exactly "?\r\n", which matches.
  Receive(std::string("?\0\r\n", 4));
  EXPECT_EQ(link_.TakeSent(), "IID\r\n") << "the zero byte is not part of the reply";

  Click();  // cancel
  Click();  // start again
  link_.TakeSent();
  // Here the zero is the event's last byte: it is taken from the port but, not being a line feed,
  // completes nothing.
  Receive(std::string("?\r\n\0", 4));
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument)
      << "a zero byte as the last of its event completes nothing";
  EXPECT_EQ(engine_.ReplyBuffer(), "?\r\n");
  EXPECT_TRUE(link_.input.empty()) << "it was read all the same";
}

TEST_F(EngineTest, BytesReceivedWhileIdleAreNotRead) {
  // While idle the engine leaves the bytes in the port and starts no reply window.
  Receive("?\r\n");
  EXPECT_EQ(link_.input.size(), 3u);
  EXPECT_FALSE(timer_.active);
  EXPECT_EQ(engine_.ReplyBuffer(), "");
  Click();
  EXPECT_TRUE(link_.input.empty()) << "Start discards them before it sends the empty line";
}

TEST_F(EngineTest, AMessageFromALineRuleIsNotFollowedByASecondOne) {
  Click();
  Receive("?\r\n");
  // Model 5714 is refused at once; the test then checks that the timer started as the event ends
  // raises no second message.
  Receive("QV/5714 2.24\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "The instrument is not a QV/5713.");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(engine_.ReplyBuffer(), "QV/5714 2.24\r\n") << "an ending leaves the reply alone";
  EXPECT_TRUE(timer_.active) << "started on the way out of the event";
  // Its next tick finds Idle and only stops it.
  Wait(3000ms);
  EXPECT_FALSE(timer_.active);
  EXPECT_EQ(view_.warnings.size(), 1u);
}

TEST_F(EngineTest, AReplyThatNeverEndsCannotGrowWithoutBound) {
  Click();
  // 4096 bytes are still held as a reply; the 4097th byte ends the run with the no-connection
  // message.
  Receive(std::string(4096, 'A'));
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument) << "4096 bytes are still a reply";
  EXPECT_TRUE(view_.warnings.empty());
  Receive("A");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  // The buffer keeps at most one byte beyond kMaxReplyLength, however much more arrives.
  EXPECT_LE(engine_.ReplyBuffer().size(), protocol::kMaxReplyLength + 1);
}

TEST_F(EngineTest, EventsInsideTheOverflowMessageReadNothingMore) {
  Click();
  // The view delivers a nested data event while the message is up; it must read nothing and raise
  // no second message.
  view_.duringWarning = [this] { Receive(std::string(64, 'm')); };
  Receive(std::string(5000, 'm'));
  EXPECT_EQ(view_.warnings.size(), 1u) << "one message, not one per nested event";
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_LE(engine_.ReplyBuffer().size(), protocol::kMaxReplyLength + 1);
}

TEST_F(EngineTest, ASerialErrorLeavesTheHandlerWithItsFlagCleared) {
  Click();
  link_.open = false;
  link_.input = {'?'};
  // The closed link makes the read throw, and the receive handler's flag must still be cleared as
  // the exception leaves it.
  EXPECT_THROW(engine_.BytesArrived(1), SerialError);
  EXPECT_FALSE(engine_.InReceiveHandler());
}

TEST_F(EngineTest, StartOnAClosedPortFailsWithTheLinkText) {
  // Start fails on the closed port with the link's own error text, and the engine stays idle.
  link_.open = false;
  try {
    Click();
    FAIL() << "no error";
  } catch (const SerialError& e) {
    EXPECT_STREQ(e.what(), "ie_NOpen - device not open");
  }
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

}  // namespace
}  // namespace qv::test
