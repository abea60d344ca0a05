// powercut: power cuts, not only kills.  Runs a workload once with the file
// port recording (QZ_FILE_LOG), then, for each trial, picks a cut point in
// the log and builds the store's files as a disk could hold them after a
// power cut there: everything synced before the cut; each later write kept
// or dropped at random a 512-byte sector at a time (a sector possibly torn
// part-way); truncates kept or dropped; new names, renames and removals
// seen only once their directory was synced.  Then the next program runs
// on those files, the data-aware check of every keyed file looks at them,
// and the result is compared with what the workload had acknowledged.
//
//   powercut [--workload index|add|change|roll|recovery|all] [--trials N]
//            [--seed S] [--keep]           (also: crashtrial --power-cut ...)
//
// Workloads (each step acknowledged in the log by a mark once it ended):
//   index     an idxtool stream of inserts, deletes and replaces, fed a
//             command at a time; acknowledged: each answered command
//   add       custmnt runs adding a customer each; acknowledged: the run
//   change    custmnt runs giving a customer with tickets and A/R items a
//             new code; acknowledged: the run
//   roll      arroll --everyone over a store of account customers
//   recovery  filefix --recover customers
// Counts per workload: torn (a fault of the checks, an index stream state
// that no prefix of the stream has, a roll neither done nor undone), lost
// (an acknowledged step that is not there), orphaned (a ticket, posting or
// item naming no customer, a half-carried code), unindexed (a live record
// no index names).  With QZ_SYNC=1 in the environment the programs sync
// as they promise to; without it a power cut is expected to lose steps.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/data_check.h"
#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/record_text.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/file_log.h"
#include "platform/file_port.h"
#include "platform/program_info.h"
#include "platform/text.h"
#include "tools/trial/trial_support.h"

namespace fs = std::filesystem;

namespace {

using qz::trial::InDir;
using qz::trial::Letters;
using qz::trial::Phone;

const qz::ProgramInfo kInfo = {
    .name = "powercut",
    .summary = "simulates power cuts at random points of recorded workloads",
    .usage =
        "powercut [--workload index|add|change|roll|recovery|all] [--trials N] [--seed S] "
        "[--keep] [--kill]",
    .description =
        "Runs each workload once in a store of its own with every file change\n"
        "recorded, then for each trial builds the files as a disk could hold them\n"
        "after a power cut at a random point of the record (synced data kept,\n"
        "unsynced sectors kept, dropped or torn at random, names only as durable as\n"
        "their directory's last sync), runs the next program and the data-aware\n"
        "check, and compares with what the workload had acknowledged.  Ends with one\n"
        "line a workload:\n"
        "  power-cut add: 1000 trials, 812 cut mid-run, 0 torn, 0 lost, 0 orphaned,\n"
        "  0 unindexed\n"
        "QZ_SYNC=1 in the environment makes the programs sync as they promise.\n"
        "  --workload W  index, add, change, roll, recovery or all (default all)\n"
        "  --trials N    trials of each workload (default 100)\n"
        "  --seed S      seed of the data, the cut points and the sectors (default 1)\n"
        "  --keep        keep the stores of failed trials\n"
        "  --kill        cut as a kill does (every write kept): a check of the checks",
    .environment = "QZ_SYNC  1: the programs sync at the points a power cut needs",
    .exit_statuses =
        "0   nothing torn, lost, orphaned or unindexed\n"
        "1   some trial found something, or a workload's program did not run as\n"
        "    recorded (it ended early or failed)\n"
        "64  bad arguments",
};

std::string g_bin;
bool g_kill = false;  // --kill: every write kept, every name as it was (a kill's disk)
// A recorded workload that did not run as it should (its program ended
// early or failed): its cuts would prove nothing, so the run fails.
bool g_recording_failed = false;

void RecordingFailed(const std::string& workload, const std::string& why) {
  std::fprintf(stderr, "powercut %s: %s\n", workload.c_str(), why.c_str());
  g_recording_failed = true;
}

struct Tally {
  int trials = 0, mid = 0, torn = 0, lost = 0, orphaned = 0, unindexed = 0;
};

// ---- Running programs ----

// Runs argv in dir with env added, stdin from input (a file, or empty),
// stdout and stderr to /dev/null; the exit code, or -1.
int Run(const std::string& dir, const std::vector<std::string>& argv,
        const std::vector<std::string>& env, const std::string& input = "") {
  return qz::trial::RunProgram(
             {.dir = dir, .argv = argv, .env = env, .input = input, .alarm_seconds = 120})
      .exit_code;
}

std::vector<std::string> CustmntEnv(const std::string& dir, const std::string& keys) {
  return {"QZ_KEYS=" + keys, "QZ_SCREEN=" + dir + "/../screen.txt", "QZ_DATE=07-04-1988"};
}

std::vector<std::string> WithLog(std::vector<std::string> env, const std::string& log) {
  env.push_back("QZ_FILE_LOG=" + log);
  return env;
}

// ---- The disk model ----

// One change not yet synced: a write of bytes at offset, or a cut to length.
struct Pending {
  bool truncate = false;
  uint64_t offset = 0;  // a write's offset, a cut's length
  std::string bytes;
};

struct Inode {
  std::string durable;  // what the disk holds for sure
  std::string current;  // what the page cache holds
  std::vector<Pending> pending;
};

void WriteInto(std::string& s, uint64_t at, std::string_view bytes) {
  if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
  std::memcpy(s.data() + at, bytes.data(), bytes.size());
}

void Apply(std::string& s, const Pending& p) {
  if (p.truncate)
    s.resize(p.offset, '\0');
  else
    WriteInto(s, p.offset, p.bytes);
}

bool Unnamed(const std::string& name) { return name.find(" (deleted)") != std::string::npos; }

std::string DirOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : name.substr(0, slash);
}

