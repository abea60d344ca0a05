// crashtrial: kills the suite's programs with kill -9 at random instants
// and counts what they leave torn.
//
//   crashtrial [--trials N] [--kind KIND|all] [--seed S] [--keep]
//
// Each trial of a kind runs a real program in a store of its own (a copy of
// a store made in a temporary directory) and kills it with SIGKILL after a
// random delay within the time an undisturbed run takes:
//   index     idxtool running a stream of inserts, deletes and replaces on a
//             pair of its own; afterwards the next locked command's view must
//             pass the index check and equal the state after some prefix of
//             the stream (the killed command wholly done or wholly undone);
//   add       custmnt adding customers one after the other;
//   name      custmnt changing a customer's last name (carried into its
//             tickets' name keys);
//   change    custmnt giving a customer a new code (carried into its
//             tickets, postings and current items);
//   delete    custmnt adding a customer and deleting it again;
//   roll      arroll rolling every account customer;
//   recovery  filefix recovering the customer file.
// After a program trial the next station runs (custmnt's lookup, which opens
// the customer files; arroll finishing an unfinished roll; filefix running
// the recovery again), then the store check (data/data_check.h).  Counted
// per kind: torn pairs and index entries that do not match their records,
// orphaned records, unindexed records, half-carried codes and names, journals
// still pending, files left behind that no undisturbed run leaves, and for
// the roll and the recovery the files that end different from an
// undisturbed run's.  One summary line per kind; exit 1 when any trial found
// anything.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ar/roll_journal.h"
#include "data/data_check.h"
#include "data/file_names.h"
#include "data/index_check.h"
#include "data/index_kit.h"
#include "data/record_file.h"
#include "data/records/record_text.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "platform/program_info.h"
#include "platform/text.h"
#include "tools/trial/trial_support.h"

namespace fs = std::filesystem;

