// The helpers the crash trials and the power-cut simulator share: running
// a program as its own process, trial stores, the store check, the index
// stream and its model.
#include "tools/trial/trial_support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <thread>

#include "data/file_names.h"
#include "data/index_check.h"
#include "data/index_kit.h"
#include "data/record_file.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "setup/store_maker.h"

namespace fs = std::filesystem;

namespace qz::trial {

// The child sets itself up between the fork and execv, while the parent times it, kills it when
// asked, and collects its status.
RunOutcome RunProgram(const RunRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The directory changes first, so a relative input file or program path is looked up from
    // request.dir. _exit ends the child without running the exit handlers it inherited from the
    // parent.
    if (chdir(request.dir.c_str()) != 0) _exit(126);
    OpenOptions device = OpenOptions::Read();
    device.special_ok = true;
    File in_file, out_file;
    OpenFile(request.input.empty() ? "/dev/null" : request.input, device, &in_file);
    device.write = device.write_only = true;
    OpenFile("/dev/null", device, &out_file);
    const int in = in_file.Release(), out = out_file.Release();
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // putenv keeps the pointer rather than a copy; the strings belong to request, which lives
    // until execv replaces the process.
    for (const std::string& e : request.env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A pending alarm survives execv, so the limit covers the new program; 0 would set no limit.
    alarm(request.alarm_seconds);
    execv(args[0], args.data());
    _exit(127);
  }
  if (request.kill_after_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(request.kill_after_us));
    // A child that has already ended stays a zombie until waitpid, so its pid can not have passed
    // to another process.
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunOutcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A program that finishes before the delay keeps its own exit code and is not killed; one ended
  // by SIGALRM gives -1 and is not killed either.
  o.killed = request.kill_after_us >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return o;
}

FileBytes ReadStoreFiles(const std::string& dir, const std::string& skip) {
  FileBytes files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == skip || !e.is_regular_file()) continue;
    std::string bytes;
    ReadFileWhole(e.path().string(), &bytes);
    files[name] = std::move(bytes);
  }
  return files;
}

Status MakeTrialStore(const std::string& dir, int demo_customers, uint64_t seed, bool accounts) {
  StoreOptions o;
  o.dir = dir;
  o.demo_customers = demo_customers;
  o.seed = seed;
  o.demo_all_accounts = accounts;
  return MakeStore(o);
}

std::string MakeRunRoot(const std::string& tool) {
  // mkdtemp writes the chosen name over the X's in place, so templ itself becomes the result.
  std::string templ = "/tmp/" + tool + ".XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) FatalIoErrno("/tmp", errno);
  return templ;
}

bool RemoveRunRootUnlessKept(const std::string& root, const std::string& kept_prefix) {
  // Only the entries directly in root are looked at, and an empty prefix matches each of them.
  bool kept = false;
  for (const auto& e : fs::directory_iterator(root))
    kept |= e.path().filename().string().rfind(kept_prefix, 0) == 0;
  if (!kept) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return kept;
}

DataCheckReport CheckStore(const std::string& dir, CheckScope scope) {
  return InDir(dir, [scope] {
    FileLayer files;
    FileTable table;
    const Status s = ReadFileTable(files, &table);
    files.CloseAllFiles();
    DataCheckReport r;
    // With no table there is nothing to check against, so the report holds just this one fault.
    if (!s.ok()) {
      r.faults.push_back(s.message());
      ++r.torn;
    } else if (scope == CheckScope::kWholeStore) {
      r = CheckStoreData(table);
    } else {
      r = CheckKeyedData(table);
    }
    return r;
  });
}

std::vector<std::string> IndexKeys(const std::string& dir, const std::string& index,
                                   const std::string& map, int keyno) {
  std::vector<std::string> keys;
  for (const IndexEntryText& e : ListIndexPair(dir + "/" + index, dir + "/" + map))
    if (e.keyno == keyno) keys.push_back(e.key);
  return keys;
}

// The remainder runs from 0 to 6999999, so the codes run from 2000000 to 8999999 and stay at seven
// digits.
std::string Phone(std::mt19937_64& rng) { return std::to_string(2000000 + rng() % 7000000); }

std::string Letters(std::mt19937_64& rng, int n) {
  std::string k;
  for (int i = 0; i < n; ++i) k.push_back(static_cast<char>('A' + rng() % 26));
  return k;
}

void CreateStreamPair(const std::string& dir) {
  InDir(dir, [] {
    IndexKit kit;
    kit.Create(1, kStreamIndex, 8, 2, 'A');
    kit.CloseAll();
    // InDir stores what the function returns, so it must return a value.
    return 0;
  });
}

std::optional<std::string> IndexStream::Next(std::mt19937_64& rng) {
  // Draws 0 and 1 insert, 2 deletes and 3 replaces; an empty model inserts whatever the draw.
  const int what = static_cast<int>(rng() % 4);
  if (live_.empty() || what < 2) {
    std::string a = Letters(rng, 8), b = Letters(rng, 8);
    // used_ only grows, so a deleted or replaced key never comes back. When b is taken, a stays
    // used but the entries do not change.
    if (!used_.insert(a).second || !used_.insert(b).second) return std::nullopt;
    // The insert command names no record, so the model must predict it: the last one released,
    // else the next new one. After inserts 1, 2, 3 and deletes of 2 then 1, the next inserts get
    // 1, 2 and 4.
    const uint32_t rec = released_.empty() ? ++high_ : released_.back();
    if (!released_.empty() && rec == released_.back()) released_.pop_back();
    live_[rec] = {a, b};
    return "I\\1\\" + a + "\\" + b;
  }
  auto it = live_.begin();
  std::advance(it, static_cast<long>(rng() % live_.size()));
  const uint32_t rec = it->first;
  if (what == 2) {
    std::string command =
        "D\\" + std::to_string(rec) + "\\Y\\1\\" + it->second.first + "\\" + it->second.second;
    live_.erase(it);
    released_.push_back(rec);
    return command;
  }
  std::string a = Letters(rng, 8);
  if (!used_.insert(a).second) return std::nullopt;
  // Only the first key changes. The command needs the old key, so it is built before the model is
  // updated.
  std::string command = "R\\1\\" + std::to_string(rec) + "\\1\\" + it->second.first + "\\" + a;
  it->second.first = a;
  return command;
}

namespace {

// The sort is by text, so record 10 comes before record 9 under equal keys; both state functions
// use it, which lets their results be compared as strings.
std::string SortedLines(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

}  // namespace

std::string IndexStream::State() const {
  std::vector<std::string> rows;
  for (const auto& [rec, keys] : live_) {
    rows.push_back("1 " + keys.first + " " + std::to_string(rec));
    rows.push_back("2 " + keys.second + " " + std::to_string(rec));
  }
  return SortedLines(std::move(rows));
}

std::string IndexPairState(const std::string& dir, const std::string& index,
                           const std::string& map) {
  const std::string idx = dir + "/" + index, mp = dir + "/" + map;
  const IndexCheckResult check = CheckIndexPair(idx, mp, false);
  // State lines begin with a key number, so a fault text never equals a model state.
  if (!check.ok) return "FAULT " + check.fault;
  std::vector<std::string> rows;
  for (const IndexEntryText& e : ListIndexPair(idx, mp))
    rows.push_back(std::to_string(e.keyno) + " " + e.key + " " + std::to_string(e.record));
  return SortedLines(std::move(rows));
}

}  // namespace qz::trial
