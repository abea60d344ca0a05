// What the crash trials (crashtrial) and the power-cut simulator (powercut)
// share: a program of the suite run as its own process (killed after a
// delay when asked), trial stores made and read whole, the store check run
// in a store's directory, and the index stream both drive through idxtool
// with the model of the entries after each command.
//
//   RunOutcome o = RunProgram({.dir = store, .argv = {bin + "/custmnt"},
//                              .env = {"QZ_KEYS=1{ESC}"}, .kill_after_us = 3000});
//   if (o.killed) ...
#ifndef QZ_TOOLS_TRIAL_TRIAL_SUPPORT_H_
#define QZ_TOOLS_TRIAL_TRIAL_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/data_check.h"
#include "platform/status.h"

namespace qz::trial {

// ---- Running programs ----

struct RunRequest {
  std::string dir;                // the program's working directory
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // "NAME=value" added to the environment
  std::string input;              // standard input from this file; "": /dev/null
  long kill_after_us = -1;        // >= 0: SIGKILL this long after the start
  unsigned alarm_seconds = 60;    // a program that hangs is stopped by SIGALRM
};

struct RunOutcome {
  int exit_code = -1;   // the exit status, or -1 when a signal ended it
  bool killed = false;  // ended by the SIGKILL asked for
  double seconds = 0;   // from the start to its end
};

// Runs the program as its own process, its standard output and error to
// /dev/null, and waits for its end.
RunOutcome RunProgram(const RunRequest& request);

// ---- Stores ----

// The files of a store directory by name: their bytes.
using FileBytes = std::map<std::string, std::string>;

// Every regular file of dir, but the one named skip.
FileBytes ReadStoreFiles(const std::string& dir, const std::string& skip = std::string());

// Makes a store with demo customers at dir (all of them account customers
// when accounts).
Status MakeTrialStore(const std::string& dir, int demo_customers, uint64_t seed, bool accounts);

// A new temporary directory /tmp/<tool>.XXXXXX for a run's stores; stops
// the program when none can be made.
std::string MakeRunRoot(const std::string& tool);

// Removes root unless it holds an entry whose name starts with kept_prefix;
// true when something was kept (and root left).
bool RemoveRunRootUnlessKept(const std::string& root, const std::string& kept_prefix);

// Runs f with dir as the current directory.
template <typename F>
auto InDir(const std::string& dir, F&& f) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto result = f();
  std::filesystem::current_path(cwd);
  return result;
}

enum class CheckScope {
  kKeyedFiles,  // every index against its records (CheckKeyedData)
  kWholeStore,  // and every ticket, posting and item against its customer (CheckStoreData)
};

// The store check of dir, run there.  A file table that can not be read is
// a fault (counted torn).
DataCheckReport CheckStore(const std::string& dir, CheckScope scope);

// The keys of key number keyno of an index pair of dir, in index order.
std::vector<std::string> IndexKeys(const std::string& dir, const std::string& index,
                                   const std::string& map, int keyno = 1);

// A phone number as a customer code: seven digits, from 2000000.
std::string Phone(std::mt19937_64& rng);

// n capital letters drawn from rng.
std::string Letters(std::mt19937_64& rng, int n);

// ---- The index stream ----

// The pair the index stream works on, CRASH.IDX with its map, and the
// lines that open it in idxtool (yes to the station prompt, then the open).
inline constexpr const char* kStreamIndex = "CRASH.IDX";
inline const std::vector<std::string> kStreamOpenLines = {"Y\\2", "O\\CRASH.IDX\\1"};

// Creates the stream's empty pair (two keys of 8 bytes) in dir.
void CreateStreamPair(const std::string& dir);

// A random stream of inserts, deletes and replaces, with the model of the
// entries it leaves after each command.
class IndexStream {
 public:
  // The next command, or nothing when the draw made none (a key already
  // used); the model then moves on to the state after it.
  std::optional<std::string> Next(std::mt19937_64& rng);
  // The entries as sorted "keyno key record" lines.
  std::string State() const;

 private:
  std::map<uint32_t, std::pair<std::string, std::string>> live_;
  std::vector<uint32_t> released_;
  uint32_t high_ = 0;
  std::set<std::string> used_;
};

// The entries of a pair of dir as IndexStream::State gives them, after the
// pair's check ("FAULT " and the check's fault when it fails).
std::string IndexPairState(const std::string& dir, const std::string& index,
                           const std::string& map);

}  // namespace qz::trial

#endif  // QZ_TOOLS_TRIAL_TRIAL_SUPPORT_H_
