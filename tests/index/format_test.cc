// The index files byte for byte: creation, the released stack, the first
// root split, big-endian record numbers and integer keys.
#include <cstdio>

#include "data/index_check.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class FormatTest : public StoreDir {};

TEST_F(FormatTest, FreshIndexIsOneHeaderAndOneNode) {
  IndexKit kit;
  ASSERT_EQ(Send(kit, "C\\G:CUST.IDX\\10\\2\\A\\1").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("CUST.MAP"));
  // Starting from zeros makes the comparison cover all 128 bytes, not just the fields set below.
  std::vector<uint8_t> want(128, 0);
  // The key length 10 plus one byte for the key number that precedes each key.
  want[0] = 11;
  want[9] = 1;
  // Agrees with half of what fits in a node: (1024 - 5) / 17 gives 59 entries, halved to 29.
  want[11] = 29;
  want[12] = 2;
  want[13] = 1;
  want[14] = 'A';
  want[16] = 1;
  EXPECT_EQ(map, want);
  std::vector<uint8_t> idx = ReadBytes(Path("CUST.IDX"));
  std::vector<uint8_t> node(1024, 0);
  node[0] = 1;
  node[1] = 1;
  // Entries sort by key number first, so 3 stays behind all entries of keys 1 and 2, and even an
  // empty index holds one entry.
  node[5] = 3;  // end marker: key number N + 1, key and record zero
  EXPECT_EQ(idx, node);
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok);
}

TEST_F(FormatTest, ReleasedStackGrowsAndIsCut) {
  IndexKit kit;
  ASSERT_EQ(Send(kit, "C\\G:CUST.IDX\\10\\2\\A\\1").status, 0);
  for (int i = 1; i <= 3; ++i) {
    KitResult r = Send(kit, "I\\1\\CODE" + std::to_string(i) + "\\NAME" + std::to_string(i));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.record, i);
  }
  ASSERT_EQ(Send(kit, "D\\2\\Y\\1\\CODE2\\NAME2").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("CUST.MAP"));
  // The 128-byte header plus one four-byte released number.
  ASSERT_EQ(map.size(), 132u);
  EXPECT_EQ(std::vector<uint8_t>(map.begin() + 128, map.end()), (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(map[5], 1);  // released count
  EXPECT_EQ(map[1], 3);  // high-water mark
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok);
  KitResult r = Send(kit, "I\\1\\CODE9\\NAME9");
  // The released number is used before a new one, and the file is cut back to its header. With the
  // stack empty, the next insert takes the high-water mark 3 plus 1.
  EXPECT_EQ(r.record, 2);
  EXPECT_EQ(ReadBytes(Path("CUST.MAP")).size(), 128u);
  EXPECT_EQ(Send(kit, "I\\1\\CODE8\\NAME8").record, 4);
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok);
}

TEST_F(FormatTest, FiftyEighthEntrySplitsTheRoot) {
  IndexKit kit;
  ASSERT_EQ(Send(kit, "C\\G:CUST.IDX\\10\\2\\A\\1").status, 0);
  char code[16], name[16];
  for (int i = 1; i <= 28; ++i) {
    // Zero padding makes text order follow record order, which fixes the entry that moves up.
    std::snprintf(code, sizeof code, "C%04d", i);
    std::snprintf(name, sizeof name, "N%04d", i);
    ASSERT_EQ(Send(kit, std::string("I\\1\\") + code + "\\" + name).status, 0);
  }
  // 28 records give 56 entries, 57 with the end marker, and still fit in one node. Record 29
  // brings the total to 59, which splits into 29, 1 and 29.
  EXPECT_EQ(ReadBytes(Path("CUST.IDX")).size(), 1024u);
  ASSERT_EQ(Send(kit, "I\\1\\C0029\\N0029").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("CUST.MAP"));
  // The old root stays node 1, its new right neighbour becomes node 2 and the new root node 3.
  EXPECT_EQ(map[9], 3);   // root
  EXPECT_EQ(map[16], 3);  // node count
  EXPECT_EQ(map[13], 2);  // levels
  std::vector<uint8_t> idx = ReadBytes(Path("CUST.IDX"));
  ASSERT_EQ(idx.size(), 3u * 1024);
  EXPECT_EQ(idx[0], 29);
  EXPECT_EQ(idx[1024], 29);
  EXPECT_EQ(idx[2048], 1);
  EXPECT_EQ(idx[2048 + 3], 1);  // leftmost child: the old root
  const int e = 17;
  // The moved-up entry is the 30th of the 59: key 2 of record 1.
  EXPECT_EQ(idx[2048 + 5], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&idx[2048 + 6]), 5), "N0001");
  EXPECT_EQ(idx[2048 + 5 + e - 2], 2);  // its right child: the new node
  // Node 1 ends with key 1 of record 29, node 2 with the end marker.
  EXPECT_EQ(idx[5 + 28 * e], 1);
  EXPECT_EQ(idx[1024 + 5 + 28 * e], 3);
  EXPECT_TRUE(CheckIndex("G:CUST.IDX").ok) << CheckIndex("G:CUST.IDX").fault;
}

