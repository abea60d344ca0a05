// The customer master recovery: the packed file, the new index, the reject
// file, the rules of the file, real damage, sole use, and the index being
// the one the inserts one by one give.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <random>

#include "data/index_kit.h"
#include "data/locking.h"
#include "platform/ofd_lock.h"
#include "recovery/keep_aside.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

TEST_F(RecoveryTest, TenRecordsWithTwoDamagedAndOneDeleted) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  Damage(kRowCustomer, 7, 12, '\x7f');
  const std::string before = Bytes(kRowCustomer);
  FileFix& fix = NewProgram("N{ESC}");
  fix.RecoverCustomers();

  EXPECT_TRUE(fix.outcome().finished);
  EXPECT_EQ(fix.outcome().bad, 2);
  EXPECT_EQ(fix.outcome().dropped, 3);
  EXPECT_EQ(fix.outcome().rejected, 2);
  EXPECT_EQ(fix.outcome().message, " * 7 Records Kept, 3 Dropped - Kept In F:QzC1.REJ * ");
  const std::vector<std::string> kept = {"ADAMS", "BAKER", "DAVIS", "FOSTER",
                                         "HAYES", "IRWIN", "JONES"};
  for (int r = 1; r <= 10; ++r) {
    auto c = ReadCustomer(r);
    if (r <= 7) {
      EXPECT_EQ(c->lastName, kept[static_cast<size_t>(r - 1)]) << r;
      EXPECT_EQ(c->status, "O") << r;
    } else {
      EXPECT_EQ(c->status, "D") << r;
    }
  }
  EXPECT_EQ(Bytes(kRowCustomer).size(), before.size());
  IndexCheckResult check = Check(kRowCustomer);
  ASSERT_TRUE(check.ok) << check.fault;
  EXPECT_EQ(check.entries, 14u);
  EXPECT_EQ(check.live_records, 7u);
  std::map<uint32_t, std::vector<std::string>> keys;
  for (const IndexEntryText& e : Entries(kRowCustomer)) keys[e.record].push_back(e.key);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[3], (std::vector<std::string>{"5551004", "DAVIS  PAT"}));

  // The two damaged records, byte for byte with their old numbers.
  const std::string rejects = Slurp("QzC1.REJ");
  ASSERT_EQ(rejects.size(), 2u * (248 + 8));
  EXPECT_EQ(rejects.substr(0, 6), "    3 ");
  EXPECT_EQ(rejects.substr(6, 248), before.substr(2 * 248, 248));
  EXPECT_EQ(rejects.substr(254, 2), "\r\n");
  EXPECT_EQ(rejects.substr(256, 6), "    7 ");
  EXPECT_EQ(rejects.substr(262, 248), before.substr(6 * 248, 248));
  for (const char* left : {"QzC1.RKJ", "QzC1.RK0", "QzC1.RK1", "QzC1.RK2"})
    EXPECT_FALSE(fs::exists(left)) << left;
  // The progress line of the last record.
  EXPECT_NE(ScreenRowText(p_->ui, 13).find("     Complete:  100% "), std::string::npos)
      << ScreenText(p_->ui);
}

TEST_F(RecoveryTest, CustomerRules) {
  WriteCustomers({{"ABC", "SMITH", "JOHN"},         // letters for a code
                  {"5552222", "9LIVES", "CAT"},     // last name begins with a digit
                  {"5553333 X", "JONES", "AMY"}});  // a phone code with a suffix
  FileFix& fix = NewProgram("Y{ESC}");
  fix.RecoverCustomers();
  EXPECT_EQ(fix.outcome().rejected, 1);
  auto first = ReadCustomer(1);
  // A code that is not a phone number gives way to the name key: seven places of the last name and
  // three of the first. The same text then stands under both keys, as the entries below show.
  EXPECT_EQ(first->code, "SMITH  JOH");
  auto second = ReadCustomer(2);
  EXPECT_EQ(second->lastName, "JONES");
  EXPECT_EQ(second->code, "5553333 X");
  // JONES moved up into the place of the rejected record 2, so place 3 is left over and marked D.
  EXPECT_EQ(ReadCustomer(3)->status, "D");
  std::vector<IndexEntryText> want = {
      {1, "5553333 X", 2}, {1, "SMITH  JOH", 1}, {2, "JONES  AMY", 2}, {2, "SMITH  JOH", 1}};
  EXPECT_EQ(Entries(kRowCustomer), want);
}

TEST_F(RecoveryTest, RejectsAreAppendedAcrossRuns) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 2, 30, '\x02');
  NewProgram("N{ESC}").RecoverCustomers();
  EXPECT_EQ(Slurp("QzC1.REJ").size(), 256u);
  // The first run has already packed the file, so this damages record 1 of the new numbering. The
  // second entry carries that number and follows the first entry's 256 bytes.
  Damage(kRowCustomer, 1, 30, '\x02');
  NewProgram("N{ESC}").RecoverCustomers();
  EXPECT_EQ(Slurp("QzC1.REJ").size(), 512u);
  EXPECT_EQ(Slurp("QzC1.REJ").substr(256, 6), "    1 ");
}