// The file system as the log leaves it up to a point: the names and the
// files they name, as the kernel shows them and as the disk holds them.
class Disk {
 public:
  // The store as the workload found it: every file on disk.
  Disk(const std::string& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
      int id = New();
      inodes_[id].durable = inodes_[id].current = bytes;
      names_[dir + "/" + name] = durable_names_[dir + "/" + name] = id;
    }
  }

  void Replay(const qz::FileLogRecord& r) {
    switch (r.op) {
      case 'C':
        names_[r.name] = New();
        break;
      case 'W':
      case 'T': {
        auto it = names_.find(r.name);
        if (it == names_.end()) {
          // A file unlinked meanwhile ("(deleted)"), or one made without the
          // port seeing its create: a new file, its name not yet durable.
          if (Unnamed(r.name)) return;
          it = names_.emplace(r.name, New()).first;
        }
        Inode& n = inodes_[it->second];
        Pending p;
        p.truncate = r.op == 'T';
        p.offset = r.offset;
        p.bytes = r.bytes;
        Apply(n.current, p);
        n.pending.push_back(std::move(p));
        break;
      }
      case 'L':
        if (names_.count(r.name)) names_[r.name2] = names_[r.name];
        break;
      case 'R':
        if (names_.count(r.name)) {
          names_[r.name2] = names_[r.name];
          names_.erase(r.name);
        }
        break;
      case 'U':
        names_.erase(r.name);
        break;
      case 'S': {
        auto it = names_.find(r.name);
        if (it == names_.end()) return;
        Inode& n = inodes_[it->second];
        if (r.length == qz::FileObserver::kWholeFile) {
          n.durable = n.current;
          n.pending.clear();
        } else {
          SyncRange(n, r.offset, r.length);
        }
        break;
      }
      case 'D': {
        const std::string dir = r.name;
        for (auto it = durable_names_.begin(); it != durable_names_.end();) {
          if (DirOf(it->first) == dir && !names_.count(it->first))
            it = durable_names_.erase(it);
          else
            ++it;
        }
        for (const auto& [name, id] : names_)
          if (DirOf(name) == dir && !Unnamed(name)) durable_names_[name] = id;
        break;
      }
      default:
        break;
    }
  }

  // The files under dir after a power cut now: durable names only, each
  // file its durable bytes with every pending change kept, dropped or torn.
  // *unsynced counts the changes that were still pending.
  std::map<std::string, std::string> AfterCut(const std::string& dir, std::mt19937_64& rng,
                                              int* unsynced) const {
    std::map<int, std::string> content;
    std::map<std::string, std::string> out;
    *unsynced = 0;
    for (const auto& [name, id] : durable_names_) {
      if (DirOf(name) != dir) continue;
      auto c = content.find(id);
      if (c == content.end()) {
        const Inode& n = inodes_.at(id);
        std::string s = n.durable;
        *unsynced += static_cast<int>(n.pending.size());
        for (const Pending& p : n.pending) ApplyMaybe(s, p, rng);
        c = content.emplace(id, std::move(s)).first;
      }
      out[name.substr(dir.size() + 1)] = c->second;
    }
    return out;
  }

  // The files under dir as the kernel shows them now (a kill's view).
  std::map<std::string, std::string> Current(const std::string& dir) const {
    std::map<std::string, std::string> out;
    for (const auto& [name, id] : names_)
      if (DirOf(name) == dir) out[name.substr(dir.size() + 1)] = inodes_.at(id).current;
    return out;
  }

 private:
  int New() {
    inodes_[next_] = Inode();
    return next_++;
  }

  // A sync of a range: the pending writes' bytes inside it reach the disk
  // (in their order) and are pending no more; what lies outside it stays
  // pending.
  static void SyncRange(Inode& n, uint64_t offset, uint64_t length) {
    const uint64_t end = offset + length;
    std::vector<Pending> left;
    for (Pending& p : n.pending) {
      const uint64_t p_end = p.offset + p.bytes.size();
      if (p.truncate || p.bytes.empty() || p_end <= offset || p.offset >= end) {
        left.push_back(std::move(p));
        continue;
      }
      const uint64_t a = std::max(offset, p.offset), b = std::min(end, p_end);
      WriteInto(n.durable, a, std::string_view(p.bytes).substr(a - p.offset, b - a));
      if (p.offset < a) left.push_back({false, p.offset, p.bytes.substr(0, a - p.offset)});
      if (b < p_end) left.push_back({false, b, p.bytes.substr(b - p.offset)});
    }
    n.pending = std::move(left);
  }

  // A pending change at a cut: a cut to length kept or not; a write a
  // sector at a time, each kept, dropped, or torn (a leading part kept).
  static void ApplyMaybe(std::string& s, const Pending& p, std::mt19937_64& rng) {
    if (p.truncate) {
      if (rng() % 2) Apply(s, p);
      return;
    }
    constexpr uint64_t kSector = 512;
    uint64_t at = p.offset;
    const uint64_t end = p.offset + p.bytes.size();
    while (at < end) {
      const uint64_t stop = std::min(end, (at / kSector + 1) * kSector);
      const std::string_view piece = std::string_view(p.bytes).substr(at - p.offset, stop - at);
      const unsigned fate = rng() % 20;
      if (fate < 9) {
        WriteInto(s, at, piece);
      } else if (fate == 9) {
        WriteInto(s, at, piece.substr(0, rng() % (piece.size() + 1)));
      }
      at = stop;
    }
  }

  int next_ = 0;
  std::map<int, Inode> inodes_;
  std::map<std::string, int> names_;
  std::map<std::string, int> durable_names_;
};

