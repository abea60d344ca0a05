// Damaged pairs: every command answers a status, none crashes, and a
// command that finds damage changes nothing.
#include <filesystem>
#include <functional>
#include <random>

#include "data/index_check.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class DamageTest : public StoreDir {
 protected:
  // Builds a sound pair of 400 records and keeps its bytes in idx_ and map_. The tests damage
  // these copies and write them back. 7919 shares no factor with 1000, so the 400 codes are all
  // different; C500 would need i = 500 and is therefore absent.
  void SetUp() override {
    StoreDir::SetUp();
    IndexKit kit;
    ASSERT_EQ(Send(kit, "C\\G:D.IDX\\10\\2\\A\\1").status, 0);
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(
          Send(kit, "I\\1\\C" + std::to_string(i * 7919 % 1000) + "\\N" + std::to_string(i)).status,
          0);
    }
    ASSERT_TRUE(CheckIndex("G:D.IDX").ok);
    idx_ = ReadBytes(Path("D.IDX"));
    map_ = ReadBytes(Path("D.MAP"));
  }

  // Runs a battery of commands on the damaged pair; each answers a status,
  // and one that reports damage leaves both files as they were.
  void Battery() {
    IndexKit kit;
    // A refused open must answer 27 and ends the battery, since no command could then reach the
    // pair.
    int16_t st = Send(kit, "O\\G:D.IDX\\1").status;
    if (st != 0) {
      EXPECT_EQ(st, 27);
      return;
    }
    const char* commands[] = {"S\\1\\1\\C500", "G\\2\\1\\N1",        "F\\1\\1",
                              "F\\2\\1",       "A\\1\\3\\1\\C10",    "E\\2\\9\\1\\N9",
                              "I\\1\\ZZ\\ZZ",  "D\\1\\Y\\1\\C0\\N0", "R\\2\\2\\1\\N1\\M1",
                              "Q\\1",          "S\\2\\1\\N399",      "I\\1\\A\\A"};
    for (const char* c : commands) {
      // Read afresh before each command, because an earlier insert, delete or replace may have
      // succeeded and rightly changed the files.
      std::vector<uint8_t> idx = ReadBytes(Path("D.IDX")), map = ReadBytes(Path("D.MAP"));
      KitResult r = Send(kit, c);
      // A garbage header may also change the key count or length (7, 8, 10).
      EXPECT_TRUE(r.status == 0 || (r.status >= 4 && r.status <= 10) ||
                  (r.status >= 12 && r.status <= 16) || r.status == 27)
          << c << " -> " << r.status;
      if (r.status == 27) {
        EXPECT_EQ(ReadBytes(Path("D.IDX")), idx) << c;
        EXPECT_EQ(ReadBytes(Path("D.MAP")), map) << c;
      }
    }
  }
  // Answers a child number from the copy in idx_. Nodes are 1024 bytes and count from 1. Entries
  // start at byte 5 and take 17 bytes: key number 1, key 10, record 4, child 2. So Child(2, 1)
  // reads bytes 1044 and 1045, the right child of node 2's first entry, low byte first.
  int Child(int node, int i) {  // i = 0: leftmost
    const uint8_t* b = &idx_[static_cast<size_t>(node - 1) * 1024];
    const uint8_t* p = i == 0 ? b + 3 : b + 5 + (i - 1) * 17 + 15;
    return p[0] | p[1] << 8;
  }
  // Changes only the copy in idx_; the test must write it to D.IDX before it has any effect. 9999
  // is stored as 15, 39.
  void SetChild(int node, int i, int v) {
    uint8_t* b = &idx_[static_cast<size_t>(node - 1) * 1024];
    uint8_t* p = i == 0 ? b + 3 : b + 5 + (i - 1) * 17 + 15;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  int Root() const { return map_[9] | map_[10] << 8; }

  std::vector<uint8_t> idx_, map_;
};

TEST_F(DamageTest, TruncatedIndexFile) {
  // The extra 100 bytes make the cut fall inside a node: the size leaves a remainder of 100 or 612
  // when divided by 1024, depending on whether the node count was even or odd.
  idx_.resize(idx_.size() / 2 + 100);
  WriteBytes(Path("D.IDX"), idx_);
  EXPECT_FALSE(CheckIndex("G:D.IDX").ok);
  Battery();
}

TEST_F(DamageTest, TruncatedOrMissingMapFile) {
  // 60 bytes is less than the 128-byte header. The refused open leaves number 1 closed, so the
  // search answers 11, a status Battery does not accept. A missing map answers 22 instead of 27.
  map_.resize(60);
  WriteBytes(Path("D.MAP"), map_);
  IndexKit kit;
  EXPECT_EQ(Send(kit, "O\\G:D.IDX\\1").status, 27);
  EXPECT_EQ(Send(kit, "S\\1\\1\\C1").status, 11);
  std::remove(Path("D.MAP").c_str());
  EXPECT_EQ(Send(kit, "O\\G:D.IDX\\1").status, 22);
  EXPECT_FALSE(CheckIndex("G:D.IDX").ok);
}