// The index a rebuild leaves is the one the same inserts, sent one by one
// as index commands, give: header, nodes and released stack byte for byte.
TEST_F(RecoveryTest, RebuiltIndexIsTheInsertSequencesByteForByte) {
  // The fixed seed gives the same 3000 people on every run, so a difference between the two
  // indexes can be repeated.
  std::mt19937 rng(7);
  std::vector<Person> people;
  for (int i = 0; i < 3000; ++i) {
    std::string last;
    for (int k = 0; k < 6; ++k) last.push_back(static_cast<char>('A' + rng() % 26));
    people.push_back({"555" + std::to_string(1000000 + rng() % 9000000), last, "X"});
  }
  WriteCustomers(people);
  NewProgram("Y").RecoverCustomers();
  ASSERT_TRUE(fix_->outcome().finished);
  // Gathers the keys by record number. The map then yields the records in ascending order, and as
  // the entries come sorted by key number, k[0] is the code key and k[1] the name key.
  std::map<uint32_t, std::vector<std::string>> keys;
  for (const IndexEntryText& e : Entries(kRowCustomer)) keys[e.record].push_back(e.key);
  ASSERT_EQ(keys.size(), 3000u);

  IndexKit kit;
  int16_t st = 0, rec = 0, off = 0;
  kit.Command("C\\F:SEQ.IDX\\10\\2\\A\\3", st, rec, off);
  ASSERT_EQ(st, 0);
  for (auto& [record, k] : keys) {
    kit.Command("I\\3\\" + k[0] + "\\" + k[1], st, rec, off);
    ASSERT_EQ(st, 0);
    // The index hands out the record number on each insert. It must match the number the recovery
    // gave, or the two indexes would not describe the same records.
    ASSERT_EQ(static_cast<uint32_t>(rec), record);
  }
  // The files are compared only after this last command on index 3.
  kit.Command("K\\3", st, rec, off);
  EXPECT_TRUE(Slurp("SEQ.IDX") == Slurp("QzC1.IDX"));
  EXPECT_TRUE(Slurp("SEQ.MAP") == Slurp("QzC1.MAP"));
}