// ---- Stores ----

std::map<std::string, std::string> ReadDir(const std::string& dir) {
  return qz::trial::ReadStoreFiles(dir);
}

// Puts dir's files as files says, each existing file rewritten in place
// (the same inode, as a disk after a cut has it: a journal knows its files
// by their inodes), the others made or removed.
void WriteDir(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!files.count(name)) qz::RemoveFile(e.path().string());
  }
  for (const auto& [name, bytes] : files) {
    qz::OpenOptions o = qz::OpenOptions::CreateOrOpen();
    o.truncate = true;
    qz::File f;
    if (!qz::OpenFile(dir + "/" + name, o, &f).ok() || !f.WriteAt(0, bytes).ok())
      std::fprintf(stderr, "powercut: %s/%s can not be written\n", dir.c_str(), name.c_str());
  }
}

std::string MakeTrialStore(const std::string& dir, int demo, uint64_t seed) {
  const qz::Status s = qz::trial::MakeTrialStore(dir, demo, seed, true);
  if (!s.ok()) qz::FatalStop("powercut: " + s.message(), qz::kExitStopped);
  return fs::canonical(dir).string();
}

// The data-aware check of every keyed file; faults, and the notes of
// unindexed records.
qz::DataCheckReport CheckStore(const std::string& dir) {
  return qz::trial::CheckStore(dir, qz::trial::CheckScope::kKeyedFiles);
}

// The customer file's record length, from the store's file table.
size_t CustomerRecordLength(const std::string& dir) {
  return InDir(dir, [] {
    qz::FileLayer files;
    qz::FileTable table;
    qz::Status s = qz::ReadFileTable(files, &table);
    files.CloseAllFiles();
    qz::FileNames names;
    if (s.ok()) qz::BuildFileNames(table, qz::kRowCustomer, &names);
    return static_cast<size_t>(std::max<int>(0, names.recordLength));
  });
}

