// The command language and statuses of the kit, and the search and step
// rules callers rely on.
#include <algorithm>
#include <cstdio>

#include "data/index_check.h"
#include "data/journal.h"
#include "platform/file_port.h"
#include "platform/ofd_lock.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

// The fixture gives each test a fresh kit with slot 1 open on CUST.IDX: key length 10, two keys of
// type A. So an insert or delete in slot 1 must carry exactly two keys, and the record numbers a
// test expects start at 1.
class KitTest : public StoreDir {
 protected:
  // The base must run first: it points QZ_DRIVES at the scratch directory, and the create command
  // below names drive G.
  void SetUp() override {
    StoreDir::SetUp();
    ASSERT_EQ(Send(kit_, "C\\G:CUST.IDX\\10\\2\\A\\1").status, 0);
  }
  KitResult Do(const std::string& c) { return Send(kit_, c); }
  IndexKit kit_;
};

// The cases run in table order against one kit, so they also check each other: K\3 and S\1\3\A
// expect 11 after four refused creates into slot 3, which shows that a refused create leaves its
// slot closed.
TEST_F(KitTest, StatusOfEachBadCommand) {
  // Slot 2 holds integer keys, which the cases for statuses 4 and 5 need: 12A and the empty string
  // are not numbers, and a generic search is refused on such an index.
  ASSERT_EQ(Do("C\\G:NUM.IDX\\5\\1\\I\\2").status, 0);
  struct Case {
    const char* command;
    int status;
  } cases[] = {
      {"", 8},
      {"X\\1", 8},
      {"SS\\1\\1\\A", 8},
      {"S\\1\\1", 8},        // a field missing
      {"S\\1\\1\\A\\B", 8},  // a field left over
      {"S\\x\\1\\A", 8},     // a bad number
      {"S\\3\\1\\A", 8},     // key number beyond N
      {"S\\1\\21\\A", 8},    // slot outside 1 to 20
      {"S\\1\\0\\A", 8},
      {"Y\\5", 8},
      {"C\\G:X.IDX\\121\\1\\A\\3", 8},  // key length over 120
      {"C\\G:X.IDX\\0\\1\\A\\3", 8},
      {"C\\G:X.IDX\\10\\1\\B\\3", 8},  // key type
      {"C\\G:X.IDX\\10\\0\\A\\3", 8},
      {"D\\1\\N\\1\\A\\B", 8},
      {"K\\3", 11},
      {"S\\1\\3\\A", 11},
      {"I\\1\\ONLYONE", 7},
      {"I\\1\\A\\B\\C", 7},
      {"D\\1\\Y\\1\\A", 7},
      {"S\\1\\1\\ABCDEFGHIJK", 10},
      {"I\\1\\ABCDEFGHIJK\\X", 10},
      {"G\\1\\2\\1", 5},
      {"S\\1\\2\\12A", 4},
      {"I\\2\\", 4},
      {"D\\7\\Y\\1\\A\\B", 6},
      {"R\\1\\7\\1\\A\\B", 6},
      {"O\\G:NONE.IDX\\4", 22},
      {"O\\G:../X.IDX\\4", 22},  // a name that would leave its drive
      {"F\\1\\1", 16},
      {"S\\1\\1\\A", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(Do(c.command).status, c.status) << c.command;
  // None of them changed anything.
  EXPECT_EQ(Do("Q\\1").record, 1);
  // Slot 4 is the one both failing opens named.
  EXPECT_FALSE(kit_.IsOpen(4));
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok);
}

TEST_F(KitTest, LeadingCharacterBelowZeroIsTheDelimiter) {
  // The character / is 0x2F, one below the digit 0, so it delimits this command and the backslash
  // is an ordinary key byte. The two keys are A\B and NAME.
  KitResult r = Do("/I/1/A\\B/NAME");
  ASSERT_EQ(r.status, 0);
  r = Do("/S/1/1/A\\B");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.key, "A\\B");
  // A blank is below 0 as well, so here it separates the fields. The next command starts with a
  // letter, so the backslash delimits again and its blanks are only skipped ahead of the numbers.
  EXPECT_EQ(Do(" S 1 1 A\\B").status, 0);
  EXPECT_EQ(Do("S\\ 2\\  1\\NAME").status, 0);  // blanks before numbers
}