// A recovery that was cut off after keeping its files aside is undone by
// the next run of that recovery, which then ends as one run would have.
TEST_F(RecoveryTest, ACutOffRecoveryIsUndoneByTheNextRun) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  const std::string start = dir_ + "_start";
  fs::copy(dir_, start);
  NewProgram("N{ESC}").RecoverCustomers();
  // (The index's own journal carries the pair's change counter, which the
  // play-back moves on, so that readers see the pair changed.)
  std::map<std::string, std::string> once;
  for (const char* f : {"QzC1.Dat", "QzC1.IDX", "QzC1.MAP", "QzC1.REJ"}) once[f] = Slurp(f);
  for (const char* f : {"QzC1.Dat", "QzC1.IDX", "QzC1.MAP", "QzC1.JNL"}) {
    fs::remove(f);
    if (fs::exists(start + "/" + f)) fs::copy_file(start + "/" + f, f);
  }
  fs::remove("QzC1.REJ");
  // Cut off half-way: the old state kept, then the files half rewritten,
  // and the recovering program gone.
  pid_t pid = fork();
  if (pid == 0) {
    KeepAside cut("F:QzC1.Dat");
    const bool kept_aside =
        cut.Keep({"F:QzC1.Dat", "F:QzC1.IDX", "F:QzC1.MAP", "F:QzC1.JNL"}, {"F:QzC1.REJ"}).ok();
    Spill("QzC1.Dat", Slurp("QzC1.Dat").substr(0, 700) + std::string(100, 'x'));
    Spill("QzC1.IDX", "torn");
    const bool appended = cut.Append("F:QzC1.REJ", "half an entry").ok();
    _exit(kept_aside && appended ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  KeepAside kept("F:QzC1.Dat");
  EXPECT_TRUE(kept.Pending());
  // Until the recovery has run again no other program works on the half
  // rebuilt file (an add would land on a live record, and then be undone).
  Program station;
  Status open = station.files.OpenRecordFile(5, "F:QzC1.Dat", 248);
  EXPECT_EQ(open.code(), Status::kBusy) << open.message();
  EXPECT_EQ(open.message(), "Recovery Of F:QzC1.Dat Not Finished - Run File Recovery");
  NewProgram("N{ESC}").RecoverCustomers();
  for (const auto& [name, bytes] : once) EXPECT_TRUE(Slurp(name) == bytes) << name;
  EXPECT_FALSE(kept.Pending());
  EXPECT_TRUE(station.files.OpenRecordFile(5, "F:QzC1.Dat", 248).ok());
  station.files.CloseFile(5);
  fs::remove_all(start);
}

// Markers a recovery may find: one cut short as it was made (empty), one of
// the older form with copies beside the files, which are put back, and one
// of no known form, which is refused and leaves everything as it is.
TEST_F(RecoveryTest, MarkersOfEarlierRecoveriesAreFinishedOrRefused) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  const std::string start = dir_ + "_start";
  fs::copy(dir_, start);
  NewProgram("N{ESC}").RecoverCustomers();
  std::map<std::string, std::string> once;
  for (const char* f : {"QzC1.Dat", "QzC1.IDX", "QzC1.MAP", "QzC1.REJ"}) once[f] = Slurp(f);
  const std::string data = Slurp(start + "/QzC1.Dat");
  struct Case {
    const char* name;
    std::string marker;
    bool finishes;
  } cases[] = {
      {"cut short", "", true},
      {"older form",
       "keep-aside 1\nfile\t1\t" + std::to_string(data.size()) + "\tF:QzC1.Dat\tF:QzC1.RK0\n",
       true},
      {"unknown", "hello\n", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::copy(start, dir_);
    fs::current_path(dir_);
    Spill("QzC1.RKJ", c.marker);
    Spill("QzC1.RK0", data);
    Spill("QzC1.Dat", data.substr(0, 500));  // half rewritten
    if (c.marker.empty()) Spill("QzC1.Dat", data);
    FileFix& fix = NewProgram("N{ESC}");
    fix.RecoverCustomers();
    EXPECT_EQ(fix.outcome().finished, c.finishes) << c.name << ": " << fix.outcome().message;
    if (c.finishes) {
      for (const auto& [name, bytes] : once) EXPECT_TRUE(Slurp(name) == bytes) << c.name << name;
      EXPECT_FALSE(fs::exists("QzC1.RKJ")) << c.name;
      if (!c.marker.empty()) {
        EXPECT_FALSE(fs::exists("QzC1.RK0")) << c.name;
      }
    } else {
      EXPECT_EQ(fix.outcome().message,
                " * F:QzC1.RKJ: not a recovery's marker; the files it names are left as they "
                "are * ");
      EXPECT_EQ(Slurp("QzC1.Dat"), data.substr(0, 500));
      EXPECT_TRUE(fs::exists("QzC1.RKJ"));
    }
  }
  fs::remove_all(start);
}

// Keeping the files aside killed in the middle of a copy (here by the file
// size limit's signal) leaves the store as it was once the next start has
// played the station journal back, with nothing beside it (the stations'
// journals and their progress records, standing files of the store,
// aside).
TEST_F(RecoveryTest, KeepingAsideKilledMidwayLeavesNothingBeside) {
  WriteCustomers(TenPeople());
  auto files = [this] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename();
      if (name.rfind("QZSTEP.", 0) != 0 && !name.ends_with(".QZP")) out[name] = Slurp(e.path());
    }
    return out;
  };
  const auto before = files();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit core = {0, 0}, size = {1000, 1000};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    (void)KeepAside("F:QzC1.Dat").Keep({"F:QzC1.Dat", "F:QzC1.IDX", "F:QzC1.MAP"}, {"F:QzC1.REJ"});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  NewProgram("").RestoreInterrupted();
  const auto after = files();
  for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << "left: " << name;
  EXPECT_TRUE(after == before);
}

// The ways in which the index files are spoiled. The data file gets the same sort of damage in
// each case, so the outcome must not depend on what is left of the index.
enum class IndexDamage { kTruncated, kRandomBytes, kMapMissing, kTornNode };

class RealDamageTest : public RecoveryTest, public ::testing::WithParamInterface<IndexDamage> {};

