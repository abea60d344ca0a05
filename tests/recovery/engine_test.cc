// The recovery engines apart from their screen: the batch command and the
// screen run leave the same store, an engine run reports to its observer
// in order, a question answered no changes nothing; and the end of every
// recovery says what it did (the counts, the index overflow, the listing's
// printer).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/records/daily_transaction.h"
#include "data/records/keys.h"
#include "platform/exit_codes.h"
#include "platform/ofd_lock.h"
#include "platform/text.h"
#include "recovery/batch.h"
#include "recovery/keep_aside.h"
#include "recovery/recovery.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

// Every file of a store directory with its bytes (the screen dump and the
// stations' journals, whose bytes at rest carry each run's own numbers,
// aside).
std::map<std::string, std::string> StoreFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.find("screen.txt") == std::string::npos && name.rfind("QZSTEP.", 0) != 0 &&
        !name.ends_with(".QZP"))
      out[name] = Slurp(e.path());
  }
  return out;
}

// An observer that notes every event as a line.
class Recorder : public RecoveryObserver {
 public:
  RecoveryAnswer begin = RecoveryAnswer::kYes;
  RecoveryAnswer skip = RecoveryAnswer::kNo;
  std::vector<std::string> events;

  void Started(RecoveryFile file) override {
    events.push_back("started " + std::string(RecoveryFileName(file)));
  }
  RecoveryAnswer Ask(RecoveryQuestion q) override {
    events.push_back(q == RecoveryQuestion::kBegin ? "ask begin" : "ask skip");
    return q == RecoveryQuestion::kBegin ? begin : skip;
  }
  void Phase(RecoveryPhase phase) override {
    events.push_back(phase == RecoveryPhase::kExamination ? "phase 1" : "phase 2");
  }
  void Progress(int r, int n) override {
    events.push_back(std::to_string(r) + "/" + std::to_string(n));
  }
  void Message(const RecoveryMessage& m) override { events.push_back("message" + m.text); }
};

class EngineTest : public RecoveryTest {
 protected:
  RecoveryOutcome Recover(RecoveryObserver& observer, const RecoveryRequest& request) {
    NewProgram("");
    RecoveryStore store = RecoveryStore::Of(*p_);
    return RunRecovery(store, request, observer);
  }
};

TEST_F(EngineTest, ProgressQuestionsAndMessagesInOrder) {
  std::vector<Person> people = TenPeople();
  people[8].last = "9LIVES";  // an invalid name
  WriteCustomers(people);
  Damage(kRowCustomer, 3, 20, '\x01');
  Damage(kRowCustomer, 7, 12, '\x7f');
  Recorder rec;
  RecoveryOutcome out = Recover(rec, {.file = RecoveryFile::kCustomers});
  ASSERT_TRUE(out.finished) << out.message;
  // The dropped count counts the dropped records: two damaged, one
  // deleted, one invalid name (three of them in the reject file).
  EXPECT_EQ(out.kept, 6);
  EXPECT_EQ(out.dropped, 4);
  EXPECT_EQ(out.rejected, 3);
  std::vector<std::string> want = {"started customers", "ask skip", "phase 1"};
  for (int r = 1; r <= 10; ++r) want.push_back(std::to_string(r) + "/10");
  want.push_back("phase 2");
  for (int r = 1; r <= 10; ++r) want.push_back(std::to_string(r) + "/10");
  want.push_back("message * 6 Records Kept, 4 Dropped - Kept In F:QzC1.REJ * ");
  EXPECT_EQ(rec.events, want);

  // The index layer's word on a key it refuses comes between the records.
  FileNames daily = Names(kRowDaily);
  {
    Program p;
    ASSERT_TRUE(p.files.OpenRecordFile(5, daily.dataFileName, daily.recordLength).ok());
    DailyRecord d(p.files);
    d.DailyDefaults();
    ASSERT_TRUE(d.DailyWrite(5, 1).ok());
    const char* texts[] = {"XYZ", "LONGKEY", "Q"};
    for (int i = 0; i < 3; ++i) {
      d.DailyDefaults();
      d.dailyType = "A";
      d.dailyInt1 = static_cast<int16_t>(123);
      d.dailyText5 = texts[i];
      ASSERT_TRUE(d.DailyWrite(5, i + 2).ok());
    }
  }
  Recorder daily_rec;
  out = Recover(daily_rec, {.file = RecoveryFile::kDaily});
  ASSERT_TRUE(out.finished) << out.message;
  want = {"started daily", "phase 1", "1/4", "2/4", "3/4", "4/4", "phase 2", "2/4", "3/4",
          "message * Command:I     10:Index Key Too Large * ", "4/4",
          // Record 1, rewritten as the defaults record, is no dropped record.
          "message * 3 Records Kept, 1 Dropped - Kept In F:QzR2.REJ * "};
  EXPECT_EQ(daily_rec.events, want);
}

