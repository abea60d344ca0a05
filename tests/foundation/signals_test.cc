// The write signal hold: a signal that comes while any hold lives acts only
// once the last one ends, whatever order they end in; outside a hold it
// acts at once, as its action says.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

namespace qz {
namespace {

volatile sig_atomic_t g_seen = 0;
void Count(int) { g_seen = g_seen + 1; }

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction count {};
    count.sa_handler = Count;
    sigemptyset(&count.sa_mask);
    count.sa_flags = SA_RESTART;
    SetSignalAction(SIGUSR1, count);
    g_seen = 0;
  }
};

TEST_F(SignalsTest, ASignalInNestedHoldsActsWhenTheLastEnds) {
  raise(SIGUSR1);
  EXPECT_EQ(g_seen, 1);  // outside a hold: at once
  {
    WriteSignalHold outer;
    {
      WriteSignalHold inner;
      raise(SIGUSR1);
      EXPECT_EQ(g_seen, 1);
    }
    EXPECT_EQ(g_seen, 1);  // the inner end does not let it through
  }
  EXPECT_EQ(g_seen, 2);
}

TEST_F(SignalsTest, HoldsEndingOutOfOrderStillLetItThroughAtTheLast) {
  auto first = std::make_unique<WriteSignalHold>();
  auto second = std::make_unique<WriteSignalHold>();
  raise(SIGUSR1);
  first.reset();  // a transaction undone while a command's hold lives
  EXPECT_EQ(g_seen, 0);
  second.reset();
  EXPECT_EQ(g_seen, 1);
}

TEST(SignalsDeathTest, ATerminationDuringAHoldEndsTheProgramWhenTheHoldEnds) {
  EXPECT_EXIT(
      {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        SetSignalAction(SIGTERM, dfl);
        {
          WriteSignalHold hold;
          raise(SIGTERM);
          fprintf(stderr, "still here\n");
        }
        fprintf(stderr, "not reached\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "still here");
}

}  // namespace
}  // namespace qz