TEST_F(KitTest, DeleteWithOneWrongKeyChangesNothing) {
  ASSERT_EQ(Do("I\\1\\5551234\\SMITH").record, 1);
  // The first key is right and the second wrong. Had the kit removed the first before checking the
  // second, the search for 5551234 below would fail.
  EXPECT_EQ(Do("D\\1\\Y\\1\\5551234\\JONES").status, 6);
  EXPECT_EQ(Do("S\\1\\1\\5551234").status, 0);
  EXPECT_EQ(Do("S\\2\\1\\SMITH").status, 0);
  // Q tells the number the next insert will get. It is 2, so record 1 was not released by the
  // refused delete.
  EXPECT_EQ(Do("Q\\1").record, 2);
  EXPECT_EQ(Do("D\\1\\Y\\1\\5551234\\SMITH").status, 0);
  EXPECT_EQ(Do("F\\1\\1").status, 16);
}

// Released numbers work as a stack above the high-water mark. After 3 and then 1 are released, the
// inserts get 1, 3 and then 4, the mark of 3 plus one. Q only looks: the insert after it still
// gets 1.
TEST_F(KitTest, NumbersRunInOrderAndDeletedOnesComeBack) {
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Do("I\\1\\K" + std::to_string(i) + "\\N").record, i);
  ASSERT_EQ(Do("D\\3\\Y\\1\\K3\\N").status, 0);
  ASSERT_EQ(Do("D\\1\\Y\\1\\K1\\N").status, 0);
  EXPECT_EQ(Do("Q\\1").record, 1);  // the last released comes first
  EXPECT_EQ(Do("I\\1\\K4\\N").record, 1);
  EXPECT_EQ(Do("I\\1\\K5\\N").record, 3);
  EXPECT_EQ(Do("I\\1\\K6\\N").record, 4);
}

TEST_F(KitTest, GenericSearchFindsFirstWithPrefixOrTheNextEntry) {
  // The keys go in out of key order, so record numbers and key order differ: ABC1 is the third
  // insert but sorts first.
  for (const char* k : {"ABD1", "ABC2", "ABC1", "XYZ"})
    ASSERT_EQ(Do(std::string("I\\1\\") + k + "\\N").status, 0);
  KitResult r = Do("G\\1\\1\\ABC");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.key, "ABC1");
  EXPECT_EQ(r.record, 3);
  // No key begins with ABE, so the status lies in 12 to 16, yet the entry and record of the next
  // higher key come back. Callers can go on from there.
  r = Do("G\\1\\1\\ABE");
  EXPECT_GE(r.status, 12);
  EXPECT_LE(r.status, 16);
  EXPECT_EQ(r.key, "XYZ");
  r = Do("G\\1\\1\\ZZZ");  // nothing further of key 1: an empty entry
  EXPECT_GE(r.status, 12);
  EXPECT_LE(r.status, 16);
  EXPECT_EQ(r.key, "");
  EXPECT_EQ(r.record, 0);
}

