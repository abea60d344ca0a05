// crashtrial: kills index commands and customer saves with kill -9 at
// random instants and counts what they leave torn.
//
//   crashtrial [--trials N] [--kind index|add|change|all] [--seed S] [--keep]
//
// Each trial of a kind runs a real program in a store of its own (made in a
// temporary directory) and kills it with SIGKILL after a random delay
// within the time an undisturbed run takes:
//   index   idxtool running a stream of inserts, deletes and replaces on a
//           pair of its own; afterwards the next locked command's view must
//           pass the index check and equal the state after some prefix of
//           the stream (the killed command wholly done or wholly undone);
//   add     custmnt adding customers one after the other;
//   change  custmnt giving a customer with tickets and A/R items a new code.
// After an add or change trial a second custmnt run (the next station)
// opens the customer files, which plays back what the dead one left, and
// the data-aware check of every keyed file (data/data_check.h) must find no
// fault.  The counts of torn results are printed per kind; exit 1 when any.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/data_check.h"
#include "data/file_names.h"
#include "data/index_check.h"
#include "data/index_kit.h"
#include "data/keyed_files.h"
#include "data/record_file.h"
#include "data/records/customer.h"
#include "data/records/record_text.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/program_info.h"
#include "setup/store_maker.h"

namespace fs = std::filesystem;

