// An index create is a step of the station journal that play-back completes
// rather than undoes: a create killed after its journal is written is
// finished by the next program, and the old index journal file NAME.JNL is
// left without a mark (it carries only the readers' change counter).  A
// create mark an older program left in NAME.JNL is still completed, or
// refused with a message.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "data/byte_order.h"
#include "data/index_kit.h"
#include "data/journal.h"
#include "platform/ofd_lock.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class IndexCreateTest : public StoreDir {
 protected:
  void MakeFullPair() {
    IndexKit kit;
    ASSERT_EQ(Send(kit, "C\\G:C.IDX\\10\\2\\A\\1").status, 0);
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(Send(kit, "I\\1\\K" + std::to_string(i) + "\\N" + std::to_string(i)).status, 0);
  }
  // The pair as the next program finds it: sizes, and whether it is empty.
  void ExpectEmptyPair() {
    IndexKit kit;
    ASSERT_EQ(Send(kit, "O\\G:C.IDX\\1").status, 0);
    EXPECT_EQ(Send(kit, "F\\1\\1").status, kIdxNoLiveRecord);
    EXPECT_EQ(std::filesystem::file_size(Path("C.IDX")), 1024u);
    EXPECT_EQ(std::filesystem::file_size(Path("C.MAP")), 128u);
  }
  std::vector<JournalEntryInfo> PendingEntries() {
    std::vector<JournalEntryInfo> all;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("QZSTEP.", 0) != 0 || name == "QZSTEP.REG") continue;
      JournalInspection seen = InspectJournal(name, TempDir::Read(e.path().string()));
      EXPECT_TRUE(seen.ok()) << seen.status.message();
      if (seen.pending) all.insert(all.end(), seen.entries.begin(), seen.entries.end());
    }
    return all;
  }
};

TEST_F(IndexCreateTest, KilledCreateIsCompletedFromTheStationJournal) {
  MakeFullPair();
  pid_t pid = fork();
  if (pid == 0) {
    IndexWriteOptions o;
    o.at_point = [](IndexWritePoint p) {
      if (p == IndexWritePoint::kJournalWritten) raise(SIGKILL);
    };
    IndexKit kit(OfdLockTable::ForProcess(), o);
    Send(kit, "C\\G:C.IDX\\10\\2\\A\\1");
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The create is named in the station journal, not marked in C.JNL.
  const std::vector<JournalEntryInfo> entries = PendingEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, JournalEntryInfo::kComplete);
  EXPECT_EQ(entries[0].name, "G:C.IDX");
  const std::string jnl = TempDir::Read(Path("C.JNL"));
  ASSERT_GE(jnl.size(), 248u);
  EXPECT_TRUE(std::all_of(jnl.begin() + 64, jnl.begin() + 248, [](char c) { return c == 0; }));
  ExpectEmptyPair();
  EXPECT_TRUE(PendingEntries().empty());
}

// C.JNL as an older program left it in the middle of a create.
void PlantOldCreateMark(const std::string& jnl, const std::string& idx, const std::string& map,
                        uint8_t kind) {
  std::string j = TempDir::Read(jnl);
  j.resize(std::max<size_t>(j.size(), 8192), '\0');
  auto* h = reinterpret_cast<uint8_t*>(j.data());
  std::memcpy(h + 64, "QZJOURN1", 8);
  h[72] = kind;
  h[73] = 'A';
  StoreLe16(h + 74, 10);
  StoreLe16(h + 76, 2);
  struct stat st;
  ASSERT_EQ(stat(idx.c_str(), &st), 0);
  StoreLe64(h + 96, st.st_ino);
  ASSERT_EQ(stat(map.c_str(), &st), 0);
  StoreLe64(h + 104, st.st_ino);
  TempDir::Write(jnl, j);
}

TEST_F(IndexCreateTest, AnOldCreateMarkIsCompletedOrRefusedWithAMessage) {
  struct Case {
    const char* what;
    uint8_t kind;
    bool completed;
  } cases[] = {{"a create mark", 2, true}, {"a mark of an unknown kind", 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFullPair();
    PlantOldCreateMark(Path("C.JNL"), Path("C.IDX"), Path("C.MAP"), c.kind);
    if (c.completed) {
      ExpectEmptyPair();
      continue;
    }
    const std::string idx = TempDir::Read(Path("C.IDX"));
    IndexKit kit;
    KitResult r = Send(kit, "O\\G:C.IDX\\1");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(TempDir::Read(Path("C.IDX")), idx);
  }
}

}  // namespace
}  // namespace qz
