// Store fixture and program runs for the customer maintenance tests.
#include "tests/support/store_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "platform/paths.h"
#include "setup/store_maker.h"

namespace qz {
namespace {

// Builds a small store in a temporary directory for each test, and runs the programs under test on
// it, either with scripted keys or inside tmux. SetUp makes the store, moves into it and loads its
// file table into p_, which the Add and Read helpers and the index lookups then use. The helpers
// open numbered channels, do one record's work and close them again, so the numbers can be reused.
// Programs run as separate processes, so the two sides share only the files on disk. TearDown
// undoes this in reverse and keeps the directory after a failure.
std::string HostOf(const std::string& dos_name) { return ResolveDosName(dos_name).path; }

}  // namespace

// Rows count from 1; a row past the end of the dump gives "", just as a blank row does.
std::string RunResult::Row(int row) const {
  std::istringstream in(screen);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i)
    if (i == row) return line;
  return "";
}

std::string RunResult::Columns(int row) const {
  std::string out;
  for (unsigned char ch : Row(row)) {
    // The dump is UTF-8: a lead byte (0xC0 and up) becomes "#" and continuation bytes (0x80 to
    // 0xBF) are dropped. The three bytes E2 94 80 thus give one "#", and string positions match
    // screen columns.
    if (ch >= 0xC0) out += '#';
    if (ch < 0x80) out += static_cast<char>(ch);
  }
  return out;
}

RunResult RunProgram(const std::string& program, const std::string& dir, const std::string& keys,
                     int station) {
  RunResult r;
  std::string screen_file = dir + "/screen.txt";
  // Without this, a program that dies before dumping its screen would seem to have shown the
  // previous run's.
  std::filesystem::remove(screen_file);
  // Standard error goes to a file of the run's own, outside the store (runs
  // may go on at once, and a program may look at the store's files).
  static std::atomic<int> runs{0};
  const std::string error_file =
      (std::filesystem::temp_directory_path() /
       ("qz-stderr-" + std::to_string(getpid()) + "-" + std::to_string(runs.fetch_add(1))))
          .string();
  std::string path = std::string(QZ_BIN_DIR) + "/" + program;
  // Everything the child needs is made before the fork: a test may run
  // this from a thread while another thread holds the allocator's lock,
  // and the child may then make only async-signal-safe calls until it
  // execs (a setenv there could wait for that lock for ever).
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // Inherited settings are dropped, not just overridden, so QZ_DRIVES never reaches the child
    // and QZ_STATION does so only when station is above 0.
    if (v.starts_with("QZ_KEYS=") || v.starts_with("QZ_SCREEN=") || v.starts_with("QZ_DATE=") ||
        v.starts_with("QZ_DRIVES=") || v.starts_with("QZ_STATION="))
      continue;
    env.emplace_back(v);
  }
  env.push_back("QZ_KEYS=" + keys);
  env.push_back("QZ_SCREEN=" + screen_file);
  env.push_back("QZ_DATE=07-04-1988");
  if (station > 0) env.push_back("QZ_STATION=" + std::to_string(station));
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must be complete by now: a later push_back
  // could move the strings and leave the pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {path.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    // A pending alarm survives execve, so the limit holds for the program itself and the waitpid
    // below can not hang on a stuck run.
    alarm(60);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
    }
    int error_fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(error_fd >= 0 ? error_fd : null_fd, 2);
    execve(path.c_str(), argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported the shell's way: SIGALRM (14) from the time limit gives 128 + 14
  // = 142.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.screen = ReadFileBytes(screen_file);
  r.errors = ReadFileBytes(error_file);
  std::filesystem::remove(error_file);
  return r;
}

bool HaveTmux() { return Shell("command -v tmux >/dev/null 2>&1") == 0; }

namespace {

int session_count = 0;

}  // namespace

// The pid and the counter give each session a socket name, and so a server, of its own; -f
// /dev/null keeps the user's tmux settings out. base_ ends in a space so that subcommands can be
// appended.
TmuxSession::TmuxSession(const std::string& dir, const std::string& command)
    : base_("tmux -u -f /dev/null -L qzcust" + std::to_string(getpid()) + "_" +
            std::to_string(++session_count) + " ") {
  // The marker lets WaitFor notice the program's end, and the sleep keeps the pane open for a last
  // capture. The whole text is put in single quotes below, so dir and command must contain none.
  std::string inner = "cd " + dir + " && env LANG=C.UTF-8 QZ_DATE=07-04-1988 " + command +
                      "; echo PROGRAM-ENDED; sleep 30";
  ok_ = Shell(base_ + "new-session -d -s cust -x 80 -y 25 '" + inner + "'") == 0;
}