TEST_P(RealDamageTest, GoodRecordsAreFoundUnderBothKeysAfterwards) {
  std::vector<Person> people;
  for (int i = 0; i < 300; ++i) {
    std::string last = "NAME";
    for (int v = i, k = 0; k < 3; ++k, v /= 26) last.push_back(static_cast<char>('A' + v % 26));
    people.push_back({"555" + std::to_string(2000000 + i * 17), last, "Q"});
  }
  WriteCustomers(people);
  // Garbage records in the middle and at the end of the file.
  std::mt19937 rng(static_cast<unsigned>(GetParam()) + 11);
  std::string data = Bytes(kRowCustomer);
  for (int r : {41, 300}) {
    for (int i = 0; i < 248; ++i)
      data[static_cast<size_t>((r - 1) * 248 + i)] = static_cast<char>(rng());
  }
  // And the torn tail of a write cut off at the end of the file.
  Spill("QzC1.Dat", data + std::string(100, 'T'));
  std::string idx(4096, '\0');
  for (char& c : idx) c = static_cast<char>(rng());
  switch (GetParam()) {
    case IndexDamage::kTruncated:
      Spill("QzC1.IDX", Slurp("QzC1.IDX").substr(0, 100));
      break;
    case IndexDamage::kRandomBytes:
      Spill("QzC1.IDX", idx);
      Spill("QzC1.MAP", idx.substr(0, 128));
      break;
    case IndexDamage::kMapMissing:
      fs::remove("QzC1.MAP");
      break;
    case IndexDamage::kTornNode:
      Spill("QzC1.IDX", Slurp("QzC1.IDX") + idx.substr(0, 1000));
      break;
  }
  NewProgram("N{ESC}").RecoverCustomers();
  ASSERT_TRUE(fix_->outcome().finished) << fix_->outcome().message;
  IndexCheckResult check = Check(kRowCustomer);
  ASSERT_TRUE(check.ok) << check.fault;
  EXPECT_EQ(check.live_records, 298u);
  std::map<std::string, uint32_t> by_key;
  for (const IndexEntryText& e : Entries(kRowCustomer))
    by_key[std::to_string(e.keyno) + e.key] = e.record;
  for (int i = 0; i < 300; ++i) {
    if (i == 40 || i == 299) continue;
    const Person& w = people[static_cast<size_t>(i)];
    uint32_t r1 = by_key["1" + w.code];
    std::string name_key = (w.last + "       ").substr(0, 7) + "Q  ";
    ASSERT_NE(r1, 0u) << w.code;
    EXPECT_EQ(by_key["2" + name_key], r1) << name_key;
    EXPECT_EQ(ReadCustomer(static_cast<int>(r1))->lastName, w.last);
  }
  EXPECT_EQ(Bytes(kRowCustomer).size(), 300u * 248);
  const std::string rejects = Slurp("QzC1.REJ");
  // The torn tail as its own bytes.
  ASSERT_EQ(rejects.size(), 2u * 256 + 6 + 100 + 2);
  EXPECT_EQ(rejects.substr(6, 248), data.substr(40 * 248, 248));
  EXPECT_EQ(rejects.substr(256, 6), "  300 ");
  EXPECT_EQ(rejects.substr(512), "  301 " + std::string(100, 'T') + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealDamageTest,
                         ::testing::Values(IndexDamage::kTruncated, IndexDamage::kRandomBytes,
                                           IndexDamage::kMapMissing, IndexDamage::kTornNode));

TEST_F(RecoveryTest, AnotherStationHoldingTheFileStopsTheRecoveryUnchanged) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  OfdLockTable other;  // another station
  FileIdentity id;
  ASSERT_TRUE(NoteFileOpened(Host("F:QzC1.Dat"), &id, other).ok());
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(".")) before[e.path().filename()] = Slurp(e.path());
  FileFix& fix = NewProgram("N{ESC}");
  fix.RecoverCustomers();
  EXPECT_TRUE(fix.outcome().in_use);
  EXPECT_NE(ScreenText(p_->ui).find(" * Another Station is Using this file Now * "),
            std::string::npos);
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(".")) after[e.path().filename()] = Slurp(e.path());
  EXPECT_EQ(before, after);
  NoteFileClosed(id, other);
}

TEST_F(RecoveryTest, WhileARecoveryHoldsTheFileAnotherStationsOpenIsRefused) {
  WriteCustomers(TenPeople());
  FileFix& fix = NewProgram("");
  ASSERT_TRUE(fix.ExclusiveUse("F:QzC1.Dat"));
  OfdLockTable other;
  FileIdentity id;
  EXPECT_EQ(NoteFileOpened(Host("F:QzC1.Dat"), &id, other).code(), Status::kBusy);
  // Customer maintenance at another station is told so.
  const std::string screen = dir_ + "/screen.txt";
  std::string cmd = "cd " + dir_ + " && QZ_KEYS='1' QZ_SCREEN=" + screen + " QZ_DATE=07-04-1988 " +
                    std::string(QZ_BIN_DIR) + "/custmnt >/dev/null 2>&1";
  (void)!std::system(cmd.c_str());
  EXPECT_NE(Slurp(screen).find("in use by another station"), std::string::npos) << Slurp(screen);
}

TEST_F(RecoveryTest, AMissingFileIsSaidAndNothingChanges) {
  fs::remove("QzC1.Dat");
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(".")) before.push_back(e.path().filename());
  FileFix& fix = NewProgram("N{ESC}");
  fix.RecoverCustomers();
  EXPECT_EQ(fix.outcome().message, " * File F:QzC1.Dat Not Found - Nothing Changed * ");
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(".")) after.push_back(e.path().filename());
  // A directory is listed in no particular order, so both lists of names are sorted before they
  // are compared.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace qz::testing