TEST_F(EngineTest, AQuestionAnsweredNoChangesNothing) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  const auto before = StoreFiles(dir_);
  struct Case {
    RecoveryRequest request;
    RecoveryAnswer begin, skip;
  } cases[] = {
      {{.file = RecoveryFile::kCustomers, .confirm = true},
       RecoveryAnswer::kNo,
       RecoveryAnswer::kNo},
      {{.file = RecoveryFile::kTickets, .confirm = true},
       RecoveryAnswer::kCancel,
       RecoveryAnswer::kNo},
      {{.file = RecoveryFile::kCustomers}, RecoveryAnswer::kYes, RecoveryAnswer::kCancel},
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.begin = c.begin;
    rec.skip = c.skip;
    RecoveryOutcome out = Recover(rec, c.request);
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.finished);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(StoreFiles(dir_), before);
  }
}

// An input/output failure anywhere in a recovery undoes it, also one that
// no step of the recovery looked at (here a write on another channel of the
// same file layer in the middle of the rebuild), when the program's
// reporter lets the recovery go on (the batch command's does): the files
// are as before and the outcome says it was an input/output error.
TEST_F(EngineTest, AnInputOutputFailureTheRecoveryPassedOverUndoesIt) {
  WriteCustomers(TenPeople());
  Damage(kRowCustomer, 3, 20, '\x01');
  const auto before = StoreFiles(dir_);
  struct Heard : DataReporter {
    std::vector<std::string> texts;
    void Report(const DataReport& report) override { texts.push_back(report.text); }
  } heard;
  struct FailingMidway : Recorder {
    Program* p = nullptr;
    bool failed = false;
    void Progress(int r, int n) override {
      Recorder::Progress(r, n);
      if (failed || events.back() != "5/10" ||
          std::count(events.begin(), events.end(), "5/10") != 2)
        return;
      failed = true;
      ASSERT_TRUE(p->files.OpenTextOutput(31, "IOFAIL.TXT").ok());
      const int full = open("/dev/full", O_WRONLY);
      ASSERT_GE(full, 0);
      dup2(full, p->files.Fd(31));
      close(full);
      EXPECT_TRUE(p->files.WriteText(31, {"x"}).IsIoError());
    }
  } rec;
  NewProgram("");
  p_->reporter.Divert(&heard);
  rec.p = p_.get();
  RecoveryStore store = RecoveryStore::Of(*p_);
  RecoveryOutcome out = RunRecovery(store, {.file = RecoveryFile::kCustomers}, rec);
  p_->reporter.Divert(nullptr);
  ASSERT_TRUE(rec.failed);
  EXPECT_FALSE(out.finished);
  EXPECT_TRUE(out.io_error);
  EXPECT_NE(out.message.find("IOFAIL.TXT: write: disk full"), std::string::npos) << out.message;
  ASSERT_FALSE(heard.texts.empty());
  EXPECT_EQ(heard.texts[0], "Input/output error on IOFAIL.TXT: disk full");
  fs::remove(dir_ + "/IOFAIL.TXT");
  const auto after = StoreFiles(dir_);
  for (const auto& [name, bytes] : before) {
    // The index's change counter (NAME.JNL) moves on, as the lock-free
    // readers must look again at an index that was rebuilt and put back.
    if (name.ends_with(".JNL")) continue;
    EXPECT_TRUE(after.count(name) != 0 && after.at(name) == bytes) << name << " changed";
  }
  for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name) != 0) << name << " made";
}

