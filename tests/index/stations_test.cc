// Several stations (real processes) inserting and deleting in one index at
// once under lock mode 2: afterwards the pair is sound and holds exactly
// what the stations committed.  The stations open the pair themselves, or
// inherit a kit that had it open before they were forked (a forked child is
// a station of its own, and the parent works beside its children).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "data/index_check.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class StationsTest : public StoreDir {};

// One station's work: inserts its own keys, deletes some of them again,
// searches the others' keys, and writes what it left in the index to a file.
int RunStation(IndexKit& kit, int station, const std::string& out_path) {
  std::mt19937 rng(static_cast<unsigned>(station));
  std::vector<std::pair<int, std::string>> mine;  // record, key 1
  std::ofstream out(out_path);
  for (int i = 0; i < 600; ++i) {
    if (!mine.empty() && rng() % 3 == 0) {
      size_t at = rng() % mine.size();
      auto [rec, key] = mine[at];
      KitResult r = Send(kit, "D\\" + std::to_string(rec) + "\\Y\\3\\" + key + "\\S" + key);
      if (r.status != 0) return 11;
      mine.erase(mine.begin() + static_cast<long>(at));
    } else {
      std::string key = "T" + std::to_string(station) + "-" + std::to_string(i);
      KitResult r = Send(kit, "I\\3\\" + key + "\\S" + key);
      if (r.status != 0 || r.record < 1) return 12;
      mine.push_back({r.record, key});
    }
    KitResult s = Send(kit, "G\\1\\3\\T" + std::to_string(rng() % 4));
    if (s.status != 0 && (s.status < 12 || s.status > 16)) return 13;
  }
  for (const auto& [rec, key] : mine) out << rec << " " << key << "\n";
  return out.good() ? 0 : 14;
}

int OpenAndRunStation(int station, const std::string& out_path) {
  IndexKit kit;
  if (Send(kit, "Y\\2").status != 0 || Send(kit, "O\\G:S.IDX\\3").status != 0) return 10;
  return RunStation(kit, station, out_path);
}

TEST_F(StationsTest, ConcurrentInsertsAndDeletesStayConsistent) {
  for (bool opened_before_fork : {false, true}) {
    SCOPED_TRACE(opened_before_fork ? "kit opened before the fork" : "kit opened by each station");
    {
      IndexKit kit;
      ASSERT_EQ(Send(kit, "C\\G:S.IDX\\12\\2\\A\\1").status, 0);
    }
    const int kForked = 4;
    IndexKit parent;
    if (opened_before_fork) {
      ASSERT_EQ(Send(parent, "Y\\2").status, 0);
      ASSERT_EQ(Send(parent, "O\\G:S.IDX\\3").status, 0);
    }
    std::vector<pid_t> pids;
    for (int s = 1; s <= kForked; ++s) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::string out = Path("out" + std::to_string(s));
        _exit(opened_before_fork ? RunStation(parent, s, out) : OpenAndRunStation(s, out));
      }
      pids.push_back(pid);
    }
    int stations = kForked;
    if (opened_before_fork) {
      // The parent works beside its children with the same kit.
      ++stations;
      EXPECT_EQ(RunStation(parent, stations, Path("out" + std::to_string(stations))), 0);
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    IndexCheckResult c = CheckIndex("G:S.IDX");
    ASSERT_TRUE(c.ok) << c.fault;
    std::vector<IndexEntryText> want;
    for (int s = 1; s <= stations; ++s) {
      std::ifstream in(Path("out" + std::to_string(s)));
      uint32_t rec;
      std::string key;
      while (in >> rec >> key) {
        want.push_back({1, key, rec});
        want.push_back({2, "S" + key, rec});
      }
    }
    std::sort(want.begin(), want.end(), [](const IndexEntryText& a, const IndexEntryText& b) {
      return std::tie(a.keyno, a.key, a.record) < std::tie(b.keyno, b.key, b.record);
    });
    EXPECT_EQ(ListIndexPair(Path("S.IDX"), Path("S.MAP")), want);
    EXPECT_GT(want.size(), 400u);
  }
}

}  // namespace
}  // namespace qz