namespace {

using qz::trial::FileBytes;
using qz::trial::Letters;
using qz::trial::Phone;

const qz::ProgramInfo kInfo = {
    .name = "crashtrial",
    .summary = "kills the suite's programs at random and counts what they leave torn",
    .usage =
        "crashtrial [--trials N] [--kind KIND|all] [--seed S] [--keep]\n"
        "crashtrial --power-cut [--workload index|add|change|roll|recovery] [--trials N] "
        "[--seed S]",
    .description =
        "Runs N trials of each kind in stores of its own made in a temporary directory,\n"
        "each killed with SIGKILL at a random instant: an idxtool stream of inserts,\n"
        "deletes and replaces (index), custmnt adding customers (add), changing a\n"
        "customer's name (name) or code (change, carried into its tickets, postings\n"
        "and items), adding and deleting a customer (delete), arroll rolling every\n"
        "account customer (roll) and filefix recovering the customer file (recovery).\n"
        "After each trial the index check (index) or the next station's run and the\n"
        "store check count torn pairs, orphaned and unindexed records, half-carried\n"
        "codes, pending journals, files left behind and, for the roll and the\n"
        "recovery, files that differ from an undisturbed run's.  Prints one line per\n"
        "kind; --keep leaves the stores of the trials that found something.\n"
        "  --trials N  trials of each kind (default 100)\n"
        "  --kind K    index, add, name, change, delete, roll, recovery or all\n"
        "              (default all)\n"
        "  --seed S    seed of the kill instants and the data (default 1)",
    .environment = "",
    .exit_statuses =
        "0   no trial found anything\n"
        "1   some trial left something torn, orphaned, unindexed, half-carried,\n"
        "    pending, behind or different\n"
        "64  bad arguments",
};

std::string g_bin;  // directory of the built programs

// What the trials of a kind found.  torn: faults of an index pair or
// between an index and its records (and, for the index stream, a view that
// is no prefix of the stream); orphaned: records whose customer code names
// no customer; unindexed: live records no index names; half-carried: codes
// (or names) a change carried into some of the customer's records only;
// pending: journals still pending after the next station; left: files a
// trial left that no undisturbed run leaves; differs: files of a killed and
// finished roll or recovery that differ from an undisturbed run's.
struct Tally {
  int trials = 0, killed = 0, bad = 0;
  int torn = 0, orphaned = 0, unindexed = 0, half_carried = 0, pending = 0, left = 0, differs = 0;
  double seconds = 0;
};

// Runs program in dir with the environment additions; kills it after
// delay_us when delay_us >= 0.  True when it was killed by the signal.
bool RunKilled(const std::string& dir, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const std::string& input, long delay_us,
               double* seconds = nullptr) {
  const qz::trial::RunOutcome o = qz::trial::RunProgram(
      {.dir = dir, .argv = argv, .env = env, .input = input, .kill_after_us = delay_us});
  if (seconds != nullptr) *seconds = o.seconds;
  return o.killed;
}

// ---- Index stream trials ----

// The commands of one stream and the model state after each.
void MakeStream(std::mt19937_64& rng, int count, std::string* commands,
                std::vector<std::string>* states) {
  qz::trial::IndexStream stream;
  commands->clear();
  for (const std::string& line : qz::trial::kStreamOpenLines) *commands += line + "\n";
  states->push_back(stream.State());
  for (int i = 0; i < count; ++i) {
    const std::optional<std::string> command = stream.Next(rng);
    if (!command) continue;
    *commands += *command + "\n";
    states->push_back(stream.State());
  }
}

std::string ActualState(const std::string& dir) {
  // The next locked command: a search, which plays back what a dead command
  // left, then the entries as they are.
  qz::trial::InDir(dir, [] {
    qz::IndexKit kit;
    kit.Open(1, qz::trial::kStreamIndex);
    kit.Exact(1, 1, "A");
    kit.CloseAll();
    return 0;
  });
  return qz::trial::IndexPairState(dir, "CRASH.IDX", "CRASH.MAP");
}

// The stream's commands as idxtool's input file.
void WriteInput(const std::string& path, const std::string& commands) {
  qz::WholeFileOptions o;
  o.sync = false;
  const qz::Status s = qz::WriteWholeFile(path, commands, o);
  if (!s.ok()) qz::FatalStop("crashtrial: " + s.message(), qz::kExitStopped);
}

void IndexTrials(const std::string& root, int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  const std::string dir = root + "/index";
  fs::create_directories(dir);
  const std::string input = dir + "/stream.txt";
  const std::vector<std::string> argv = {g_bin + "/idxtool"};
  // How long an undisturbed stream takes: the shortest of three runs of
  // one stream (the first is slowed by a cold start, and kills after the
  // end would test nothing).
  std::string commands;
  std::vector<std::string> states;
  MakeStream(rng, 400, &commands, &states);
  WriteInput(input, commands);
  double full = 1e9;
  for (int i = 0; i < 3; ++i) {
    qz::trial::CreateStreamPair(dir);
    double one = 0;
    RunKilled(dir, argv, {}, input, -1, &one);
    full = std::min(full, one);
  }
  for (int i = 0; i < trials; ++i) {
    commands.clear();
    states.clear();
    MakeStream(rng, 400, &commands, &states);
    WriteInput(input, commands);
    qz::trial::CreateStreamPair(dir);
    long delay = static_cast<long>(rng() % static_cast<uint64_t>(std::max(1.0, full * 1e6)));
    ++t->trials;
    if (RunKilled(dir, argv, {}, input, delay)) ++t->killed;
    std::string actual = ActualState(dir);
    if (std::find(states.begin(), states.end(), actual) == states.end()) {
      ++t->torn;
      ++t->bad;
      std::fprintf(stderr, "index trial %d torn: %s\n", i + 1, actual.substr(0, 200).c_str());
      if (keep) fs::copy(dir, root + "/torn-index-" + std::to_string(i + 1));
    }
  }
}

// ---- Program trials ----

std::string Slurp(const std::string& path) {
  std::string bytes;
  qz::ReadFileWhole(path, &bytes);
  return bytes;
}

// Every file of a store directory but the screen dump.
FileBytes StoreFiles(const std::string& dir) {
  return qz::trial::ReadStoreFiles(dir, "screen.txt");
}

void CopyStore(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive);
}

std::string MakeTrialStore(const std::string& root, const std::string& name, int demo,
                           uint64_t seed, bool accounts = true) {
  const std::string dir = root + "/" + name;
  const qz::Status s = qz::trial::MakeTrialStore(dir, demo, seed, accounts);
  if (!s.ok()) qz::FatalStop("crashtrial: " + s.message(), qz::kExitStopped);
  return dir;
}