// More records than a keyed file can number: the overflow is said, and
// every record past the limit goes to the reject file, counted as dropped.
TEST_F(EngineTest, IndexOverflowPutsTheRecordsThatDoNotFitAside) {
  WriteCustomers({{"5551234", "SMITH", "JO"}});
  const std::string one = Bytes(kRowCustomer);
  ASSERT_EQ(one.size(), 248u);
  std::string all;
  all.reserve(32770u * 248);
  for (int i = 0; i < 32770; ++i) all += one;
  Spill("QzC1.Dat", all);
  Recorder rec;
  RecoveryOutcome out =
      Recover(rec, {.file = RecoveryFile::kCustomers, .examination = Examination::kOff});
  ASSERT_TRUE(out.finished) << out.message;
  EXPECT_EQ(out.kept, 32766);
  EXPECT_EQ(out.dropped, 4);
  EXPECT_EQ(out.overflowed, 4);
  EXPECT_EQ(out.rejected, 4);
  ASSERT_GE(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[0].text, " * Index Overflow - Record 32766 Exceeded * ");
  EXPECT_EQ(out.messages.back().text, " * 32766 Records Kept, 4 Dropped - Kept In F:QzC1.REJ * ");
  EXPECT_EQ(Bytes(kRowCustomer).size(), 32766u * 248);
  const std::string rejects = Slurp("QzC1.REJ");
  ASSERT_EQ(rejects.size(), 4u * 256);
  EXPECT_EQ(rejects.substr(0, 6), "32767 ");
  EXPECT_EQ(rejects.substr(768, 6), "32770 ");
  IndexCheckResult check = Check(kRowCustomer);
  ASSERT_TRUE(check.ok) << check.fault;
  EXPECT_EQ(check.live_records, 32766u);
}

// A rebuilt customer is the record as the record module writes it back
// after reading it, with its code set: records whose text fields stand
// where the module puts them, and ones whose fields do not (a leading
// blank, a right-justified field with a trailing blank, a code with a
// leading blank, seven zeros for a code).
TEST_F(EngineTest, CustomersComeBackAsTheRecordModuleWritesThem) {
  WriteCustomers({{"5551001", "ADAMS", "PAT"},
                  {"5551002", "BAKER", "LEE"},
                  {" 5551003", "CLARK", "AMY"},
                  {"0000000", "DAVIS", "ZED"},
                  {"SMITH  JOH", "SMITH", "JOHN"}});
  Damage(kRowCustomer, 1, 101, ' ');  // city " X"
  Damage(kRowCustomer, 1, 102, 'X');
  Damage(kRowCustomer, 2, 141, '1');  // branch "1 "
  Damage(kRowCustomer, 2, 142, ' ');
  const std::string before = Bytes(kRowCustomer);
  // The record module's way, on a copy.
  Spill("COPY.DAT", before);
  {
    Program p;
    CustomerRecord c(p.files, p.net);
    c.customerChannel = 5;
    ASSERT_TRUE(p.files.OpenRecordFile(5, "F:COPY.DAT", 248).ok());
    ASSERT_TRUE(c.CustomerDefineFields().ok());
    for (int r = 1; r <= 5; ++r) {
      c.CustomerRead(r);
      std::string key2, key1;
      CustomerKeyOf(c.lastName + "," + c.firstName, key2);
      if (LeadValue(c.code, 7) == 0) {
        key1 = key2;
      } else {
        CustomerKeyOf(c.code, key1);
      }
      c.code = key1;
      ASSERT_TRUE(c.CustomerWrite(r).ok());
    }
  }
  Recorder rec;
  RecoveryOutcome out = Recover(rec, {.file = RecoveryFile::kCustomers});
  ASSERT_TRUE(out.finished) << out.message;
  EXPECT_EQ(out.kept, 5);
  const std::string want = Slurp("COPY.DAT"), got = Bytes(kRowCustomer);
  for (size_t r = 0; r < 5; ++r)
    EXPECT_EQ(got.substr(r * 248, 248), want.substr(r * 248, 248)) << "record " << r + 1;
  EXPECT_NE(got.substr(248 + 141, 2), before.substr(248 + 141, 2));  // " 1" now
}

// The batch command and the screen run over a table of stores: the same
// files byte for byte, the same counts.
class BatchAndScreenTest : public EngineTest {
 protected:
  int demo_customers() const override { return 60; }
};

struct FileRun {
  const char* file;  // for the batch command
  const char* keys;  // the screen run, ending at the recovery's last message
};
constexpr FileRun kRuns[] = {
    {"customers", "1{TAB}N"}, {"tickets", "2{TAB}1N"}, {"prices", "3{TAB}"},  {"daily", "4{TAB}1"},
    {"postings", "5{TAB}"},   {"items", "6{TAB}"},     {"summary", "7{TAB}"},
};