TEST_F(FormatTest, RecordNumbersAreBigEndianInEntriesAndLittleOnTheStack) {
  IndexKit kit;
  ASSERT_EQ(Send(kit, "C\\G:T.IDX\\4\\1\\A\\1").status, 0);
  char key[8];
  for (int i = 1; i <= 300; ++i) {
    std::snprintf(key, sizeof key, "%04d", i);
    ASSERT_EQ(Send(kit, std::string("I\\1\\") + key).status, 0);
  }
  std::vector<uint8_t> idx = ReadBytes(Path("T.IDX"));
  // Key number, four key bytes, record 300 as 0, 0, 1, 44, then a zero child, as in a leaf. 300
  // needs two unequal bytes, so the byte order shows.
  const std::vector<uint8_t> entry = {1, '0', '3', '0', '0', 0, 0, 1, 44, 0, 0};
  bool seen = false;
  // The entry's node and place depend on earlier splits, so every offset is tried.
  for (size_t at = 0; at + entry.size() <= idx.size(); ++at)
    if (std::equal(entry.begin(), entry.end(), idx.begin() + static_cast<long>(at))) seen = true;
  EXPECT_TRUE(seen);
  ASSERT_EQ(Send(kit, "D\\300\\Y\\1\\0300").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("T.MAP"));
  ASSERT_EQ(map.size(), 132u);
  EXPECT_EQ(std::vector<uint8_t>(map.begin() + 128, map.end()),
            (std::vector<uint8_t>{44, 1, 0, 0}));
  EXPECT_TRUE(CheckIndex("G:T.IDX").ok) << CheckIndex("G:T.IDX").fault;
}

TEST_F(FormatTest, IntegerKeysAreTwoBytesHighFirst) {
  IndexKit kit;
  // The length 99 has no effect on integer keys: the header below holds 3, two key bytes plus the
  // key number.
  ASSERT_EQ(Send(kit, "C\\G:N.IDX\\99\\1\\I\\1").status, 0);
  std::vector<uint8_t> map = ReadBytes(Path("N.MAP"));
  EXPECT_EQ(map[0], 3);
  // Entries are 9 bytes here: (1024 - 5) / 9 gives 113, halved to 56.
  EXPECT_EQ(map[11], 56);
  ASSERT_EQ(Send(kit, "I\\1\\513").status, 0);
  std::vector<uint8_t> idx = ReadBytes(Path("N.IDX"));
  // 513 is 2 * 256 + 1, stored as 2, 1. Record 1 and a zero child follow, so the entry fills bytes
  // 5 to 13.
  EXPECT_EQ(std::vector<uint8_t>(idx.begin() + 5, idx.begin() + 14),
            (std::vector<uint8_t>{1, 2, 1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(idx[14], 2);  // the end marker follows
  // The leading space does not prevent the match, so the search text is taken as a number and not
  // compared as characters.
  KitResult r = Send(kit, "S\\1\\1\\ 513");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.record, 1);
}

}  // namespace
}  // namespace qz