// The key-1 entries of an index pair of dir.
std::set<std::string> Keys(const std::string& dir, const std::string& index,
                           const std::string& map) {
  const std::vector<std::string> keys = qz::trial::IndexKeys(dir, index, map);
  return std::set<std::string>(keys.begin(), keys.end());
}

// A fault of the check that is an orphan: a record naming no customer, or
// a code carried half-way.
bool IsOrphan(const std::string& fault) {
  return fault.find("no customer") != std::string::npos ||
         fault.find("half-carried") != std::string::npos ||
         fault.find("half carried") != std::string::npos;
}

// ---- Workloads ----

struct Recorded {
  std::string store;                           // the store directory (canonical)
  std::map<std::string, std::string> initial;  // its files before the workload
  std::map<std::string, std::string> final;    // ... and after it
  std::vector<qz::FileLogRecord> log;
  std::vector<std::string> states;  // index: the model state after each command
};

std::string IndexState(const std::string& dir) {
  // The next program: an idxtool that opens the pair (which plays back what
  // the cut left), then the entries as they are.
  const std::string input = dir + "/../next.txt";
  qz::WholeFileOptions o;
  o.sync = false;
  std::string open;
  for (const std::string& line : qz::trial::kStreamOpenLines) open += line + "\n";
  qz::WriteWholeFile(input, open, o);
  Run(dir, {g_bin + "/idxtool"}, {}, input);
  return qz::trial::IndexPairState(dir, "CRASH.IDX", "CRASH.MAP");
}

void RecordIndex(const std::string& root, std::mt19937_64& rng, Recorded* rec) {
  const std::string dir = root + "/store";
  fs::create_directories(dir);
  rec->store = fs::canonical(dir).string();
  qz::trial::CreateStreamPair(dir);
  rec->initial = ReadDir(dir);
  const std::string log = root + "/log";
  // idxtool with a pipe each way: a command, then its answer line.
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) qz::FatalStop("powercut: pipe", qz::kExitStopped);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(to[0], 0);
    dup2(from[1], 1);
    close(to[1]);
    close(from[0]);
    std::string env = "QZ_FILE_LOG=" + log;
    putenv(env.data());
    execl((g_bin + "/idxtool").c_str(), "idxtool", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  // An idxtool that ended early (it crashed, or its alarm stopped it) is a
  // write error to its input, not the end of the simulator by SIGPIPE: the
  // stream recorded so far serves, and the early end is said.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  FILE* answers = fdopen(from[0], "r");
  auto send = [&](const std::string& line) {
    std::string l = line + "\n";
    if (!qz::File::Borrow(to[1], "idxtool's input").Write(l).ok()) return false;
    char buf[512];
    return std::fgets(buf, sizeof buf, answers) != nullptr;
  };
  qz::trial::IndexStream stream;
  bool answered = true;
  for (const std::string& line : qz::trial::kStreamOpenLines) answered = answered && send(line);
  rec->states.push_back(stream.State());
  for (int i = 0; i < 150 && answered; ++i) {
    const std::optional<std::string> command = stream.Next(rng);
    if (!command) continue;
    if (!(answered = send(*command))) break;
    rec->states.push_back(stream.State());
    qz::AppendFileLogMark(log, "ack " + std::to_string(rec->states.size() - 1));
  }
  close(to[1]);
  std::fclose(answers);
  int status = 0;
  waitpid(pid, &status, 0);
  sigaction(SIGPIPE, &old, nullptr);
  if (!answered)
    RecordingFailed(
        "index",
        "idxtool ended (status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
            ") after " + std::to_string(rec->states.size() - 1) + " answered commands");
}

void RecordAdds(const std::string& root, std::mt19937_64& rng, Recorded* rec) {
  rec->store = MakeTrialStore(root + "/store", 0, rng());
  rec->initial = ReadDir(rec->store);
  const std::string log = root + "/log";
  for (int i = 0; i < 8; ++i) {
    const std::string phone = Phone(rng);
    const std::string keys =
        "2" + phone + "{CR}CRASH" + Letters(rng, 2) + "{CR}" + Letters(rng, 3) +
        "{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}1{CR}{CR}{CR}{CR}{CR}{CR}S";
    Run(rec->store, {g_bin + "/custmnt"}, WithLog(CustmntEnv(rec->store, keys), log));
    qz::AppendFileLogMark(log, "ack " + phone);
  }
}