TEST_F(BatchAndScreenTest, SameFilesAndCountsOnEveryStore) {
  const std::string bin = std::string(QZ_BIN_DIR) + "/filefix";
  struct Store {
    const char* name;
    std::function<void()> make;
  } stores[] = {
      {"demo", [] {}},
      {"damaged",
       [this] {
         Damage(kRowCustomer, 3, 20, '\x01');
         Damage(kRowTicket, 2, 35, '\x05');
         Damage(kRowPriceList, 7, 5, '\x02');
         Spill("QzC1.Dat", Slurp("QzC1.Dat") + std::string(100, 'T'));
         Spill("QzR1.IDX", "lost");
       }},
      // A customer recovery killed half-way: its journal pending, the
      // customer file half rewritten.
      {"cut off",
       [] {
         pid_t pid = fork();
         if (pid == 0) {
           KeepAside cut("F:QzC1.Dat");
           const bool kept =
               cut.Keep({"F:QzC1.Dat", "F:QzC1.IDX", "F:QzC1.MAP", "F:QzC1.JNL"}, {"F:QzC1.REJ"})
                   .ok();
           Spill("QzC1.Dat", Slurp("QzC1.Dat").substr(0, 1000));
           _exit(kept ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }},
  };
  for (const Store& store : stores) {
    store.make();
    const std::string start = dir_ + "_" + store.name;
    fs::remove_all(start);
    fs::copy(dir_, start);
    for (const FileRun& run : kRuns) {
      SCOPED_TRACE(std::string(store.name) + " " + run.file);
      const std::string a = dir_ + "_batch", b = dir_ + "_screen";
      for (const std::string& d : {a, b}) {
        fs::remove_all(d);
        fs::copy(start, d);
      }
      const std::string out = dir_ + "_out";
      const int batch_rc =
          ShellExitCode("cd " + a + " && QZ_DATE=07-04-1988 setsid -w " + bin + " --recover " +
                        run.file + " </dev/null >" + out + " 2>/dev/null");
      const std::string line = Slurp(out);
      const int screen_rc =
          ShellExitCode("cd " + b + " && QZ_KEYS='" + std::string(run.keys) +
                        "' QZ_SCREEN=screen.txt QZ_DATE=07-04-1988 " + bin + " >/dev/null 2>&1");
      EXPECT_EQ(batch_rc, kExitOk) << line;
      EXPECT_EQ(screen_rc, kExitScriptEnd);
      EXPECT_TRUE(StoreFiles(a) == StoreFiles(b));
      for (const auto& [name, bytes] : StoreFiles(a))
        EXPECT_TRUE(StoreFiles(b)[name] == bytes) << name;
      // The counts of the line are those of the screen's last message.
      const std::string screen = Slurp(b + "/screen.txt");
      int kept = -1, dropped = -1;
      if (std::sscanf(line.c_str(), "filefix: %*[a-z]: %d kept, %d dropped", &kept, &dropped) ==
          2) {
        const std::string said =
            " * " + std::to_string(kept) + " Records Kept, " + std::to_string(dropped) + " Dropped";
        EXPECT_NE(screen.find(said), std::string::npos) << said << "\n" << screen;
      } else {
        EXPECT_NE(line.find("nothing to recover"), std::string::npos) << line;
        EXPECT_EQ(std::string(run.file), "summary") << line;
      }
    }
    fs::remove_all(start);
    for (const char* d : {"_batch", "_screen", "_out"}) fs::remove_all(dir_ + d);
  }
}

TEST_F(BatchAndScreenTest, BatchRefusesAFileAnotherStationUses) {
  OfdLockTable other;  // another station
  FileIdentity id;
  ASSERT_TRUE(NoteFileOpened(Host("F:QzC1.Dat"), &id, other).ok());
  const auto before = StoreFiles(dir_);
  const std::string err = dir_ + "_err";
  const int rc =
      ShellExitCode("cd " + dir_ + " && QZ_DATE=07-04-1988 setsid -w " + std::string(QZ_BIN_DIR) +
                    "/filefix --recover 1 </dev/null " + ">/dev/null 2>" + err);
  EXPECT_EQ(rc, kExitScriptEnd);
  EXPECT_EQ(Slurp(err), "filefix: customers: Another Station is Using this file Now\n");
  EXPECT_EQ(StoreFiles(dir_), before);
  NoteFileClosed(id, other);
  fs::remove(err);
  // With --json the counts as one object; the listing's printer named.
  const std::string json =
      ShellOutput("cd " + dir_ + " && QZ_DATE=07-04-1988 " + std::string(QZ_BIN_DIR) +
                  "/filefix --recover tickets --listing --json </dev/null");
  EXPECT_NE(json.find("{\"file\":\"tickets\",\"finished\":true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"printed_to\":\"Station1.prn\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"text\":\"Listing Printed To Station1.prn\""), std::string::npos) << json;
  // A bad file name is refused with the usage.
  EXPECT_EQ(ShellExitCode("cd " + dir_ + " && " + std::string(QZ_BIN_DIR) +
                          "/filefix --recover nothing >/dev/null 2>&1"),
            kExitUsage);
}

// The batch command line: what makes a batch, and each refusal in words.
TEST(BatchArgumentsTest, ReadsTheRequestOrSaysWhichArgumentIsRefused) {
  struct Case {
    std::vector<const char*> args;
    bool ok, is_batch;
    const char* refused;  // in the message when !ok
  } cases[] = {
      {{}, true, false, ""},
      {{"--recover", "customers", "--recover=2", "--listing", "--json"}, true, true, ""},
      {{"--recover"}, false, false, "--recover needs a file"},
      {{"--recover", "nothing"}, false, false, "not a file to recover"},
      {{"--listing"}, false, false, "--recover FILE is needed"},
      {{"--recover", "1", "--json=yes"}, false, false, "--json takes no value"},
      {{"--recover", "1", "--bogus"}, false, false, "unknown argument --bogus"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("filefix")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const BatchArguments parsed = ParseBatchRequest(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.refused);
    EXPECT_EQ(parsed.status.ok(), c.ok) << parsed.status.message();
    EXPECT_NE(parsed.status.message().find(c.refused), std::string::npos);
    if (c.ok) {
      EXPECT_EQ(parsed.is_batch, c.is_batch);
    }
  }
  char name[] = "filefix", recover[] = "--recover", one[] = "1", closed[] = "--closed",
       quick[] = "--no-examination";
  char* argv[] = {name, recover, one, closed, quick};
  const BatchArguments parsed = ParseBatchRequest(5, argv);
  ASSERT_TRUE(parsed.status.ok());
  EXPECT_EQ(parsed.request.files, std::vector<RecoveryFile>{RecoveryFile::kCustomers});
  EXPECT_TRUE(parsed.request.closed);
  EXPECT_FALSE(parsed.request.examine);
  EXPECT_FALSE(parsed.request.listing);
}

// The recovery menu with its own settings: the notes at row 4 and 5 from
// column 40 stand clear of the box, and the ticket menu leaves nothing of
// the recovery menu behind.
TEST_F(BatchAndScreenTest, MenusDrawnWithTheRecoverySettings) {
  RunResult r = RunProgram("filefix", dir_, "1");
  // Heading box rows 2 to 4 from column 1, the heading on row 3 from column
  // 2, the items on rows 5 to 11, the body box to row 12 and column 34.
  EXPECT_EQ(r.Columns(2).substr(0, 34), "#" + std::string(32, '#') + "#") << r.screen;
  EXPECT_EQ(r.Columns(3).substr(0, 34), "#File Recovery        Module Name#") << r.screen;
  EXPECT_EQ(r.Columns(5).substr(0, 34), "#1  Customer Master          QzC1#") << r.screen;
  EXPECT_EQ(r.Columns(11).substr(0, 34), "#7  Transaction Summary      QzR3#") << r.screen;
  EXPECT_EQ(r.Columns(12).substr(0, 34), std::string(34, '#')) << r.screen;
  // The notes stand clear of the frame.
  EXPECT_EQ(r.Columns(4).substr(33),
            "#     READY PRINTER WITH 80 COLUMN PAPER" + std::string(7, ' '))
      << r.screen;
  EXPECT_EQ(r.Columns(5).substr(39, 37), "NETWORKS - Exit other stations to DOS") << r.screen;
  // The ticket and daily menus leave no piece of the recovery menu or its
  // notes.
  const struct {
    const char* keys;
    std::string heading;
    int last_row, right;
  } menus[] = {{"2{TAB}", "Ticket Master Recovery                ", 8, 40},
               {"4{TAB}", "Recover Closed or Open Transactions  ", 7, 39}};
  for (const auto& m : menus) {
    r = RunProgram("filefix", dir_, m.keys);
    EXPECT_EQ(r.Columns(3).substr(0, static_cast<size_t>(m.right)), "#" + m.heading + "#")
        << r.screen;
    for (int row = m.last_row + 1; row <= 21; ++row)
      EXPECT_EQ(r.Columns(row).find_first_not_of(' '), std::string::npos) << row << "\n"
                                                                          << r.screen;
    for (int row = 2; row <= m.last_row; ++row)
      EXPECT_EQ(r.Columns(row).substr(static_cast<size_t>(m.right)).find_first_not_of(' '),
                std::string::npos)
          << row << "\n"
          << r.screen;
  }
}

}  // namespace
}  // namespace qz::testing
