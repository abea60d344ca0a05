// The write signal hold: held while any hold lives, given back once the
// last one ends, whatever order they end in.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

namespace qz {
namespace {

bool TermHeld() {
  sigset_t now;
  sigemptyset(&now);
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGTERM) == 1;
}

TEST(SignalsTest, NestedHoldsGiveTheMaskBackWhenTheLastEnds) {
  ASSERT_FALSE(TermHeld());
  {
    WriteSignalHold outer;
    EXPECT_TRUE(TermHeld());
    {
      WriteSignalHold inner;
      EXPECT_TRUE(TermHeld());
    }
    EXPECT_TRUE(TermHeld());  // the inner end does not let them through
  }
  EXPECT_FALSE(TermHeld());
}

TEST(SignalsTest, HoldsEndingOutOfOrderStillGiveTheMaskBack) {
  ASSERT_FALSE(TermHeld());
  auto first = std::make_unique<WriteSignalHold>();
  auto second = std::make_unique<WriteSignalHold>();
  first.reset();  // a transaction undone while a command's hold lives
  EXPECT_TRUE(TermHeld());
  second.reset();
  EXPECT_FALSE(TermHeld());
}

}  // namespace
}  // namespace qz