TEST_F(KitTest, ExactSearchFindsLowestRecordEvenWhenAnEqualEntryIsHigherUp) {
  // Enough equal keys for several levels: inner nodes hold equal entries
  // with larger record numbers than the ones in their left subtrees.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(Do("I\\1\\SAME\\N" + std::to_string(i % 7)).status, 0);
  ASSERT_TRUE(CheckIndex("G:CUST.IDX").ok);
  // All 400 entries share the key and differ only in record number, so the answer must be record
  // 1. A search that stopped at the first equal entry on its way down could return a larger
  // number.
  KitResult r = Do("S\\1\\1\\SAME");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.record, 1);
  // Record 1 was inserted with i = 0, so its second key is N0.
  ASSERT_EQ(Do("D\\1\\Y\\1\\SAME\\N0").status, 0);
  EXPECT_EQ(Do("S\\1\\1\\SAME").record, 2);
  // Stepping with A walks the equal keys in record order.
  int16_t rec = 2;
  // The walk starts at record 2, and 398 steps lead to record 400, the last one.
  for (int i = 0; i < 398; ++i) {
    // Key and record number together give the position. The key alone could not tell one of these
    // equal entries from another.
    KitResult n = Do("A\\1\\" + std::to_string(rec) + "\\1\\SAME");
    ASSERT_EQ(n.status, 0);
    ASSERT_EQ(n.record, rec + 1);
    rec = n.record;
  }
  EXPECT_NE(Do("A\\1\\400\\1\\SAME").status, 0);
}