// The store check of a directory, run there.
qz::DataCheckReport CheckStore(const std::string& dir) {
  return qz::trial::CheckStore(dir, qz::trial::CheckScope::kWholeStore);
}

// One kind of program trial: the store it starts from, the program and its
// keys (drawn afresh for each run), what the next station runs after a
// kill, and, for the roll and the recovery, the result an undisturbed run
// ends with, which a killed run finished by the next one must equal.
struct ProgramKind {
  const char* name;
  std::string program;                                  // in g_bin
  std::function<std::string(const std::string&)> keys;  // for the store dir
  // The next station, in the dir (the pristine store beside it).
  std::function<void(const std::string&, const std::string&)> next;
  std::function<FileBytes(const std::string&)> outcome;  // compared files; null: none
};

// The screen dump goes beside the store, so that what its writing leaves is
// not taken for the store's.
std::vector<std::string> ProgramEnv(const std::string& dir, const std::string& keys) {
  return {"QZ_KEYS=" + keys, "QZ_SCREEN=" + dir + ".screen.txt", "QZ_DATE=07-04-1988"};
}

void RunProgram(const std::string& dir, const std::string& program, const std::string& keys) {
  RunKilled(dir, {g_bin + "/" + program}, ProgramEnv(dir, keys), "", -1);
}

// Runs trials of a kind: each from a copy of the pristine store, killed at a
// random instant within the time an undisturbed run takes, then the next
// station and the store check.
void ProgramTrials(const std::string& root, const std::string& pristine, const ProgramKind& kind,
                   int trials, std::mt19937_64& rng, bool keep, Tally* t) {
  const std::string dir = root + "/" + kind.name;
  // The shortest of three undisturbed runs (the first is slowed by a cold
  // start, and kills after the end would test nothing); the files they
  // leave are what a trial may leave.
  double full = 1e9;
  std::set<std::string> may_leave;
  FileBytes want;
  for (int i = 0; i < 3; ++i) {
    CopyStore(pristine, dir);
    double one = 0;
    RunKilled(dir, {g_bin + "/" + kind.program}, ProgramEnv(dir, kind.keys(dir)), "", -1, &one);
    full = std::min(full, one);
    kind.next(dir, pristine);
    for (const auto& [name, bytes] : StoreFiles(dir)) may_leave.insert(name);
    if (kind.outcome) want = kind.outcome(dir);
  }
  for (int i = 0; i < trials; ++i) {
    CopyStore(pristine, dir);
    const std::string keys = kind.keys(dir);
    long delay = static_cast<long>(rng() % static_cast<uint64_t>(std::max(1.0, full * 1e6)));
    ++t->trials;
    if (RunKilled(dir, {g_bin + "/" + kind.program}, ProgramEnv(dir, keys), "", delay)) ++t->killed;
    kind.next(dir, pristine);
    qz::DataCheckReport r = CheckStore(dir);
    int left = 0;
    std::string first_left;
    for (const auto& [name, bytes] : StoreFiles(dir)) {
      if (may_leave.count(name) == 0) {
        if (left++ == 0) first_left = name;
      }
    }
    int differs = 0;
    std::string first_differs;
    if (kind.outcome) {
      FileBytes got = kind.outcome(dir);
      for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end() || it->second != bytes) {
          if (differs++ == 0) first_differs = name;
        }
      }
    }
    t->torn += r.torn;
    t->orphaned += r.orphaned;
    t->unindexed += r.unindexed;
    t->half_carried += r.half_carried + r.stale_names;
    t->pending += static_cast<int>(r.pending.size());
    t->left += left;
    t->differs += differs;
    const bool bad = !r.ok() || r.unindexed > 0 || r.stale_names > 0 || !r.pending.empty() ||
                     left > 0 || differs > 0;
    if (!bad) continue;
    ++t->bad;
    std::string why = !r.faults.empty()    ? r.faults[0]
                      : !r.pending.empty() ? r.pending[0]
                      : left > 0           ? "left behind: " + first_left
                      : differs > 0        ? "differs from an undisturbed run: " + first_differs
                      : r.notes.empty()    ? ""
                                           : r.notes[0];
    std::fprintf(stderr, "%s trial %d (kill at %ld us): %s\n", kind.name, i + 1, delay,
                 why.c_str());
    if (keep)
      fs::copy(dir, root + "/torn-" + kind.name + "-" + std::to_string(i + 1),
               fs::copy_options::recursive);
  }
}