void RecordChanges(const std::string& root, std::mt19937_64& rng, Recorded* rec) {
  rec->store = MakeTrialStore(root + "/store", 30, rng());
  rec->initial = ReadDir(rec->store);
  const std::string log = root + "/log";
  std::vector<std::string> codes;
  for (const std::string& k : Keys(rec->store, "QzC1.IDX", "QzC1.MAP"))
    if (qz::IsNumericCode(k)) codes.push_back(k);
  std::shuffle(codes.begin(), codes.end(), rng);
  for (size_t i = 0; i < codes.size() && i < 5; ++i) {
    const std::string code = qz::RightTrimmedText(codes[i]);
    const std::string to = Phone(rng);
    Run(rec->store, {g_bin + "/custmnt"},
        WithLog(CustmntEnv(rec->store, "3" + code + "{CR}{TAB}1{CR}" + to + "{CR}{ESC}Y{ESC}"),
                log));
    qz::AppendFileLogMark(log, "ack " + code + " " + to);
  }
}

void RecordRoll(const std::string& root, std::mt19937_64& rng, Recorded* rec) {
  rec->store = MakeTrialStore(root + "/store", 40, rng());
  rec->initial = ReadDir(rec->store);
  const std::string log = root + "/log";
  int rc = Run(rec->store, {g_bin + "/arroll", "--everyone"}, WithLog({"QZ_DATE=07-04-1988"}, log));
  if (rc == 0)
    qz::AppendFileLogMark(log, "ack roll");
  else
    RecordingFailed("roll", "arroll --everyone exited " + std::to_string(rc));
}

void RecordRecovery(const std::string& root, std::mt19937_64& rng, Recorded* rec) {
  rec->store = MakeTrialStore(root + "/store", 40, rng());
  rec->initial = ReadDir(rec->store);
  const std::string log = root + "/log";
  int rc = Run(rec->store, {g_bin + "/filefix", "--recover", "customers"},
               WithLog({"QZ_DATE=07-04-1988"}, log));
  if (rc == 0)
    qz::AppendFileLogMark(log, "ack recovery");
  else
    RecordingFailed("recovery", "filefix --recover customers exited " + std::to_string(rc));
}

// ---- Trials ----

struct Verdict {
  bool torn = false, lost = false, orphaned = false, unindexed = false;
  std::string why;
};

