// Randomized test of the kit against an in-memory model: inserts, deletes,
// replaces, searches and steps, with the checker run between batches; and
// walks in key order while another station changes the index between the
// steps.
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "data/index_check.h"
#include "platform/ofd_lock.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

using Entry = std::tuple<int, std::string, uint32_t>;

class ModelTest : public StoreDir {
 protected:
  KitResult Do(const std::string& c) { return Send(*via_, c); }

  // One to five letters out of four allow only 4 + 16 + 64 + 256 + 1024 = 1364 keys, so equal keys
  // and shared prefixes come up often.
  std::string RandomKey() {
    static const char kLetters[] = "ABCD";
    std::string k;
    int len = 1 + static_cast<int>(rng_() % 5);
    for (int i = 0; i < len; ++i) k.push_back(kLetters[rng_() % 4]);
    return k;
  }
  // At least one record must be live, or the remainder divides by zero; Step inserts instead when
  // there is none.
  uint32_t RandomLive() {
    auto it = live_.begin();
    std::advance(it, static_cast<long>(rng_() % live_.size()));
    return it->first;
  }
  // What a search or step must hand back: the entry, if it is of keyno.
  void Expect(const KitResult& r, std::set<Entry>::const_iterator it, int keyno, bool match,
              const std::string& what) {
    // An entry of the other key number counts as nothing found. Without a match the kit must still
    // hand back the next entry, so key and record are checked whenever one exists.
    bool found = it != model_.end() && std::get<0>(*it) == keyno;
    if (match && found) {
      ASSERT_EQ(r.status, 0) << what;
    } else {
      ASSERT_GE(r.status, 12) << what;
      ASSERT_LE(r.status, 16) << what;
    }
    if (found) {
      ASSERT_EQ(r.key, std::get<1>(*it)) << what;
      ASSERT_EQ(r.record, static_cast<int16_t>(std::get<2>(*it))) << what;
    } else {
      ASSERT_EQ(r.key, "") << what;
    }
  }

  // The weight is the percentage of inserts; the rest is shared 40 to deletes, 20 to replaces and
  // 40 to searches and steps. With weight 70, op is 0 to 29 after the subtraction: below 12
  // deletes, below 18 replaces.
  void Step(int insert_weight) {
    int op = static_cast<int>(rng_() % 100);
    int keyno = 1 + static_cast<int>(rng_() % 2);
    if (op < insert_weight || live_.empty()) {
      std::string k1 = RandomKey(), k2 = RandomKey();
      // The kit must reuse the last released number first, and only then go beyond the highest one
      // given.
      uint32_t want = stack_.empty() ? high_ + 1 : stack_.back();
      KitResult r = Do("I\\1\\" + k1 + "\\" + k2);
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(r.record, static_cast<int16_t>(want));
      if (stack_.empty())
        high_ = want;
      else
        stack_.pop_back();
      live_[want] = {k1, k2};
      model_.insert({1, k1, want});
      model_.insert({2, k2, want});
      return;
    }
    op -= insert_weight;
    int rest = 100 - insert_weight;
    uint32_t rec = RandomLive();
    auto& keys = live_[rec];
    std::string recs = std::to_string(rec);
    if (op < rest * 4 / 10) {
      if (rng_() % 8 == 0) {  // a wrong second key: status 6, nothing changes
        // Keys hold only the letters A to D, so one with an X added can not match.
        ASSERT_EQ(Do("D\\" + recs + "\\Y\\1\\" + keys[0] + "\\" + keys[1] + "X").status, 6);
        return;
      }
      ASSERT_EQ(Do("D\\" + recs + "\\Y\\1\\" + keys[0] + "\\" + keys[1]).status, 0);
      model_.erase({1, keys[0], rec});
      model_.erase({2, keys[1], rec});
      // This comes after the model is updated, because keys refers into the element erased here.
      live_.erase(rec);
      stack_.push_back(rec);
    } else if (op < rest * 6 / 10) {
      std::string fresh = RandomKey();
      std::string& old = keys[keyno - 1];
      ASSERT_EQ(
          Do("R\\" + std::to_string(keyno) + "\\" + recs + "\\1\\" + old + "\\" + fresh).status, 0);
      // The new key may equal the old one. Erasing first and inserting second keeps the entry in
      // that case.
      model_.erase({keyno, old, rec});
      model_.insert({keyno, fresh, rec});
      old = fresh;
    } else {
      std::string k = RandomKey();
      std::string kn = std::to_string(keyno);
      switch (rng_() % 5) {
        case 0: {
          // Record 0 is below every number given, so the bound lands on the lowest record of the
          // key.
          auto it = model_.lower_bound({keyno, k, 0});
          bool match = it != model_.end() && std::get<1>(*it) == k;
          Expect(Do("S\\" + kn + "\\1\\" + k), it, keyno, match, "S " + k);
          break;
        }
        case 1: {
          std::string p = k.substr(0, 1 + rng_() % k.size());
          auto it = model_.lower_bound({keyno, p, 0});
          bool match = it != model_.end() && std::get<1>(*it).compare(0, p.size(), p) == 0;
          Expect(Do("G\\" + kn + "\\1\\" + p), it, keyno, match, "G " + p);
          break;
        }
        case 2: {
          auto it = model_.upper_bound({keyno, keys[keyno - 1], rec});
          Expect(Do("A\\" + kn + "\\" + recs + "\\1\\" + keys[keyno - 1]), it, keyno, true, "A");
          break;
        }
        case 3: {
          auto it = model_.lower_bound({keyno, keys[keyno - 1], rec});
          // The entry before the first of key 2 belongs to key 1; Expect then treats it as nothing
          // found.
          auto prev = it == model_.begin() ? model_.end() : std::prev(it);
          Expect(Do("E\\" + kn + "\\" + recs + "\\1\\" + keys[keyno - 1]), prev, keyno, true, "E");
          break;
        }
        default: {
          auto it = model_.lower_bound({keyno, "", 0});
          Expect(Do("F\\" + kn + "\\1"), it, keyno, true, "F");
          break;
        }
      }
    }
  }