// B, D and F become records 1, 2 and 3 with second keys NB, ND and NF. A step needs no existing
// entry to start from: from C it goes up to D or down to B. At either end of a key number the
// status is 13 and no key comes back.
TEST_F(KitTest, StepsAndFirstEntry) {
  for (const char* k : {"B", "D", "F"})
    ASSERT_EQ(Do(std::string("I\\1\\") + k + "\\N" + k).status, 0);
  KitResult r = Do("F\\2\\1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.key, "NB");
  r = Do("A\\1\\1\\1\\C");  // a position between entries
  EXPECT_EQ(r.key, "D");
  r = Do("E\\1\\1\\1\\C");
  EXPECT_EQ(r.key, "B");
  EXPECT_EQ(Do("E\\1\\1\\1\\B").status, 13);
  EXPECT_EQ(Do("A\\2\\3\\1\\NF").status, 13);
  EXPECT_EQ(Do("A\\2\\3\\1\\NF").key, "");
}

TEST_F(KitTest, ReplaceMovesOneKey) {
  ASSERT_EQ(Do("I\\1\\OLD\\NAME").record, 1);
  EXPECT_EQ(Do("R\\1\\1\\1\\OLD\\NEW").status, 0);
  EXPECT_NE(Do("S\\1\\1\\OLD").status, 0);
  EXPECT_EQ(Do("S\\1\\1\\NEW").record, 1);
  // OLD is no longer there, so a second replace answers 6 like a delete with a wrong key.
  EXPECT_EQ(Do("R\\1\\1\\1\\OLD\\X").status, 6);
  // A delete needs every key of the record to match, so this also shows that NAME and the record
  // number were left alone.
  EXPECT_EQ(Do("D\\1\\Y\\1\\NEW\\NAME").status, 0);
}

TEST_F(KitTest, LevelCountStopsAtSevenWithoutRefusingInserts) {
  // The level count never decreases, so a pair that shrank may say 7 levels
  // over a one-node tree; its root still splits.  Key length 120: H = 4.
  ASSERT_EQ(Do("C\\G:BIG.IDX\\120\\1\\A\\2").status, 0);
  // The slot is closed while the map file is edited, and the open below reads the changed byte.
  ASSERT_EQ(Do("K\\2").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("BIG.MAP"));
  // Byte 13 of the map is the level count, and byte 9 the number of the root node.
  map[13] = 7;
  WriteBytes(Path("BIG.MAP"), map);
  ASSERT_EQ(Do("O\\G:BIG.IDX\\2").status, 0);
  // A node holds 2 x H = 8 entries. Eight keys and the end marker make nine, so node 1 splits into
  // nodes 1 and 2 under a new root, node 3. The level count stays at 7 although the tree grew.
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(Do("I\\2\\K" + std::to_string(i)).status, 0);
  map = ReadBytes(Path("BIG.MAP"));
  EXPECT_EQ(map[13], 7);
  EXPECT_EQ(map[9], 3);  // a new root
  EXPECT_TRUE(CheckIndex("G:BIG.IDX").ok);
}

// A pair whose tree is 7 nodes deep with every node of its rightmost path
// full: path nodes 1..7, and thin filler nodes 8..13 as their other children.
void WriteSevenDeepPair(const std::string& dir) {
  // An entry is 127 bytes: one for the key number, 120 for the key, four for the record number and
  // two for the right child. Eight of them after the 5-byte node head take 1021 of the 1024 bytes.
  const int e = 127, kl = 120;
  std::vector<uint8_t> map(128, 0);
  map[0] = 121;
  // Six full path nodes of 8 entries, 7 real entries in the leaf and one in each of 6 fillers make
  // 48 + 7 + 6 = 61.
  map[1] = 61;  // high-water mark: one record a real entry
  map[9] = 1;
  map[11] = 4;
  map[12] = 1;
  map[13] = 7;
  map[14] = 'A';
  map[16] = 13;
  std::vector<uint8_t> idx(13 * 1024, 0);
  // Nodes are numbered from 1, which leaves 0 free to mean no child.
  auto node = [&](int n) { return &idx[(n - 1) * 1024]; };
  auto put16 = [](uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  // The count runs on across all nodes. It ends at 61, so filling the last of the four record
  // bytes is enough.
  int rec = 1;
  // An entry with another key number than 1 keeps its key and record bytes zero; the end marker
  // uses this with key number 2.
  auto entry = [&](uint8_t* b, int i, int keyno, char letter, int right) {
    uint8_t* en = b + 5 + (i - 1) * e;
    en[0] = static_cast<uint8_t>(keyno);
    if (keyno == 1) {
      en[1] = static_cast<uint8_t>(letter);
      en[2] = static_cast<uint8_t>('0' + i);
      en[1 + kl + 3] = static_cast<uint8_t>(rec++);
    }
    put16(en + e - 2, right);
  };
  // Entry 8 of each inner path node leads to the next path node. The letters rise from B in node 1
  // to H in node 7, so a key such as Z passes all entries on its way down to the leaf.
  for (int k = 1; k <= 7; ++k) {
    uint8_t* b = node(k);
    b[0] = 8;
    put16(b + 1, k);
    bool leaf = k == 7;
    int filler = leaf ? 0 : 7 + k;  // filler node at depth k + 1
    put16(b + 3, filler);
    for (int i = 1; i <= 8; ++i) {
      if (leaf && i == 8)
        entry(b, i, 2, 0, 0);  // the end marker
      else
        entry(b, i, 1, static_cast<char>('A' + k), i == 8 ? k + 1 : filler);
    }
  }
  // The fillers form a chain from 8 to 13, depths 2 to 7, so a descent through them also ends at
  // depth 7.
  for (int n = 8; n <= 13; ++n) {
    uint8_t* b = node(n);
    b[0] = 1;
    put16(b + 1, n);
    int below = n == 13 ? 0 : n + 1;
    put16(b + 3, below);
    entry(b, 1, 1, 'A', below);
  }
  WriteBytes(dir + "/DEEP.MAP", map);
  WriteBytes(dir + "/DEEP.IDX", idx);
}

TEST_F(KitTest, RootSplitOfASevenDeepTreeFailsAndChangesNothing) {
  WriteSevenDeepPair(dir_);
  ASSERT_EQ(Do("O\\G:DEEP.IDX\\3").status, 0);
  std::vector<uint8_t> idx = ReadBytes(Path("DEEP.IDX"));
  std::vector<uint8_t> map = ReadBytes(Path("DEEP.MAP"));
  // Z belongs in the full leaf, and with every node above it full the split would go up through
  // the root and need an eighth level. The kit has to refuse before it writes anything, which the
  // byte comparisons check.
  EXPECT_EQ(Do("I\\3\\Z").status, 9);
  EXPECT_EQ(ReadBytes(Path("DEEP.IDX")), idx);
  EXPECT_EQ(ReadBytes(Path("DEEP.MAP")), map);
  // Still the mark of 61 plus one: the failed insert used up no number.
  EXPECT_EQ(Do("Q\\3").record, 62);
  EXPECT_EQ(Do("S\\1\\3\\H7").status, 0);  // the leaf is still reached
}

TEST_F(KitTest, CloseAndReopenKeepsEverything) {
  ASSERT_EQ(Do("I\\1\\A\\B").status, 0);
  EXPECT_EQ(Do("K\\1").status, 0);
  EXPECT_EQ(Do("K\\1").status, 11);
  ASSERT_EQ(Do("O\\g:cust.idx\\5").status, 0);  // names match without regard to case
  EXPECT_EQ(Do("S\\2\\5\\B").record, 1);
}

TEST_F(KitTest, TypedOperationsAnswerRecordAndKeyBytes) {
  IdxResult r = kit_.Insert(1, {"5551234", "SMITH"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.record, 1u);
  r = kit_.Exact(1, 2, "SMITH");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.record, 1u);
  // The key comes back at its full length of 10, padded with zero bytes; text() drops the padding.
  EXPECT_EQ(r.bytes(), std::string_view("SMITH\0\0\0\0\0", 10));
  EXPECT_EQ(r.text(), "SMITH");
  EXPECT_EQ(kit_.Next(1, 2, r).status, kIdxNoFurther);
  EXPECT_EQ(kit_.Exact(1, 3, "SMITH").status, kIdxBadCommand);
  EXPECT_EQ(kit_.Exact(21, 1, "SMITH").status, kIdxBadCommand);
  EXPECT_EQ(kit_.Remove(1, 1, {"5551234", "JONES"}).status, kIdxKeyNotFound);
  EXPECT_EQ(kit_.Peek(1).record, 2u);
  ASSERT_TRUE(kit_.Create(2, "G:NUM.IDX", 0, 1, 'I').ok());
  // The order shows how integers compare. A signed order would start with -1, and comparing the
  // low byte first would put 513 (0x0201) ahead of 2.
  for (const char* k : {"513", "2", "-1"}) ASSERT_TRUE(kit_.Insert(2, {k}).ok());
  r = kit_.First(2, 1);
  EXPECT_EQ(r.integer(), 2);
  EXPECT_EQ(kit_.Next(2, 1, r).integer(), 513);
}

TEST_F(KitTest, RemoveEachTakesSeveralRecordsOutInOneCommandOrNoneOfThem) {
  // Enough records for a tree of several levels, so that the removals
  // rebalance nodes within the one command.
  ASSERT_TRUE(kit_.Create(2, "G:ITEM.IDX", 8, 1, 'A').ok());
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%04d", i);
    keys.push_back(key);
    ASSERT_EQ(kit_.Insert(2, {keys.back()}).record, static_cast<uint32_t>(i + 1));
  }
  // A key that is not there (or not of its record) leaves every entry.
  const std::vector<uint32_t> wrong_records = {5, 6, 7};
  const std::vector<std::string_view> wrong_keys = {keys[4], keys[5], keys[4]};
  EXPECT_EQ(kit_.RemoveEach(2, wrong_records, wrong_keys).status, kIdxKeyNotFound);
  EXPECT_TRUE(kit_.Exact(2, 1, keys[4]).ok());
  EXPECT_EQ(kit_.Peek(2).record, 301u);
  // Counts that differ, and an index of two keys, are refused.
  EXPECT_EQ(kit_.RemoveEach(2, wrong_records, {}).status, kIdxWrongKeyCount);
  ASSERT_TRUE(kit_.Insert(1, {"5551234", "SMITH"}).ok());
  const std::vector<uint32_t> one = {1};
  const std::vector<std::string_view> one_key = {"5551234"};
  EXPECT_EQ(kit_.RemoveEach(1, one, one_key).status, kIdxWrongKeyCount);
  // Records 10 to 209 out at once: their entries gone, their numbers back
  // for the next inserts (the last released first), the tree sound.
  std::vector<uint32_t> records;
  std::vector<std::string_view> views;
  for (uint32_t rec = 10; rec < 210; ++rec) {
    records.push_back(rec);
    views.push_back(keys[rec - 1]);
  }
  ASSERT_TRUE(kit_.RemoveEach(2, records, views).ok());
  int left = 0;
  kit_.ForEachWithPrefix(2, 1, "", [&](const IdxResult&) { return ++left, true; });
  EXPECT_EQ(left, 100);
  EXPECT_EQ(kit_.Exact(2, 1, keys[9]).status, kIdxNoMatch);
  EXPECT_TRUE(kit_.Exact(2, 1, keys[209]).ok());
  EXPECT_EQ(kit_.Insert(2, {"NEW1"}).record, 209u);
  EXPECT_EQ(kit_.Insert(2, {"NEW2"}).record, 208u);
  EXPECT_TRUE(CheckIndex("G:ITEM.IDX").ok);
}

TEST_F(KitTest, WalkOverAPrefixVisitsEachOfItsEntriesOnceInOrder) {
  // Enough entries for a tree of several levels, the prefix's entries among
  // others on both sides.
  for (int i = 0; i < 400; ++i) {
    char key[16];
    // Every third number gets AB, so i = 0, 3 to 399 gives 134 keys, with AA below them and AC
    // above.
    std::snprintf(key, sizeof key, "%s%03d", i % 3 == 0 ? "AB" : (i % 3 == 1 ? "AA" : "AC"), i);
    ASSERT_TRUE(kit_.Insert(1, {key, "N"}).ok());
  }
  std::vector<std::string> seen;
  EXPECT_EQ(kit_.ForEachWithPrefix(1, 1, "AB",
                                   [&](const IdxResult& e) {
                                     seen.push_back(e.text());
                                     return true;
                                   }),
            kIdxOk);
  ASSERT_EQ(seen.size(), 134u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.front(), "AB000");
  EXPECT_EQ(seen.back(), "AB399");
  // Re-keying each visited entry out of the prefix as the walk goes (as a
  // code change does) still meets every one of them.
  int moved = 0;
  // The entry the walk stands on disappears in each call. ZZ sorts above AB, so a moved entry is
  // not met again.
  kit_.ForEachWithPrefix(1, 1, "AB", [&](const IdxResult& e) {
    std::string key = e.text();
    EXPECT_TRUE(kit_.Replace(1, 1, e.record, key, "ZZ" + key.substr(2)).ok());
    ++moved;
    return true;
  });
  EXPECT_EQ(moved, 134);
  int left = 0;
  kit_.ForEachWithPrefix(1, 1, "AB", [&](const IdxResult&) { return ++left, true; });
  EXPECT_EQ(left, 0);
  // Stopping early, and a prefix nothing begins with.
  int visits = 0;
  // The callback returns false on its third call, which ends the walk although 134 entries begin
  // with ZZ.
  kit_.ForEachWithPrefix(1, 1, "ZZ", [&](const IdxResult&) { return ++visits < 3; });
  EXPECT_EQ(visits, 3);
  // A walk that meets no entry is still a success, unlike a search.
  EXPECT_EQ(kit_.ForEachWithPrefix(1, 1, "Q", [](const IdxResult&) { return true; }), kIdxOk);
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The fixture holds no kit, because the tests differ in lock mode and in the number of stations.
class LockModeTest : public StoreDir {};

TEST_F(LockModeTest, EveryModeKeepsTheTreeSound) {
  for (int mode = 0; mode <= 4; ++mode) {
    IndexKit kit;
    std::string name = "G:M" + std::to_string(mode) + ".IDX";
    ASSERT_EQ(Send(kit, "Y\\" + std::to_string(mode)).status, 0);
    ASSERT_EQ(Send(kit, "C\\" + name + "\\6\\1\\A\\1").status, 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Send(kit, "I\\1\\K" + std::to_string(i)).status, 0);
    // Key Ki has record i + 1. Removing the even ones leaves 150 entries, with K7 still at record
    // 8 and K8 gone.
    for (int i = 0; i < 300; i += 2)
      ASSERT_EQ(Send(kit, "D\\" + std::to_string(i + 1) + "\\Y\\1\\K" + std::to_string(i)).status,
                0);
    EXPECT_EQ(Send(kit, "S\\1\\1\\K7").record, 8) << mode;
    EXPECT_NE(Send(kit, "S\\1\\1\\K8").status, 0) << mode;
    IndexCheckResult c = CheckIndex(name);
    EXPECT_TRUE(c.ok) << mode << ": " << c.fault;
    EXPECT_EQ(c.entries, 150u);
  }
}

TEST_F(LockModeTest, TwoStationsSeeEachOthersChangesAtOnce) {
  // A lock table of its own makes b act as a second station. It is declared before b and so is
  // destroyed after it.
  OfdLockTable other_station;
  IndexKit a;
  IndexKit b(other_station);
  ASSERT_EQ(Send(a, "C\\G:S.IDX\\6\\1\\A\\1").status, 0);
  ASSERT_EQ(Send(b, "O\\G:S.IDX\\2").status, 0);
  // Even rounds insert through b and search through a, odd rounds the other way. The numbers run
  // on as i + 1 only if both stations work from the same map.
  for (int i = 0; i < 200; ++i) {
    std::string k = "K" + std::to_string(i);
    KitResult r = Send(i % 2 ? a : b, i % 2 ? "I\\1\\" + k : "I\\2\\" + k);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.record, i + 1);
    ASSERT_EQ(Send(i % 2 ? b : a, i % 2 ? "S\\1\\2\\" + k : "S\\1\\1\\" + k).record, i + 1);
  }
  ASSERT_EQ(Send(b, "D\\5\\Y\\2\\K4").status, 0);
  EXPECT_NE(Send(a, "S\\1\\1\\K4").status, 0);
  // Number 5 was released by b and is reused by a, so released numbers are shared too.
  EXPECT_EQ(Send(a, "I\\1\\NEW").record, 5);
  EXPECT_TRUE(CheckIndex("G:S.IDX").ok);
}

TEST_F(LockModeTest, ReCreatedPairIsSeenEmptyByAStationThatHasItOpen) {
  OfdLockTable other_station;
  IndexKit a;
  IndexKit b(other_station);
  ASSERT_EQ(Send(a, "C\\G:R.IDX\\6\\1\\A\\1").status, 0);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Send(a, "I\\1\\K" + std::to_string(i)).status, 0);
  ASSERT_EQ(Send(b, "O\\G:R.IDX\\1").status, 0);
  // This search makes b read the old tree just before a replaces it, so nothing b may have kept
  // can answer the later search for K499.
  ASSERT_EQ(Send(b, "S\\1\\1\\K499").record, 500);
  ASSERT_EQ(Send(a, "C\\G:R.IDX\\6\\1\\A\\1").status, 0);
  // An empty pair is one node of 1024 bytes and a map of 128.
  EXPECT_EQ(ReadBytes(Path("R.IDX")).size(), 1024u);
  EXPECT_EQ(ReadBytes(Path("R.MAP")).size(), 128u);
  EXPECT_EQ(Send(b, "S\\1\\1\\K499").status, 16);
  EXPECT_EQ(Send(b, "I\\1\\NEW").record, 1);
  EXPECT_EQ(Send(a, "F\\1\\1").key, "NEW");
  EXPECT_TRUE(CheckIndex("G:R.IDX").ok);
}