// The next program on the cut store, then the checks against what was
// acknowledged (the marks before the cut).
Verdict Judge(const std::string& kind, const std::string& dir, const Recorded& rec,
              const std::vector<std::string>& acks) {
  Verdict v;
  if (kind == "index") {
    const std::string state = IndexState(dir);
    auto it = std::find(rec.states.begin(), rec.states.end(), state);
    if (it == rec.states.end()) {
      v.torn = true;
      v.why = state.substr(0, 160);
      return v;
    }
    const long at = it - rec.states.begin();
    const long acked = acks.empty() ? 0 : std::atol(acks.back().c_str() + 4);
    // The same state may recur; the latest match is the kindest reading.
    long latest = at;
    for (long i = at; i < static_cast<long>(rec.states.size()); ++i)
      if (rec.states[static_cast<size_t>(i)] == state) latest = i;
    if (latest < acked) {
      v.lost = true;
      v.why = "the stream is back at command " + std::to_string(latest) + " of " +
              std::to_string(acked) + " answered";
    }
    return v;
  }
  const std::vector<std::string> env = {"QZ_DATE=07-04-1988"};
  if (kind == "add" || kind == "change") {
    // The next station opens the customer files, which puts back what a
    // step the cut left had half done.
    Run(dir, {g_bin + "/custmnt"}, CustmntEnv(dir, "1{ESC}{ESC}"));
  } else if (kind == "recovery") {
    // The next file recovery undoes one the cut left half done (before it
    // recovers the price file, which the check does not look at).
    Run(dir, {g_bin + "/filefix", "--recover", "prices"}, env);
  } else if (kind == "roll") {
    Run(dir, {g_bin + "/arroll", "--cycle", "ZZ"}, env);
  }
  qz::DataCheckReport r = CheckStore(dir);
  for (const std::string& f : r.faults) {
    if (IsOrphan(f)) {
      v.orphaned = true;
    } else {
      v.torn = true;
    }
    if (v.why.empty()) v.why = f;
  }
  if (!r.notes.empty()) {
    v.unindexed = true;
    if (v.why.empty()) v.why = r.notes[0];
  }
  const std::set<std::string> codes = Keys(dir, "QzC1.IDX", "QzC1.MAP");
  auto has = [&](const std::string& code) {
    for (const std::string& k : codes)
      if (qz::RightTrimmedText(k) == code) return true;
    return false;
  };
  if (kind == "add") {
    for (const std::string& a : acks) {
      const std::string code = a.substr(4);
      if (!has(code)) {
        v.lost = true;
        if (v.why.empty()) v.why = "the acknowledged add of " + code + " is gone";
      }
    }
  } else if (kind == "change") {
    for (const std::string& a : acks) {
      const std::string from = a.substr(4, a.find(' ', 4) - 4), to = a.substr(a.find(' ', 4) + 1);
      if (!has(to)) {
        v.lost = true;
        if (v.why.empty()) v.why = "the acknowledged change of " + from + " to " + to + " is gone";
      }
    }
  } else if (kind == "roll") {
    // Every customer record is as before the roll or as after it, all of
    // them alike; after an acknowledged roll, as after it.
    const auto now = ReadDir(dir);
    const std::string name = "QzC1.Dat";
    auto file = [&](const std::map<std::string, std::string>& m) {
      auto it = m.find(name);
      return it == m.end() ? std::string() : it->second;
    };
    const std::string before = file(rec.initial), after = file(rec.final), got = file(now);
    const size_t len = CustomerRecordLength(dir);
    int as_before = 0, as_after = 0, neither = 0;
    std::string first_neither;
    for (size_t at = 0; len > 0 && at < std::max(before.size(), after.size()); at += len) {
      std::string b = before.substr(std::min(at, before.size()), len);
      std::string a = after.substr(std::min(at, after.size()), len);
      std::string g = got.substr(std::min(at, got.size()), len);
      bool odd = false;
      if (a == b) {
        odd = g != a;
      } else if (g == a) {
        ++as_after;
      } else if (g == b) {
        ++as_before;
      } else {
        odd = true;
      }
      if (!odd) continue;
      ++neither;
      if (first_neither.empty()) {
        // Which bytes differ from the rolled record, for the report.
        size_t from = 0;
        while (from < g.size() && from < a.size() && g[from] == a[from]) ++from;
        size_t to = std::min(g.size(), a.size());
        while (to > from && g[to - 1] == a[to - 1]) --to;
        first_neither = " (record " + std::to_string(at / len + 1) + ", bytes " +
                        std::to_string(from) + " to " + std::to_string(to) +
                        " of it, file offsets " + std::to_string(at + from) + " to " +
                        std::to_string(at + to) + ")";
      }
    }
    if (neither > 0 || (as_before > 0 && as_after > 0)) {
      v.torn = true;
      if (v.why.empty())
        v.why = "customers rolled half: " + std::to_string(as_after) + " rolled, " +
                std::to_string(as_before) + " as before, " + std::to_string(neither) + " neither" +
                first_neither;
    } else if (!acks.empty() && as_before > 0) {
      v.lost = true;
      if (v.why.empty()) v.why = "the acknowledged roll is gone";
    }
  } else if (kind == "recovery") {
    for (const std::string& code : Keys(rec.store, "QzC1.IDX", "QzC1.MAP")) {
      if (!codes.count(code)) {
        v.lost = true;
        if (v.why.empty()) v.why = "customer " + qz::RightTrimmedText(code) + " is gone";
        break;
      }
    }
  }
  return v;
}