// A phone-coded customer of the store with its code, read from the index.
std::string SomePhoneCode(const std::string& dir, std::mt19937_64& rng) {
  std::vector<std::string> codes;
  for (const std::string& code : qz::trial::IndexKeys(dir, "QzC1.IDX", "QzC1.MAP"))
    if (qz::IsNumericCode(code)) codes.push_back(code);
  return codes.empty() ? std::string() : codes[rng() % codes.size()];
}

std::string AddKeys(std::mt19937_64& rng, const std::string& phone) {
  std::string last = "CRASH" + std::string(1, static_cast<char>('A' + rng() % 26)) +
                     std::string(1, static_cast<char>('A' + rng() % 26));
  return "2" + phone + "{CR}" + last + "{CR}" + Letters(rng, 8).substr(0, 3) +
         "{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
}

// The customer maintenance the next station runs: its lookup opens the
// customer files, which plays back what the dead one left.
void NextCustmnt(const std::string& dir, const std::string&) {
  RunProgram(dir, "custmnt", "1{ESC}{ESC}");
}

// A roll of some station is unfinished in the store (its progress record,
// or an old roll journal, has customers not yet done).
bool RollUnfinished(const std::string& dir) {
  return qz::trial::InDir(dir, [] {
    qz::FileLayer files;
    qz::FileTable table;
    bool unfinished = false;
    if (qz::ReadFileTable(files, &table).ok()) {
      qz::FileNames names;
      qz::BuildFileNames(table, qz::kRowCustomer, &names);
      unfinished = !qz::UnfinishedRollStation(names.dataFileName).empty();
    }
    files.CloseAllFiles();
    return unfinished;
  });
}

// The data files and index entries a roll or a recovery changes.
FileBytes Outcome(const std::string& dir, const std::vector<std::string>& names) {
  FileBytes files = StoreFiles(dir), out;
  for (const std::string& n : names) {
    if (qz::UpperText(n.substr(n.size() - 3)) == "IDX") {
      std::string entries;
      const std::string stem = dir + "/" + n.substr(0, n.size() - 3);
      for (const qz::IndexEntryText& e : qz::ListIndexPair(stem + "IDX", stem + "MAP"))
        entries += std::to_string(e.keyno) + " " + e.key + " " + std::to_string(e.record) + "\n";
      out[n] = entries;
    } else {
      out[n] = files[n];
    }
  }
  return out;
}

