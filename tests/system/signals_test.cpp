// The one wait of the program: a signal recorded before it, pending while it
// starts, or arriving during it ends the wait at once; nothing else does.
#include "system/signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/clock.h"
#include "support/forked_test.h"
#include "support/process.h"

namespace arrivo {
namespace {

using test::Clock;
using test::secondsSince;

// A pipe that nothing is ever written to: waiting to read it waits for ever.
struct QuietPipe {
  int fds[2] = {-1, -1};
  QuietPipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~QuietPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int reader() const { return fds[0]; }
};

// Each case runs in a child of its own: a recorded signal stays recorded.
struct WaitFor : testing::Test {
  static void inChild(const std::function<void()>& body) {
    test::expectInChild([&body] {
      installSignalHandlers();
      body();
    });
  }
};

TEST_F(WaitFor, ASignalRecordedBeforeTheWaitEndsItAtOnce) {
  inChild([] {
    QuietPipe pipe;
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(recordedSignal(), SIGTERM);
    const auto start = Clock::now();
    try {
      waitFor(pipe.reader(), POLLIN, std::chrono::seconds(3));
      ADD_FAILURE() << "the wait went on";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, SIGTERM);
    }
    EXPECT_LT(secondsSince(start), 1.0);
  });
}

TEST_F(WaitFor, ASignalPendingWhenTheWaitBeginsIsTakenInsideIt) {
  inChild([] {
    // Blocked and pending, as one that lands between the wait's look at the
    // record and the wait itself: no handler has run, nothing is recorded, and
    // only the wait can let the signal in.
    QuietPipe pipe;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(recordedSignal(), 0);
    EXPECT_THROW(waitFor(pipe.reader(), POLLIN, std::chrono::seconds(5)), Interrupted);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  });
}

TEST_F(WaitFor, ASignalDuringTheWaitEndsItAtOnce) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    inChild([signal] {
      QuietPipe pipe;
      const pthread_t waiter = pthread_self();
      std::thread sender([waiter, signal] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(waiter, signal);
      });
      const auto start = Clock::now();
      try {
        waitFor(pipe.reader(), POLLIN, kForever);
        ADD_FAILURE() << signal;
      } catch (const Interrupted& interrupted) {
        EXPECT_EQ(interrupted.signal, signal);
      }
      sender.join();
      EXPECT_LT(secondsSince(start), 2.0) << signal;
    });
  }
}

TEST_F(WaitFor, OtherSignalsAndTheTimeLimitEndTheWaitWithoutThrowing) {
  installSignalHandlers();
  QuietPipe pipe;
  EXPECT_EQ(waitFor(pipe.reader(), POLLIN, std::chrono::milliseconds(20)), 0);
  EXPECT_EQ(waitFor(-1, 0, std::chrono::milliseconds(20)), 0);
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &before), 0);
  const pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(waiter, SIGUSR1);
  });
  EXPECT_EQ(waitFor(pipe.reader(), POLLIN, std::chrono::seconds(10)), 0);
  sender.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(recordedSignal(), 0);
}

TEST_F(WaitFor, ReadyDescriptorIsReported) {
  installSignalHandlers();
  QuietPipe pipe;
  ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
  EXPECT_NE(waitFor(pipe.reader(), POLLIN, kForever) & POLLIN, 0);
}

// The end of the program: in a child of its own, since it is meant to kill.
TEST(EndBySignal, TheProcessEndsByTheSignalItself) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installSignalHandlers();
      endBySignal(signal);
      ::_exit(99);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_EQ(test::decodeWaitStatus(raw), test::killedBy(signal));
  }
}

TEST(InstallSignalHandlers, ASignalTheCallerIgnoredStaysIgnored) {
  // As under nohup: the hang-up must not end the run.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);
    installSignalHandlers();
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    ::_exit(recordedSignal() == SIGTERM ? 0 : 1);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  EXPECT_EQ(test::decodeWaitStatus(raw), test::exitedWith(0));
}

}  // namespace
}  // namespace arrivo