TmuxSession::~TmuxSession() { Shell(base_ + "kill-server >/dev/null 2>&1"); }

void TmuxSession::Send(const std::string& key) {
  // The key goes into the shell line unquoted: "Down Enter" sends two keys, and a character
  // special to the shell must come already quoted.
  Shell(base_ + "send-keys -t cust " + key);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

std::string TmuxSession::Pane() { return ShellOutput(base_ + "capture-pane -p -t cust 2>&1"); }

// A timeout is not reported, so the caller must look for the text in the returned pane. The 200
// pauses of 50 ms make up the 10 seconds; the captures add to that.
std::string TmuxSession::WaitFor(const std::string& text) {
  std::string pane;
  for (int i = 0; i < 200; ++i) {
    pane = Pane();
    if (pane.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pane;
}

// A failed ASSERT returns at once; googletest then skips the test body but still calls TearDown,
// which must cope with a half-made state.
void StoreTest::SetUp() {
  // kNo, because the fixture changes directory itself once the store exists, and TearDown changes
  // back.
  temp_ = std::make_unique<TempDir>(TempDir::Current::kNo);
  dir_ = temp_->path();
  ASSERT_FALSE(dir_.empty());
  old_cwd_ = std::filesystem::current_path().string();
  StoreOptions o;
  o.dir = dir_;
  o.stations = stations();
  o.demo_customers = demo_customers();
  o.install_dir = std::string(QZ_SOURCE_DIR) + "/install";
  Status s = MakeStore(o);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  p_ = std::make_unique<Program>();
  ASSERT_TRUE(ReadFileTable(p_->files, &p_->run.FileTable).ok());
  // The company: branch 1 of a small store.
  ASSERT_TRUE(p_->files.OpenTextOutput(1, "QzB1.Mas").ok());
  ASSERT_TRUE(p_->files
                  .WriteText(1, {"1", "TEST CLEANERS", "", "", "TOWN", "NY", "12345", "", "", "",
                                 "", "", "", "", ""})
                  .ok());
  p_->files.CloseFile(1);
}

void StoreTest::TearDown() {
  // The program state goes first, while its store still exists and is the current directory.
  p_.reset();
  // If the way back fails, the process still stands in the store, so the directory is not removed
  // under it. old_cwd_ is empty when SetUp stopped before recording it.
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) temp_->Keep();
  if (HasFailure()) temp_->Keep();  // the store stays, to be looked at
  temp_.reset();
}

// The file table is read by a name relative to the current directory, so call this while the store
// is current. Date and branch agree with QZ_DATE in RunProgram and the branch written by SetUp.
void StoreTest::OnStore(Program& p) {
  EXPECT_TRUE(ReadFileTable(p.files, &p.run.FileTable).ok());
  p.run.Today = "07/04/88";
  p.run.branchNumber() = "1";
}

// Checks use EXPECT because ASSERT needs a void function; after a failed step the rest still runs,
// and the returned number may be meaningless.
int StoreTest::AddCustomer(const CustomerSeed& seed) {
  Program& p = *p_;
  CustomerRecord c(p.files, p.net);
  c.customerChannel = 1;
  EXPECT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
  c.CustomerDefaults("07/04/88", "1");
  c.code = seed.code;
  c.lastName = seed.last;
  c.firstName = seed.first;
  c.customerType = seed.type;
  std::string last = c.lastName, first = c.firstName, name_key;
  NameKeyOf(last, first, name_key);
  // The insert comes before the write because it yields the record number to write to. Both keys
  // go in one operation, joined by a backslash.
  p.idx.IdxKeyOp("I", 1, c.code + "\\" + name_key);
  EXPECT_EQ(p.idx.IdxStatus, 0) << seed.code;
  int rec = p.idx.IdxRecord;
  EXPECT_TRUE(c.CustomerWrite(rec).ok());
  p.files.CloseFile(1);
  p.idx.IdxFileOp("K", 1);
  return rec;
}

int StoreTest::AddTicket(int16_t status, const std::string& number, const std::string& code,
                         const std::string& name_key) {
  Program& p = *p_;
  TicketRecord t(p.files, p.net);
  EXPECT_TRUE(t.TicketOpen(p.idx, p.run.FileTable).ok());
  t.TicketDefaults();
  t.ticketStatus = status;
  t.ticketCode1 = code;
  t.ticketNumber = number;
  t.ticketCode2 = name_key;
  std::string c1 = code, num = number, c2 = name_key;
  // Fills t.ticketKey, the key text inserted next. It gets copies, so the record's own fields stay
  // as set whatever happens to the arguments.
  t.TicketKeys(0, status, c1, num, c2, 0);
  p.idx.IdxKeyOp("I", 2, t.ticketKey);
  EXPECT_EQ(p.idx.IdxStatus, 0) << number;
  int rec = p.idx.IdxRecord;
  EXPECT_TRUE(t.TicketWrite(rec).ok());
  p.files.CloseFile(2);
  p.idx.IdxFileOp("K", 2);
  return rec;
}

int StoreTest::AddArItem(int row, const std::string& code, const std::string& name_key,
                         const std::string& type, const std::string& document) {
  Program& p = *p_;
  FileNames names;
  BuildFileNames(p.run.FileTable, row, &names);
  p.idx.IdxOpen(4, names);
  ArItemRecord item(p.files);
  item.ItemClear();
  item.arCustomerCode = code;
  item.arNameKey = name_key;
  item.arItemType = type;
  item.arDocument = document;
  // A fixed text that a test can look for after a program has rewritten the item.
  item.arText1 = "KEEP";
  std::string c = code, t = type, d = document, key;
  ItemKeyOf(c, t, d, key);
  p.idx.IdxKeyOp("I", 4, key);
  EXPECT_EQ(p.idx.IdxStatus, 0) << key;
  int rec = p.idx.IdxRecord;
  EXPECT_TRUE(item.ItemWrite(4, rec).ok());
  p.files.CloseFile(4);
  p.idx.IdxFileOp("K", 4);
  return rec;
}

std::unique_ptr<CustomerRecord> StoreTest::ReadCustomer(int rec) {
  Program& p = *p_;
  auto c = std::make_unique<CustomerRecord>(p.files, p.net);
  EXPECT_TRUE(c->CustomerOpen(p.idx, p.run.FileTable).ok());
  EXPECT_TRUE(c->CustomerRead(rec).ok()) << rec;
  p.files.CloseFile(1);
  p.idx.IdxFileOp("K", 1);
  return c;
}

std::unique_ptr<TicketRecord> StoreTest::ReadTicket(int rec) {
  Program& p = *p_;
  auto t = std::make_unique<TicketRecord>(p.files, p.net);
  EXPECT_TRUE(t->TicketOpen(p.idx, p.run.FileTable).ok());
  EXPECT_TRUE(t->TicketRead(rec).ok()) << rec;
  p.files.CloseFile(2);
  p.idx.IdxFileOp("K", 2);
  return t;
}

// Opens the data file alone, without its index, so unlike the other readers it has no index to
// close.
std::unique_ptr<ArItemRecord> StoreTest::ReadArItem(int row, int rec) {
  Program& p = *p_;
  FileNames names;
  BuildFileNames(p.run.FileTable, row, &names);
  EXPECT_TRUE(p.files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok());
  auto item = std::make_unique<ArItemRecord>(p.files);
  EXPECT_TRUE(item->ItemRead(4, rec).ok()) << rec;
  p.files.CloseFile(4);
  return item;
}

std::vector<IndexEntryText> StoreTest::Entries(int row) {
  FileNames names;
  BuildFileNames(p_->run.FileTable, row, &names);
  // The listing works on host files, not on p_'s channels, hence the DOS names are resolved first.
  return ListIndexPair(HostOf(names.indexFileName), HostOf(names.mapFileName));
}

IndexCheckResult StoreTest::Check(int row) {
  FileNames names;
  BuildFileNames(p_->run.FileTable, row, &names);
  return CheckIndexPair(HostOf(names.indexFileName), HostOf(names.mapFileName));
}

// Lists the index afresh at each call, so changes by a program run in between are seen. With
// duplicates the first listed entry wins; CountKey shows whether there are more.
int StoreTest::FindKey(int row, int keyno, const std::string& key) {
  for (const IndexEntryText& e : Entries(row))
    if (e.keyno == keyno && e.key == key) return static_cast<int>(e.record);
  return 0;
}

int StoreTest::CountKey(int row, int keyno, const std::string& key) {
  int n = 0;
  for (const IndexEntryText& e : Entries(row))
    if (e.keyno == keyno && e.key == key) ++n;
  return n;
}

// An unreadable file also gives "", so a before-and-after comparison proves something only when
// the bytes are not empty.
std::string StoreTest::DataBytes(int row) {
  FileNames names;
  BuildFileNames(p_->run.FileTable, row, &names);
  return ReadFileBytes(HostOf(names.dataFileName));
}

}  // namespace qz
