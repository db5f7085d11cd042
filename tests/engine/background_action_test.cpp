/*
 * Runs BackgroundAction against a runtime whose frames the tests step by hand. Work runs on a
 * worker thread, while posted steps, completions and failures come back to the test's own thread
 * during Step(), so a test must step frames to see a result. StepUntil waits for something
 * expected; Settle leaves time for something that must not come. Where timing matters, a promise
 * or WaitForCancel holds the worker, so that the cancel or destruction happens while the work is
 * still running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/DebugLog.h"
#include "engine/runtime/BackgroundAction.h"
#include "runtime_fixture.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

// Blocks the calling worker until the run is cancelled (or a generous time is up, so that a
// fault fails the test instead of hanging it).
bool WaitForCancel(const BackgroundAction::Context& context) {
  // Polls 20000 times at 1 ms, so the cap is at least 20 s. The flag is read again on return,
  // which tells a cancel (true) from a timeout (false).
  for (int i = 0; i < 20000 && !context.Cancelled(); ++i) std::this_thread::sleep_for(1ms);
  return context.Cancelled();
}

class BackgroundActionTest : public RuntimeTest {
 protected:
  // Runs frames on the manual clock until `done`, giving the worker real time in between.
  bool StepUntil(const std::function<bool()>& done) {
    // The condition is tested before each Step(), so no frame runs after it first holds. The first
    // test depends on that when it reads the last two log lines.
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      Step();
      std::this_thread::sleep_for(100us);
    }
    // Counts what the last Step() in the loop delivered.
    return done();
  }
  // Frames enough for anything already queued to arrive.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      Step();
      std::this_thread::sleep_for(1ms);
    }
  }
  // Set when the fixture is constructed, on the thread that also runs the test body and its
  // frames.
  const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(BackgroundActionTest, WorkRunsOnAWorkerAndCompletesOnTheMainThreadBeforeUpdate) {
  auto& probe = rt.SceneRoot().AddChild("probe").AddComponent<Probe>(log, "p");
  Step();
  BackgroundAction action;
  std::thread::id workThread, completeThread;
  int answer = 0;
  // The work's return value becomes the completion's argument. workThread needs no lock, because
  // it is read here only after the completion has been delivered.
  action.Start(
      [&workThread](const BackgroundAction::Context&) {
        workThread = std::this_thread::get_id();
        return 42;
      },
      [&](int result) {
        completeThread = std::this_thread::get_id();
        answer = result;
        log.Add("complete");
      });
  EXPECT_TRUE(action.Running());
  // Clearing after Start() cannot lose the "complete" line, since completions are delivered by a
  // frame and none has run since.
  log.Clear();
  ASSERT_TRUE(StepUntil([&] { return answer != 0; }));
  EXPECT_EQ(answer, 42);
  EXPECT_NE(workThread, mainThread);
  EXPECT_EQ(completeThread, mainThread);
  EXPECT_FALSE(action.Running());
  // Delivered at the start of a frame: that frame's Update comes after it.
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[log.lines.size() - 2], "complete");
  EXPECT_EQ(log.lines.back(), "p:Update");
  EXPECT_GT(probe.updates, 0);
}

TEST_F(BackgroundActionTest, PostedStepsArriveInOrderBeforeTheCompletion) {
  BackgroundAction action;
  std::vector<int> seen;
  bool done = false;
  action.Start(
      [&seen](const BackgroundAction::Context& context) {
        // i is captured by value because the step runs later, when the loop variable is gone. The
        // push_back calls need no lock, as the steps run on the main thread.
        for (int i = 1; i <= 5; ++i) context.Post([&seen, i] { seen.push_back(i); });
      },
      [&] {
        seen.push_back(6);
        done = true;
      });
  ASSERT_TRUE(StepUntil([&] { return done; }));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(BackgroundActionTest, CancelDropsTheCompletionAndStepsAlreadyQueued) {
  BackgroundAction action;
  // Fulfilled right after Post(), so the test cancels only once the step is queued; otherwise
  // stepRan could stay false merely because nothing had been posted yet.
  std::promise<void> posted;
  bool stepRan = false, completed = false;
  // Atomic because the worker writes it and no completion arrives to order that write before the
  // test's read.
  std::atomic<bool> workSawCancel{false};
  action.Start(
      [&](const BackgroundAction::Context& context) {
        context.Post([&stepRan] { stepRan = true; });
        posted.set_value();
        // Keeps the run in flight until Cancel(). The 1 returned afterwards is a finished result
        // that must still be dropped.
        workSawCancel = WaitForCancel(context);
        return 1;
      },
      [&completed](int) { completed = true; });
  // The step is in the runtime's queue, but no frame has run it yet.
  posted.get_future().wait();
  action.Cancel();
  EXPECT_FALSE(action.Running());
  Settle();
  EXPECT_TRUE(workSawCancel);
  EXPECT_FALSE(stepRan);
  EXPECT_FALSE(completed);
}

// A component that reads in the background and keeps what it got; the action is its member.
class Reader : public Component {
 public:
  explicit Reader(std::atomic<int>& workEnded) : workEnded_(workEnded) {}
  std::string text;
  void Begin() {
    reading.Start(
        [this](const BackgroundAction::Context& context) {
          WaitForCancel(context);
          // Counted after the wait, as the last step before returning, so a 1 seen by the test
          // means the work got past its wait.
          ++workEnded_;
          return std::string("late");
        },
        [this](std::string result) { text = std::move(result); });
  }

 private:
  // Refers to a counter owned by the test, which can still be read once the component is gone.
  std::atomic<int>& workEnded_;

 public:
  // Last, so that it is destroyed (and its worker joined) before what the work uses.
  BackgroundAction reading{this};
};

TEST_F(BackgroundActionTest, AComponentDestroyedWhileItsWorkerRunsStopsAndWaitsForIt) {
  std::atomic<int> workEnded{0};
  auto& object = rt.SceneRoot().AddChild("reader");
  object.AddComponent<Reader>(workEnded).Begin();
  Step();
  rt.Destroy(object);
  Step();
  // The member's destruction cancelled the run and joined the worker.
  EXPECT_EQ(workEnded, 1);
  // The work still returned "late"; these frames would bring out a completion that writes to the
  // destroyed Reader's text.
  Settle();
}

TEST_F(BackgroundActionTest, AnOwnerThatDiesFirstGetsNoCompletion) {
  auto& object = rt.SceneRoot().AddChild("owner");
  auto& owner = object.AddComponent<Probe>(log, "owner");
  Step();
  // The action outlives its owner; the completion would touch the dead owner.
  BackgroundAction action(&owner);
  std::promise<void> release;
  // A shared_future can be copied, so the work lambda holds its own.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> workDone{false};
  bool completed = false;
  action.Start(
      [released, &workDone](const BackgroundAction::Context&) {
        released.wait();
        workDone = true;
      },
      [&owner, &completed] {
        completed = true;
        owner.updates = -1;
      });
  rt.Destroy(object);
  Step();
  // Released only after the owner is destroyed, so the result cannot be ready while the owner is
  // alive. The work ignores its context and ends normally, which leaves the dead owner as the
  // reason for dropping the completion.
  release.set_value();
  // workDone shows only that the work reached its end; the Settle() after it gives a completion
  // the frames it would need to arrive.
  ASSERT_TRUE(StepUntil([&] { return workDone.load(); }));
  Settle();
  EXPECT_FALSE(completed);
  EXPECT_FALSE(action.Running());
}

struct FailureCase {
  const char* name;
  bool withHandler;
};
// Found by GoogleTest through argument-dependent lookup, so failures show the case name instead of
// raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BackgroundActionFailure : public BackgroundActionTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackgroundActionFailure, AThrowingWorkReportsOnTheMainThreadInsteadOfCompleting) {
  DebugLog::Capture capture;
  BackgroundAction action;
  bool completed = false, failed = false;
  std::string message;
  std::thread::id failThread;
  // Stays null in the case without a handler, where the error is expected in the log instead.
  BackgroundAction::Failure onFailure = nullptr;
  if (GetParam().withHandler)
    onFailure = [&](std::exception_ptr error) {
      failed = true;
      failThread = std::this_thread::get_id();
      // An exception_ptr cannot be inspected directly; rethrowing it gives back the runtime_error
      // and its message.
      try {
        std::rethrow_exception(error);
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
    };
  // The explicit int is needed: a body that only throws would be deduced as void, which does not
  // fit a completion taking an int.
  action.Start([](const BackgroundAction::Context&) -> int { throw std::runtime_error("boom"); },
               [&completed](int) { completed = true; }, onFailure);
  // Waits on Running() because it changes in both cases, while the handler is called in just one.
  ASSERT_TRUE(StepUntil([&] { return !action.Running(); }));
  EXPECT_FALSE(completed);
  if (GetParam().withHandler) {
    EXPECT_TRUE(failed);
    EXPECT_EQ(message, "boom");
    EXPECT_EQ(failThread, mainThread);
    EXPECT_TRUE(capture.Entries().empty());
  } else {
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].level, DebugLog::Level::Error);
    EXPECT_EQ(capture.Entries()[0].message, "A background action failed: boom");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BackgroundActionFailure,
                         ::testing::Values(FailureCase{"ToItsHandler", true},
                                           FailureCase{"ToTheLogWithoutOne", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundActionTest, AThreadOfSomeoneElsePostsThroughTheHandleUntilCancelled) {
  BackgroundAction action;
  std::vector<std::string> lines;
  // The handle is taken without Start(), so posts through it are delivered although Running()
  // stays false.
  BackgroundAction::Context context = action.Handle();
  // Joined before the first frame, so both lines are queued, in order, by the time StepUntil
  // begins.
  std::thread([context, &lines] {
    context.Post([&lines] { lines.push_back("one"); });
    context.Post([&lines] { lines.push_back("two"); });
  }).join();
  ASSERT_TRUE(StepUntil([&] { return lines.size() == 2; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(action.Running());

  action.Cancel();
  EXPECT_TRUE(context.Cancelled());
  // Uses the same handle as before, now cancelled: the post is dropped and the count stays at 2.
  std::thread([context, &lines] { context.Post([&lines] { lines.push_back("three"); }); }).join();
  Settle();
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(BackgroundActionTest, StartingAgainCancelsTheRunInFlight) {
  BackgroundAction action;
  std::vector<std::string> completions;
  // This run ends only when cancelled, so it is surely in flight when the second Start() comes.
  action.Start(
      [](const BackgroundAction::Context& context) {
        WaitForCancel(context);
        return std::string("first");
      },
      [&completions](std::string s) { completions.push_back(s); });
  action.Start([](const BackgroundAction::Context&) { return std::string("second"); },
               [&completions](std::string s) { completions.push_back(s); });
  ASSERT_TRUE(StepUntil([&] { return !completions.empty(); }));
  // Gives "first" time to show up wrongly after "second" has arrived.
  Settle();
  EXPECT_EQ(completions, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace engine::testing