namespace {

const qz::ProgramInfo kInfo = {
    .name = "crashtrial",
    .summary = "kills index commands and customer saves at random and counts torn results",
    .usage =
        "crashtrial [--trials N] [--kind index|add|change|all] [--seed S] [--keep]\n"
        "crashtrial --power-cut [--workload index|add|change|roll|recovery] [--trials N] "
        "[--seed S]",
    .description =
        "Runs N trials of each kind in stores of its own made in a temporary directory:\n"
        "an idxtool stream of inserts, deletes and replaces, custmnt adding customers,\n"
        "and custmnt changing a customer's code (carried into its tickets and A/R\n"
        "items), each killed with SIGKILL at a random instant.  After each trial the\n"
        "index check (index) or the next station's run and the data-aware check of\n"
        "every keyed file (add, change) must find nothing torn.  Prints the counts;\n"
        "--keep leaves the stores of torn trials for a look.\n"
        "  --trials N  trials of each kind (default 100)\n"
        "  --kind K    index, add, change or all (default all)\n"
        "  --seed S    seed of the kill instants and the data (default 1)",
    .environment = "",
    .exit_statuses =
        "0   nothing torn\n"
        "1   some trial left something torn\n"
        "64  bad arguments",
};

std::string g_bin;  // directory of the built programs

struct Tally {
  int trials = 0, killed = 0, torn = 0, unindexed = 0;
  double seconds = 0;
};

// Runs program in dir with the environment additions; kills it after
// delay_us when delay_us >= 0.  True when it was killed by the signal.
bool RunKilled(const std::string& dir, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const std::string& input, long delay_us,
               double* seconds = nullptr) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    FILE* in = input.empty() ? std::fopen("/dev/null", "r") : std::fopen(input.c_str(), "r");
    if (in != nullptr) dup2(fileno(in), 0);
    FILE* out = std::fopen("/dev/null", "w");
    if (out != nullptr) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    alarm(60);
    execv(args[0], args.data());
    _exit(127);
  }
  if (delay_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (seconds != nullptr) {
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> CustmntEnv(const std::string& dir, const std::string& keys) {
  return {"QZ_KEYS=" + keys, "QZ_SCREEN=" + dir + "/screen.txt", "QZ_DATE=07-04-1988"};
}

// ---- Index stream trials ----

struct Model {
  std::map<uint32_t, std::pair<std::string, std::string>> live;
  std::vector<uint32_t> released;
  uint32_t high = 0;
  std::string State() const {
    std::vector<std::string> rows;
    for (const auto& [rec, keys] : live) {
      rows.push_back("1 " + keys.first + " " + std::to_string(rec));
      rows.push_back("2 " + keys.second + " " + std::to_string(rec));
    }
    std::sort(rows.begin(), rows.end());
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
  }
};

std::string Key(std::mt19937_64& rng) {
  std::string k;
  for (int i = 0; i < 8; ++i) k.push_back(static_cast<char>('A' + rng() % 26));
  return k;
}

// The commands of one stream and the model state after each.
void MakeStream(std::mt19937_64& rng, int count, std::string* commands,
                std::vector<std::string>* states) {
  Model m;
  *commands = "Y\\2\nO\\CRASH.IDX\\1\n";
  states->push_back(m.State());
  std::set<std::string> used;
  for (int i = 0; i < count; ++i) {
    int what = static_cast<int>(rng() % 4);
    if (m.live.empty() || what < 2) {
      std::string a = Key(rng), b = Key(rng);
      if (!used.insert(a).second || !used.insert(b).second) continue;
      uint32_t rec = m.released.empty() ? ++m.high : m.released.back();
      if (!m.released.empty() && rec == m.released.back()) m.released.pop_back();
      m.live[rec] = {a, b};
      *commands += "I\\1\\" + a + "\\" + b + "\n";
    } else {
      auto it = m.live.begin();
      std::advance(it, static_cast<long>(rng() % m.live.size()));
      uint32_t rec = it->first;
      if (what == 2) {
        *commands += "D\\" + std::to_string(rec) + "\\Y\\1\\" + it->second.first + "\\" +
                     it->second.second + "\n";
        m.live.erase(it);
        m.released.push_back(rec);
      } else {
        std::string a = Key(rng);
        if (!used.insert(a).second) continue;
        *commands += "R\\1\\" + std::to_string(rec) + "\\1\\" + it->second.first + "\\" + a + "\n";
        it->second.first = a;
      }
    }
    states->push_back(m.State());
  }
}

std::string ActualState(const std::string& dir) {
  // The next locked command: a search, which plays back what a dead command
  // left, then the entries as they are.
  qz::IndexKit kit;
  const std::string idx = dir + "/CRASH.IDX";
  std::string cwd = fs::current_path().string();
  fs::current_path(dir);
  kit.Open(1, "CRASH.IDX");
  kit.Exact(1, 1, "A");
  kit.CloseAll();
  fs::current_path(cwd);
  qz::IndexCheckResult check = qz::CheckIndexPair(idx, dir + "/CRASH.MAP", false);
  if (!check.ok) return "FAULT " + check.fault;
  std::vector<std::string> rows;
  for (const qz::IndexEntryText& e : qz::ListIndexPair(idx, dir + "/CRASH.MAP")) {
    rows.push_back(std::to_string(e.keyno) + " " + e.key + " " + std::to_string(e.record));
  }
  std::sort(rows.begin(), rows.end());
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

void CreatePair(const std::string& dir) {
  std::string cwd = fs::current_path().string();
  fs::current_path(dir);
  qz::IndexKit kit;
  kit.Create(1, "CRASH.IDX", 8, 2, 'A');
  kit.CloseAll();
  fs::current_path(cwd);
}

void IndexTrials(const std::string& root, int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  const std::string dir = root + "/index";
  fs::create_directories(dir);
  const std::string input = dir + "/stream.txt";
  const std::vector<std::string> argv = {g_bin + "/idxtool"};
  // How long an undisturbed stream takes.
  std::string commands;
  std::vector<std::string> states;
  MakeStream(rng, 400, &commands, &states);
  std::ofstream(input, std::ios::trunc) << commands;
  CreatePair(dir);
  double full = 0;
  RunKilled(dir, argv, {}, input, -1, &full);
  for (int i = 0; i < trials; ++i) {
    commands.clear();
    states.clear();
    MakeStream(rng, 400, &commands, &states);
    std::ofstream(input, std::ios::trunc) << commands;
    CreatePair(dir);
    long delay = static_cast<long>(rng() % static_cast<uint64_t>(std::max(1.0, full * 1e6)));
    ++t->trials;
    if (RunKilled(dir, argv, {}, input, delay)) ++t->killed;
    std::string actual = ActualState(dir);
    if (std::find(states.begin(), states.end(), actual) == states.end()) {
      ++t->torn;
      std::fprintf(stderr, "index trial %d torn: %s\n", i + 1, actual.substr(0, 200).c_str());
      if (keep) fs::copy(dir, root + "/torn-index-" + std::to_string(i + 1));
    }
  }
}

// ---- Customer trials ----

std::string MakeTrialStore(const std::string& root, const std::string& name, int demo,
                           uint64_t seed) {
  qz::StoreOptions o;
  o.dir = root + "/" + name;
  o.demo_customers = demo;
  o.seed = seed;
  o.demo_all_accounts = true;
  qz::Status s = qz::MakeStore(o);
  if (!s.ok()) qz::FatalStop("crashtrial: " + s.message(), qz::kExitStopped);
  return o.dir;
}

// After a killed run: the next station, then the check.
bool Torn(const std::string& dir, Tally* t, const char* kind, int trial) {
  RunKilled(dir, {g_bin + "/custmnt"}, CustmntEnv(dir, "1{ESC}{ESC}"), "", -1);
  std::string cwd = fs::current_path().string();
  fs::current_path(dir);
  qz::FileLayer files;
  qz::FileTable table;
  qz::Status s = qz::ReadFileTable(files, &table);
  files.CloseAllFiles();
  qz::DataCheckReport r = qz::CheckKeyedData(table);
  fs::current_path(cwd);
  if (!s.ok()) r.faults.push_back(s.message());
  if (!r.notes.empty()) ++t->unindexed;  // an unindexed record (invisible, reused)
  if (r.ok()) return false;
  std::fprintf(stderr, "%s trial %d torn: %s\n", kind, trial, r.faults[0].c_str());
  return true;
}

// custmnt runs with the key scripts of script(), each killed at a random
// instant within the time an undisturbed run takes, each followed by the
// next station and the check.
template <typename Script>
void CustmntTrials(const std::string& root, const std::string& dir, const char* kind,
                   Script&& script, int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  // The shortest of three undisturbed runs: the first one is slowed by a
  // cold start, and kills after the end would test nothing.
  double full = 1e9;
  for (int i = 0; i < 3; ++i) {
    double one = 0;
    RunKilled(dir, {g_bin + "/custmnt"}, CustmntEnv(dir, script()), "", -1, &one);
    full = std::min(full, one);
  }
  for (int i = 0; i < trials; ++i) {
    long delay = static_cast<long>(rng() % static_cast<uint64_t>(std::max(1.0, full * 1e6)));
    ++t->trials;
    if (RunKilled(dir, {g_bin + "/custmnt"}, CustmntEnv(dir, script()), "", delay)) ++t->killed;
    if (Torn(dir, t, kind, i + 1)) {
      ++t->torn;
      if (keep) fs::copy(dir, root + "/torn-" + kind + "-" + std::to_string(i + 1));
    }
  }
}

std::string Phone(std::mt19937_64& rng) { return std::to_string(2000000 + rng() % 7000000); }

void AddTrials(const std::string& root, int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  const std::string dir = MakeTrialStore(root, "add", 0, rng());
  auto script = [&] {
    std::string keys = "2";
    for (int i = 0; i < 6; ++i) {
      std::string last = "CRASH" + std::string(1, static_cast<char>('A' + rng() % 26)) +
                         std::string(1, static_cast<char>('A' + rng() % 26));
      keys += Phone(rng) + "{CR}" + last + "{CR}" + Key(rng).substr(0, 3) +
              "{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
    }
    return keys;
  };
  CustmntTrials(root, dir, "add", script, trials, rng, keep, t);
}

// A phone-coded customer of the store with its code, read from the index.
std::string SomePhoneCode(const std::string& dir, std::mt19937_64& rng) {
  std::vector<std::string> codes;
  for (const qz::IndexEntryText& e : qz::ListIndexPair(dir + "/QzC1.IDX", dir + "/QzC1.MAP")) {
    if (e.keyno == 1 && qz::IsNumericCode(e.key)) codes.push_back(e.key);
  }
  return codes.empty() ? std::string() : codes[rng() % codes.size()];
}

void ChangeTrials(const std::string& root, int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  const std::string dir = MakeTrialStore(root, "change", 40, rng());
  auto script = [&] {
    std::string code = SomePhoneCode(dir, rng);
    return "3" + code + "{CR}{TAB}1{CR}" + Phone(rng) + "{CR}{ESC}Y{ESC}";
  };
  CustmntTrials(root, dir, "change", script, trials, rng, keep, t);
}

}  // namespace

int main(int argc, char** argv) {
  // --power-cut: the power-cut simulator (tools/powercut.cc) takes over.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--power-cut") {
      const std::string powercut =
          fs::canonical("/proc/self/exe").parent_path().string() + "/powercut";
      execv(powercut.c_str(), argv);
      qz::FatalIoErrno(powercut, errno);
    }
  }
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  qz::TreatSizeLimitAsWriteError();
  int trials = 100;
  std::string kind = "all";
  uint64_t seed = 1;
  bool keep = false;
  const std::vector<std::string> args = qz::CommandArguments(argc, argv);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trials" && i + 1 < args.size()) {
      trials = std::atoi(args[++i].c_str());
      if (trials < 1)
        return qz::UsageError(kInfo, "--trials \"" + args[i] + "\": a number above 0");
    } else if (a == "--kind" && i + 1 < args.size()) {
      kind = args[++i];
      if (kind != "index" && kind != "add" && kind != "change" && kind != "all") {
        return qz::UsageError(kInfo, "--kind \"" + kind + "\": index, add, change or all");
      }
    } else if (a == "--seed" && i + 1 < args.size()) {
      seed = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else if (a == "--keep") {
      keep = true;
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + a + "\"");
    }
  }
  g_bin = fs::canonical("/proc/self/exe").parent_path().string();
  unsetenv("QZ_DRIVES");
  unsetenv("QZ_STATION");
  char templ[] = "/tmp/crashtrial.XXXXXX";
  if (mkdtemp(templ) == nullptr) qz::FatalIoErrno("/tmp", errno);
  const std::string root = templ;
  std::mt19937_64 rng(seed);
  std::map<std::string, Tally> tallies;
  for (const char* k : {"index", "add", "change"}) {
    if (kind != "all" && kind != k) continue;
    Tally& t = tallies[k];
    auto start = std::chrono::steady_clock::now();
    if (std::string(k) == "index") IndexTrials(root, trials, rng, keep, &t);
    if (std::string(k) == "add") AddTrials(root, trials, rng, keep, &t);
    if (std::string(k) == "change") ChangeTrials(root, trials, rng, keep, &t);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int torn = 0;
  for (const auto& [k, t] : tallies) {
    std::printf(
        "%-6s %d trials, %d killed mid-run, %d torn, %d checks noting an unindexed record, %.1f "
        "s\n",
        k.c_str(), t.trials, t.killed, t.torn, t.unindexed, t.seconds);
    torn += t.torn;
  }
  bool any_kept = false;
  for (const auto& e : fs::directory_iterator(root))
    any_kept |= e.path().filename().string().rfind("torn-", 0) == 0;
  if (!any_kept) {
    std::error_code ec;
    fs::remove_all(root, ec);
  } else {
    std::printf("torn stores kept in %s\n", root.c_str());
  }
  return torn == 0 ? qz::kExitOk : 1;
}