void Trials(const std::string& kind, const std::string& root, int trials, std::mt19937_64& rng,
            bool keep, Tally* t) {
  // One recorded run serves up to 250 trials; a new one (new data) for the next.
  Recorded rec;
  int served = 250;
  const std::string log = root + "/log";
  for (int i = 0; i < trials; ++i) {
    if (served == 250) {
      served = 0;
      std::error_code ec;
      fs::remove_all(root, ec);
      fs::create_directories(root);
      rec = Recorded();
      if (kind == "index") RecordIndex(root, rng, &rec);
      if (kind == "add") RecordAdds(root, rng, &rec);
      if (kind == "change") RecordChanges(root, rng, &rec);
      if (kind == "roll") RecordRoll(root, rng, &rec);
      if (kind == "recovery") RecordRecovery(root, rng, &rec);
      rec.final = ReadDir(rec.store);
      std::string bytes;
      qz::ReadFileWhole(log, &bytes);
      qz::DecodeFileLog(bytes, &rec.log);
      // The model must reach what the disk holds: a write the port did
      // not see would make every cut meaningless.
      Disk whole(rec.store, rec.initial);
      for (const qz::FileLogRecord& r : rec.log) whole.Replay(r);
      for (const auto& [name, content] : whole.Current(rec.store)) {
        auto it = rec.final.find(name);
        if (it != rec.final.end() && it->second != content)
          std::fprintf(stderr, "powercut %s: %s was changed outside the file port\n", kind.c_str(),
                       name.c_str());
      }
    }
    ++served;
    ++t->trials;
    // The store's own records: where the run began and ended in the log.
    size_t first = rec.log.size(), last = 0;
    for (size_t k = 0; k < rec.log.size(); ++k) {
      const qz::FileLogRecord& r = rec.log[k];
      if (r.op != 'M' && r.name.rfind(rec.store + "/", 0) == 0) {
        first = std::min(first, k);
        last = k;
      }
    }
    const size_t cut = rng() % (rec.log.size() + 1);
    if (cut > first && cut <= last) ++t->mid;
    Disk disk(rec.store, rec.initial);
    std::vector<std::string> acks;
    for (size_t k = 0; k < cut; ++k) {
      disk.Replay(rec.log[k]);
      if (rec.log[k].op == 'M' && rec.log[k].name.rfind("ack ", 0) == 0)
        acks.push_back(rec.log[k].name);
    }
    int unsynced = 0;
    const auto files = g_kill ? disk.Current(rec.store) : disk.AfterCut(rec.store, rng, &unsynced);
    const std::string& dir = rec.store;
    WriteDir(dir, files);
    Verdict v = Judge(kind, dir, rec, acks);
    t->torn += v.torn;
    t->lost += v.lost;
    t->orphaned += v.orphaned;
    t->unindexed += v.unindexed;
    if (v.torn || v.lost || v.orphaned || v.unindexed) {
      std::fprintf(stderr, "power-cut %s trial %d (cut at %zu of %zu): %s\n", kind.c_str(), i + 1,
                   cut, rec.log.size(), v.why.c_str());
      if (keep) fs::copy(dir, root + "/../failed-" + kind + "-" + std::to_string(i + 1));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  qz::TreatSizeLimitAsWriteError();
  int trials = 100;
  std::string workload = "all";
  uint64_t seed = 1;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--power-cut") {
      continue;  // as crashtrial passes it on
    } else if (a == "--trials" && i + 1 < argc) {
      trials = std::atoi(argv[++i]);
      if (trials < 1) return qz::UsageError(kInfo);
    } else if (a == "--workload" && i + 1 < argc) {
      workload = argv[++i];
      if (workload != "index" && workload != "add" && workload != "change" && workload != "roll" &&
          workload != "recovery" && workload != "all")
        return qz::UsageError(kInfo);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--kill") {
      g_kill = true;
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + a + "\"");
    }
  }
  g_bin = fs::canonical("/proc/self/exe").parent_path().string();
  unsetenv("QZ_DRIVES");
  unsetenv("QZ_STATION");
  unsetenv("QZ_FILE_LOG");
  const std::string root = qz::trial::MakeRunRoot("powercut");
  std::mt19937_64 rng(seed);
  std::vector<std::pair<std::string, Tally>> tallies;
  for (const char* k : {"index", "add", "change", "roll", "recovery"}) {
    if (workload != "all" && workload != k) continue;
    Tally t;
    Trials(k, root + "/" + k, trials, rng, keep, &t);
    tallies.emplace_back(k, t);
  }
  int bad = 0;
  for (const auto& [k, t] : tallies) {
    std::printf(
        "power-cut %s: %d trials, %d cut mid-run, %d torn, %d lost, %d orphaned, %d "
        "unindexed\n",
        k.c_str(), t.trials, t.mid, t.torn, t.lost, t.orphaned, t.unindexed);
    bad += t.torn + t.lost + t.orphaned + t.unindexed;
  }
  if (qz::trial::RemoveRunRootUnlessKept(root, "failed-"))
    std::printf("failed stores kept in %s\n", root.c_str());
  return bad == 0 && !g_recording_failed ? qz::kExitOk : 1;
}