TEST_F(LockModeTest, ModeThreeDoesNotWaitForABusyLock) {
  IndexKit kit;
  ASSERT_EQ(Send(kit, "C\\G:B.IDX\\6\\1\\A\\1").status, 0);
  ASSERT_EQ(Send(kit, "Y\\3").status, 0);
  OfdLockTable other_station;
  FileIdentity id;
  ASSERT_TRUE(other_station.Pin(Path("B.MAP"), &id).ok());
  ASSERT_TRUE(
      other_station.Lock(id, kCommandLockOffset, LockKind::kExclusive, LockWait::kNoWait).ok());
  std::vector<uint8_t> map = ReadBytes(Path("B.MAP"));
  EXPECT_EQ(Send(kit, "I\\1\\X").status, 145);
  EXPECT_EQ(ReadBytes(Path("B.MAP")), map);
  other_station.Unlock(id, kCommandLockOffset);
  EXPECT_EQ(Send(kit, "I\\1\\X").status, 0);
  other_station.Unpin(id);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Commands in one step of the station journal that holds its writes (with
// QZ_SYNC=1) see their own changes, and leave the pair byte for byte as
// the same commands leave it with every write made at once.
class HeldStepTest : public StoreDir {};

TEST_F(HeldStepTest, CommandsInAStepHoldingItsWritesLeaveThePairAsWrittenAtOnce) {
  std::vector<uint8_t> idx[2], map[2];
  for (int held = 0; held < 2; ++held) {
    SCOPED_TRACE(held ? "held" : "written at once");
    SetSyncWanted(held == 1);
    const std::string name = held ? "G:HELD.IDX" : "G:ONCE.IDX";
    {
      IndexKit kit;
      ASSERT_EQ(Send(kit, "Y\\2").status, 0);
      ASSERT_TRUE(kit.Create(3, name, 8, 1, 'A').ok());
      std::vector<std::string> keys;
      for (int i = 0; i < 400; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "K%04d", (i * 7919) % 1000);
        keys.push_back(key);
        ASSERT_TRUE(kit.Insert(3, {keys.back()}).ok());
      }
      Journal& j = StationJournal();
      ASSERT_TRUE(j.Begin().ok());
      EXPECT_EQ(j.HoldWrites(), held == 1);
      for (uint32_t rec = 1; rec <= 150; rec += 3) {
        ASSERT_EQ(kit.Remove(3, rec, {keys[rec - 1]}).status, kIdxOk) << rec;
        EXPECT_EQ(kit.Exact(3, 1, keys[rec - 1]).status, kIdxNoMatch);
      }
      std::vector<uint32_t> records;
      std::vector<std::string_view> views;
      for (uint32_t rec = 200; rec < 260; ++rec) {
        records.push_back(rec);
        views.push_back(keys[rec - 1]);
      }
      ASSERT_TRUE(kit.RemoveEach(3, records, views).ok());
      // Inserts take the released numbers back, the last released first.
      EXPECT_EQ(kit.Insert(3, {"NEW1"}).record, 259u);
      EXPECT_EQ(kit.Insert(3, {"NEW2"}).record, 258u);
      EXPECT_TRUE(kit.Exact(3, 1, keys[150]).ok());
      int left = 0;
      kit.ForEachWithPrefix(3, 1, "", [&](const IdxResult&) { return ++left, true; });
      EXPECT_EQ(left, 400 - 50 - 60 + 2);
      ASSERT_TRUE(j.Commit().ok());
      EXPECT_TRUE(kit.Exact(3, 1, "NEW1").ok());
      kit.CloseAll();
    }
    EXPECT_TRUE(CheckIndex(name).ok);
    idx[held] = ReadBytes(Path(held ? "HELD.IDX" : "ONCE.IDX"));
    map[held] = ReadBytes(Path(held ? "HELD.MAP" : "ONCE.MAP"));
  }
  SetSyncWanted(false);
  EXPECT_TRUE(idx[0] == idx[1]);
  EXPECT_TRUE(map[0] == map[1]);
}

}  // namespace
}  // namespace qz