std::vector<ProgramKind> ProgramKinds(std::mt19937_64& rng) {
  std::vector<ProgramKind> kinds;
  // Customers added one after the other.
  kinds.push_back({"add", "custmnt",
                   [&rng](const std::string&) {
                     // One menu choice, then six adds in a row.
                     std::string keys = "2";
                     for (int i = 0; i < 6; ++i) keys += AddKeys(rng, Phone(rng)).substr(1);
                     return keys;
                   },
                   NextCustmnt, nullptr});
  // A customer's last name changed: its tickets carry the new name key.
  kinds.push_back({"name", "custmnt",
                   [&rng](const std::string& dir) {
                     return "3" + SomePhoneCode(dir, rng) + "{CR}{TAB}2{CR}RENAMED" +
                            std::string(1, static_cast<char>('A' + rng() % 26)) + "{CR}{ESC}Y{ESC}";
                   },
                   NextCustmnt, nullptr});
  // A customer's code changed: its tickets, postings and items carry it.
  kinds.push_back({"change", "custmnt",
                   [&rng](const std::string& dir) {
                     return "3" + SomePhoneCode(dir, rng) + "{CR}{TAB}1{CR}" + Phone(rng) +
                            "{CR}{ESC}Y{ESC}";
                   },
                   NextCustmnt, nullptr});
  // A customer added and deleted again (the demo customers all have
  // drop-ins or items, which a delete refuses).
  kinds.push_back({"delete", "custmnt",
                   [&rng](const std::string&) {
                     const std::string phone = Phone(rng);
                     return AddKeys(rng, phone) + "{ESC}4" + phone + "{CR}{TAB}Y{ESC}";
                   },
                   NextCustmnt, nullptr});
  // The roll of every account customer; the next station finishes it.
  kinds.push_back({"roll", "arroll", [](const std::string&) { return std::string("1+"); },
                   [](const std::string& dir, const std::string& pristine) {
                     // Killed before its first customer, it is started again;
                     // else the next start tidies what a roll whose customers
                     // were all done left.
                     if (RollUnfinished(dir))
                       RunProgram(dir, "arroll", "+");
                     else if (Slurp(dir + "/QzC1.Dat") == Slurp(pristine + "/QzC1.Dat"))
                       RunProgram(dir, "arroll", "1+");
                     else
                       RunProgram(dir, "arroll", "");
                   },
                   [](const std::string& dir) {
                     return Outcome(dir, {"QzC1.Dat", "QzC1.IDX", "QzA1.Dat", "QzA1.IDX"});
                   }});
  // The customer recovery; the next station runs it again.
  kinds.push_back({"recovery", "filefix",
                   [](const std::string&) { return std::string("1{TAB}N{ESC}{ESC}"); },
                   [](const std::string& dir, const std::string&) {
                     RunProgram(dir, "filefix", "1{TAB}N{ESC}{ESC}");
                   },
                   [](const std::string& dir) {
                     FileBytes all = StoreFiles(dir);
                     FileBytes out;
                     for (const char* n : {"QzC1.Dat", "QzC1.IDX", "QzC1.MAP", "QzC1.REJ"})
                       out[n] = all[n];
                     return out;
                   }});
  return kinds;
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
  const std::vector<std::string> all_kinds = {"index",  "add",  "name",    "change",
                                              "delete", "roll", "recovery"};
  const std::vector<std::string> args = qz::CommandArguments(argc, argv);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trials" && i + 1 < args.size()) {
      trials = std::atoi(args[++i].c_str());
      if (trials < 1)
        return qz::UsageError(kInfo, "--trials \"" + args[i] + "\": a number above 0");
    } else if (a == "--kind" && i + 1 < args.size()) {
      kind = args[++i];
      if (kind != "all" && std::find(all_kinds.begin(), all_kinds.end(), kind) == all_kinds.end())
        return qz::UsageError(kInfo, "--kind \"" + kind +
                                         "\": index, add, name, change, delete, roll, recovery "
                                         "or all");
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
  const std::string root = qz::trial::MakeRunRoot("crashtrial");
  std::mt19937_64 rng(seed);
  std::vector<ProgramKind> programs = ProgramKinds(rng);
  std::vector<std::pair<std::string, Tally>> tallies;
  for (const std::string& k : all_kinds) {
    if (kind != "all" && kind != k) continue;
    Tally t;
    auto start = std::chrono::steady_clock::now();
    if (k == "index") {
      IndexTrials(root, trials, rng, keep, &t);
    } else {
      for (const ProgramKind& p : programs) {
        if (p.name != k) continue;
        // The store each trial starts from: customers with tickets and
        // A/R items, all of them account customers.
        const std::string pristine = MakeTrialStore(root, "pristine-" + k,
                                                    k == "add"    ? 0
                                                    : k == "roll" ? 120
                                                                  : 40,
                                                    rng());
        ProgramTrials(root, pristine, p, trials, rng, keep, &t);
      }
    }
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tallies.emplace_back(k, t);
  }
  int bad = 0;
  for (const auto& [k, t] : tallies) {
    std::printf(
        "%-8s %d trials, %d killed mid-run: %d torn, %d orphaned, %d unindexed, %d half-carried, "
        "%d pending, %d left behind, %d differing; %.1f s\n",
        k.c_str(), t.trials, t.killed, t.torn, t.orphaned, t.unindexed, t.half_carried, t.pending,
        t.left, t.differs, t.seconds);
    bad += t.bad;
  }
  if (qz::trial::RemoveRunRootUnlessKept(root, "torn-"))
    std::printf("stores of the trials that found something kept in %s\n", root.c_str());
  return bad == 0 ? qz::kExitOk : 1;
}