// A header that disagrees with its files is refused when the pair is
// opened, with the file and the fault, before any command can act on it.
TEST_F(DamageTest, HeaderThatDisagreesWithTheFilesIsRefusedAtOpen) {
  struct Case {
    const char* what;
    // Gets fresh copies of both files, so the damage of one case does not carry into the next.
    std::function<void(std::vector<uint8_t>& map, std::vector<uint8_t>& idx)> damage;
    const char* fault;
  } cases[] = {
      {"index file cut short", [](auto&, auto& idx) { idx.resize(idx.size() - 1024); },
       "D.MAP: the node count"},
      {"index file longer", [](auto&, auto& idx) { idx.resize(idx.size() + 1024); },
       "D.MAP: the node count"},
      {"node count raised", [](auto& map, auto&) { map[16] += 1; }, "D.MAP: the node count"},
      {"root beyond the nodes", [](auto& map, auto&) { map[9] = 0xFF, map[10] = 0x7F; },
       "root outside the node count"},
      {"high-water mark lowered", [](auto& map, auto&) { map[1] = 44, map[2] = 1; },
       "D.MAP: the high-water mark 300 is below record 400"},
      {"released count without its numbers", [](auto& map, auto&) { map[5] = 3; },
       "D.MAP: 3 released numbers need 140 bytes, the file has 128"},
      {"a live number on the released stack",
       [](auto& map, auto&) {
         map[1] = 145, map[2] = 1;  // 401 numbers: 400 live, one released
         map[5] = 1;
         // One four-byte number brings the map to 132 bytes, which agrees with a released count of
         // 1. With the high-water mark at 401 the totals agree too, so the only fault left is that
         // record 7 is still live.
         map.insert(map.end(), {7, 0, 0, 0});
       },
       "D.MAP: released number 7 is live"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> map = map_, idx = idx_;
    c.damage(map, idx);
    WriteBytes(Path("D.MAP"), map);
    WriteBytes(Path("D.IDX"), idx);
    IndexKit kit;
    EXPECT_EQ(Send(kit, "O\\G:D.IDX\\1").status, 27) << c.what;
    EXPECT_NE(kit.LastFault().find(c.fault), std::string::npos)
        << c.what << ": " << kit.LastFault();
    // A refused open must leave nothing half open and, as the next two checks show, must not
    // repair or rewrite either file.
    EXPECT_FALSE(kit.IsOpen(1));
    EXPECT_EQ(ReadBytes(Path("D.MAP")), map) << c.what;
    EXPECT_EQ(ReadBytes(Path("D.IDX")), idx) << c.what;
  }
}

// The map's name is the index name with its extension replaced, so X.MAP would be index and map at
// once. The lower-case name shows that case does not matter. Create answers 23 and open 22, and
// neither may leave a file behind.
TEST_F(DamageTest, IndexNameThatWouldBeItsOwnMapOrJournalIsRefused) {
  IndexKit kit;
  for (const char* name : {"G:X.MAP", "G:x.map", "G:X.JNL"}) {
    EXPECT_EQ(Send(kit, std::string("C\\") + name + "\\10\\1\\A\\2").status, 23) << name;
    EXPECT_NE(kit.LastFault().find("extension"), std::string::npos) << kit.LastFault();
    EXPECT_EQ(Send(kit, std::string("O\\") + name + "\\2").status, 22) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("X.MAP")));
  EXPECT_FALSE(std::filesystem::exists(Path("x.map")));
}

TEST_F(DamageTest, CycleOfChildNumbers) {
  int root = Root();
  int child = Child(root, 0);
  ASSERT_NE(child, 0);
  SetChild(child, 0, root);  // the root's first child points back to the root
  WriteBytes(Path("D.IDX"), idx_);
  IndexCheckResult c = CheckIndex("G:D.IDX");
  EXPECT_FALSE(c.ok);
  Battery();
  IndexKit kit;
  // The header is still sound, so the open succeeds and the loop is met only on the way down.
  // Battery accepts several statuses; here the search for the first entry, which follows the
  // leftmost children, must answer 27.
  ASSERT_EQ(Send(kit, "O\\G:D.IDX\\1").status, 0);
  EXPECT_EQ(Send(kit, "F\\1\\1").status, 27);
}

TEST_F(DamageTest, ChildNumberBeyondTheNodeCount) {
  // 400 records with two keys make about 800 entries, a few dozen nodes at most, so node 9999 lies
  // far past the end of the file.
  SetChild(Root(), 1, 9999);
  WriteBytes(Path("D.IDX"), idx_);
  EXPECT_FALSE(CheckIndex("G:D.IDX").ok);
  Battery();
}

TEST_F(DamageTest, RandomBytesInNodes) {
  std::mt19937 rng(7);
  const size_t nodes = idx_.size() / 1024;
  std::vector<uint8_t> clean = idx_;
  for (int round = 0; round < 12; ++round) {
    // Damage must not pile up over the rounds. The fixed generator seed makes a failing round
    // repeatable.
    idx_ = clean;
    size_t node = rng() % nodes;
    int spots = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < spots; ++i) idx_[node * 1024 + rng() % 1024] = static_cast<uint8_t>(rng());
    // A random spot hits this byte only once in 1024 tries, so every third round, from round 0 on,
    // aims at it.
    if (round % 3 == 0) idx_[node * 1024] = static_cast<uint8_t>(rng());  // the entry count
    WriteBytes(Path("D.IDX"), idx_);
    // The map is undamaged here but is written again, because commands of the previous round may
    // have changed it.
    WriteBytes(Path("D.MAP"), map_);
    (void)CheckIndex("G:D.IDX");  // reports, never crashes
    ASSERT_NO_FATAL_FAILURE(Battery());
  }
}

TEST_F(DamageTest, GarbageHeader) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> map = map_;
    // Draws may hit the same byte twice or store the value already there, so a round changes at
    // most four of the first 20 bytes and may leave the header sound.
    for (int i = 0; i < 4; ++i) map[rng() % 20] = static_cast<uint8_t>(rng());
    WriteBytes(Path("D.MAP"), map);
    WriteBytes(Path("D.IDX"), idx_);
    (void)CheckIndex("G:D.IDX");
    (void)DumpIndex("G:D.IDX");
    ASSERT_NO_FATAL_FAILURE(Battery());
  }
}

}  // namespace
}  // namespace qz
