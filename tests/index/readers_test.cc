// Stations reading while another writes: readers in several processes search
// an index that a writer changes under them, and every answer a reader gets
// is one the index held at some moment of the writer's run, never a torn
// node.  A pair re-created under the readers (its files cut shorter) costs
// them nothing but a locked retry.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/index/index_test_util.h"

namespace qz {
namespace {

constexpr int kKeys = 1500;
constexpr int kReaders = 4;

std::string KeyOf(int k) {
  char b[16];
  std::snprintf(b, sizeof b, "K%05d", k * 7 % 100000);
  return b;
}

// Shared between the processes: how many writer commands are done, and
// whether the writer has finished.
struct Shared {
  std::atomic<int> done{0};
  std::atomic<bool> finished{false};
};

struct Answer {
  int key, before, after, record;  // record 0: not found
};

class ReadersTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    void* p =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    shared_ = new (p) Shared;
  }
  void TearDown() override {
    munmap(shared_, sizeof(Shared));
    StoreDir::TearDown();
  }
  // Runs readers doing exact searches until the writer finishes; each
  // writes its answers to reader<n>.
  std::vector<pid_t> StartReaders() {
    std::vector<pid_t> pids;
    for (int n = 0; n < kReaders; ++n) {
      pid_t pid = fork();
      if (pid == 0) {
        IndexKit kit;
        std::mt19937 rng(n + 1);
        std::vector<Answer> answers;
        if (!kit.Open(1, "G:R.IDX").ok()) _exit(2);
        while (!shared_->finished.load()) {
          int k = static_cast<int>(rng() % kKeys);
          int before = shared_->done.load();
          IdxResult r = kit.Exact(1, 1, KeyOf(k));
          int after = shared_->done.load();
          if (r.ok() && r.text() != KeyOf(k)) _exit(3);  // a key that was not asked for
          if (!r.ok() && r.status != kIdxNoMatch && r.status != kIdxNoFurther &&
              r.status != kIdxNoLiveRecord)
            _exit(4);
          answers.push_back({k, before, after, r.ok() ? static_cast<int>(r.record) : 0});
        }
        std::ofstream out(Path("reader" + std::to_string(n)));
        for (const Answer& a : answers)
          out << a.key << ' ' << a.before << ' ' << a.after << ' ' << a.record << '\n';
        _exit(answers.empty() ? 5 : 0);
      }
      pids.push_back(pid);
    }
    return pids;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }
  Shared* shared_ = nullptr;
};

TEST_F(ReadersTest, EveryAnswerIsOneTheIndexHeldAtSomeMoment) {
  IndexKit writer;
  ASSERT_TRUE(writer.Create(1, "G:R.IDX", 10, 1, 'A').ok());
  // The writer's log: the record of each key after each of its commands
  // (0: none).  Command i moves the index from state i to state i + 1.
  std::map<int, int> now;
  std::mt19937 rng(99);
  for (int k = 0; k < kKeys; k += 2) now[k] = static_cast<int>(writer.Insert(1, {KeyOf(k)}).record);
  std::vector<std::map<int, int>> states{now};
  std::vector<pid_t> readers = StartReaders();
  for (int i = 0; i < 2000; ++i) {
    int k = static_cast<int>(rng() % kKeys);
    if (now.count(k)) {
      ASSERT_TRUE(writer.Remove(1, static_cast<uint32_t>(now[k]), {KeyOf(k)}).ok());
      now.erase(k);
    } else {
      IdxResult r = writer.Insert(1, {KeyOf(k)});
      ASSERT_TRUE(r.ok());
      now[k] = static_cast<int>(r.record);
    }
    states.push_back(now);
    shared_->done.store(i + 1);
  }
  shared_->finished.store(true);
  for (pid_t pid : readers) ASSERT_EQ(Wait(pid), 0);

  size_t checked = 0;
  for (int n = 0; n < kReaders; ++n) {
    std::ifstream in(Path("reader" + std::to_string(n)));
    Answer a;
    while (in >> a.key >> a.before >> a.after >> a.record) {
      // During the search the index was in one of the states before..after+1.
      bool held = false;
      for (int s = a.before; s <= a.after + 1 && s < static_cast<int>(states.size()) && !held;
           ++s) {
        auto it = states[static_cast<size_t>(s)].find(a.key);
        held = (it == states[static_cast<size_t>(s)].end() ? 0 : it->second) == a.record;
      }
      ASSERT_TRUE(held) << "key " << a.key << " record " << a.record << " between " << a.before
                        << " and " << a.after;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
}

TEST_F(ReadersTest, PairCutShorterUnderTheReadersCostsThemNothing) {
  IndexKit writer;
  ASSERT_TRUE(writer.Create(1, "G:R.IDX", 10, 1, 'A').ok());
  for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(writer.Insert(1, {KeyOf(k)}).ok());
  std::vector<pid_t> readers = StartReaders();
  // Re-created and filled again, over and over: the index file shrinks to
  // one node each time under the readers' mappings.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(writer.Create(1, "G:R.IDX", 10, 1, 'A').ok());
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(writer.Insert(1, {KeyOf(k * 5)}).ok());
  }
  shared_->finished.store(true);
  for (pid_t pid : readers) EXPECT_EQ(Wait(pid), 0);
}

}  // namespace
}  // namespace qz