  void CheckAgainstModel() {
    IndexCheckResult c = CheckIndex("G:M.IDX");
    ASSERT_TRUE(c.ok) << c.fault;
    max_depth_ = std::max(max_depth_, c.depth);
    min_live_ = std::min(min_live_, c.live_records);
    // The listing must equal the model in order as well as content.
    std::vector<IndexEntryText> listed = ListIndexPair(Path("M.IDX"), Path("M.MAP"));
    std::vector<IndexEntryText> want;
    for (const auto& [k, key, rec] : model_) want.push_back({k, key, rec});
    ASSERT_EQ(listed, want);
  }

  IndexKit kit_;
  IndexKit* via_ = &kit_;  // the kit the random operations go through
  // The fixed seed repeats the same operations on each run, so a failure can be reproduced.
  std::mt19937 rng_{20261222};
  std::set<Entry> model_;
  std::map<uint32_t, std::vector<std::string>> live_;
  std::vector<uint32_t> stack_;
  uint32_t high_ = 0;
  int max_depth_ = 0;
  uint32_t min_live_ = 1u << 30;
};

TEST_F(ModelTest, RandomOperationsMatchTheModel) {
  // Key length 40: H = 10, so a few thousand entries make a deep tree.
  ASSERT_EQ(Do("C\\G:M.IDX\\40\\2\\A\\1").status, 0);
  // Grow, shrink almost to nothing (the root gives way), grow again.
  const int phases[][2] = {{70, 2400}, {0, 4000}, {60, 1500}, {35, 1500}};
  for (const auto& phase : phases) {
    for (int i = 0; i < phase[1]; ++i) {
      // A failed ASSERT inside Step only returns from Step; this wrapper stops the test as well.
      ASSERT_NO_FATAL_FAILURE(Step(phase[0]));
      if (i % 500 == 499) {
        ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
      }
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
  // These two make sure the run really reached a tree of several levels and shrank to a few
  // records.
  EXPECT_GE(max_depth_, 3);
  EXPECT_LE(min_live_, 5u);
  // Reopening reads the same tree.
  ASSERT_EQ(Do("K\\1").status, 0);
  ASSERT_EQ(Do("O\\G:M.IDX\\1").status, 0);
  for (int i = 0; i < 300; ++i) ASSERT_NO_FATAL_FAILURE(Step(40));
  ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
}

// Walks of key 1 in order, forward ("F", then "A" from each answer) and
// back ("S" of a random key, then "E"), by one station while another one
// inserts, deletes and replaces between the steps, often in the leaf the
// walk stands on: every answer is the neighbour the index holds then.
TEST_F(ModelTest, WalksMeetAnotherStationsChangesBetweenSteps) {
  OfdLockTable other_locks;
  IndexKit other(other_locks);
  ASSERT_EQ(Do("C\\G:M.IDX\\40\\2\\A\\1").status, 0);
  ASSERT_EQ(Send(other, "O\\G:M.IDX\\1").status, 0);
  for (int i = 0; i < 800; ++i) ASSERT_NO_FATAL_FAILURE(Step(100));
  via_ = &other;
  int steps = 0, changes = 0;
  for (int walk = 0; walk < 24; ++walk) {
    const bool forward = walk % 2 == 0;
    KitResult r = forward ? Send(kit_, "F\\1\\1") : Send(kit_, "S\\1\\1\\" + RandomKey());
    for (int n = 0; n < 400 && r.status == 0; ++n) {
      const std::string key = r.key;
      const uint32_t rec = static_cast<uint16_t>(r.record);
      if (rng_() % 3 == 0) {
        ASSERT_NO_FATAL_FAILURE(Step(50));
        ++changes;
      }
      const std::string at = "\\1\\" + std::to_string(rec) + "\\1\\" + key;
      r = Send(kit_, (forward ? "A" : "E") + at);
      ++steps;
      auto it = forward ? model_.upper_bound({1, key, rec}) : model_.lower_bound({1, key, rec});
      if (!forward) it = it == model_.begin() ? model_.end() : std::prev(it);
      ASSERT_NO_FATAL_FAILURE(Expect(r, it, 1, true, (forward ? "A " : "E ") + key));
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
  EXPECT_GT(steps, 2000);
  EXPECT_GT(changes, 500);
}

}  // namespace
}  // namespace qz
