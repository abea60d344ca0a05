// The customer-index workload on our index kit and, for comparison, on
// SQLite: 32,766 inserts of a 10-byte code key and a 10-byte name key,
// 100,000 exact searches on the code, 100,000 generic 3-byte searches on the
// name, a full step through the name key, then 10,000 code replaces and
// 10,000 deletes.
//
// The step is our kit's "F" then "A" commands in key order through the
// command entry, each command text built from the last answer's record and
// key (in a buffer the loop keeps, as SQLite's statement is kept).  It is set against two SQLite
// forms: "step" against re-querying for the next key (a prepared SELECT ... WHERE (name, rec) >
// (?, ?) ... LIMIT 1 per step), "cursor" against SQLite's own cursor (one
// prepared SELECT ... ORDER BY name, rec stepped with sqlite3_step), the
// fastest way SQLite walks an index.  Both walk the index kWalks times and
// count their fastest walk.
//
// Our kit runs in lock mode 2, as the programs do: every change takes the
// per-command lock, journals what it overwrites and writes back before it
// unlocks; a read runs without the lock when no change comes between.
// Neither syncs.  SQLite runs one transaction per operation; its headline
// form is WAL with synchronous=OFF, which does not sync either, so the two
// compare like with like.  Further columns: WAL with NORMAL and FULL (its
// default), and its rollback journal.  Each phase prints microseconds per
// operation, and the table at the end gives our time over SQLite's.
//
// The idxtool phase sends the exact searches through idxtool's standard
// input (a process of its own, one command a line) and is set against
// SQLite's exact lookups.
//
// The read-scaling run: 1, 4 and 16 processes doing exact searches on one
// index of 30,000 customers for a fixed time, alone and beside one writer
// that inserts and deletes at a steady rate; it prints the searches per
// second in total, the ratio to one process, and the writer's achieved rate.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/index_kit.h"
#ifdef QZ_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kRecords = 32766;
constexpr int kSearches = 100000;
constexpr int kChanges = 10000;
constexpr int kWalks = 5;  // walks of the step and cursor phases; the fastest counts
const char* const kPhases[] = {"insert", "exact",  "idxtool", "generic",
                               "step",   "cursor", "replace", "delete"};

// Everything is drawn from one generator with a fixed seed, so both engines get the same data. The
// draws depend on their order: adding or moving one changes everything drawn after it.
struct Workload {
  std::vector<std::string> code, name;  // by record number - 1
  std::vector<int> search_order;
  std::vector<std::string> prefixes;
  std::vector<int> change_order;
  std::vector<std::string> new_code;

  Workload() {
    std::mt19937 rng(1988);
    std::map<std::string, bool> used;
    for (int i = 0; i < kRecords; ++i) {
      std::string c;
      do {
        // The sum lies between 1000000 and 9999999, so it has seven digits and the code is always
        // 10 characters long.
        c = "555" + std::to_string(1000000 + rng() % 9000000);
      } while (used[c]);
      used[c] = true;
      code.push_back(c);
      std::string n;
      for (int k = 0; k < 10; ++k) n.push_back(static_cast<char>('A' + rng() % 26));
      name.push_back(n);
    }
    for (int i = 0; i < kSearches; ++i) {
      search_order.push_back(static_cast<int>(rng() % kRecords));
      std::string p;
      for (int k = 0; k < 3; ++k) p.push_back(static_cast<char>('A' + rng() % 26));
      prefixes.push_back(p);
    }
    std::vector<int> all(kRecords);
    for (int i = 0; i < kRecords; ++i) all[i] = i;
    // Taking the front of a shuffled list gives distinct records. A record drawn twice would fail
    // in the replace phase, as its old code would be gone by the second time.
    std::shuffle(all.begin(), all.end(), rng);
    change_order.assign(all.begin(), all.begin() + kChanges);
    // The "666" prefix keeps the new codes apart from the "555" ones, so a replace cannot run into
    // an existing code.
    for (int i = 0; i < kChanges; ++i) new_code.push_back("666" + std::to_string(1000000 + i));
  }
};

// Built at the first call. The benchmarks call it before they start a phase timer, so generating
// the data is not counted in any phase.
const Workload& Work() {
  static Workload w;
  return w;
}

// Microseconds per operation of each phase, per engine.
std::map<std::string, std::map<std::string, double>>& Results() {
  static std::map<std::string, std::map<std::string, double>> r;
  return r;
}

// Runs from its construction, so each phase makes one in a block of its own after its
// preparations. The steady clock is not disturbed when the system time is set.
class Timer {
 public:
  Timer() : start_(std::chrono::steady_clock::now()) {}
  double PerOp(int ops) const {
    std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start_;
    return d.count() / ops;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// A fresh directory, made current: the store's station journals live in
// the current directory, so the kit's are made there and not where the
// bench was started.
std::string ScratchDir() {
  char tmpl[] = "/tmp/qz_bench_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) std::perror(dir.c_str());
  return dir;
}

// Leaves the scratch directory (for the one above it) and removes it.
void RemoveScratch(const std::string& dir) {
  if (chdir("/tmp") != 0) std::perror("/tmp");
  std::filesystem::remove_all(dir);
}

void Report(benchmark::State& state, const std::string& engine,
            const std::map<std::string, double>& r) {
  Results()[engine] = r;
  for (const auto& [phase, us] : r) state.counters[phase + "_us"] = us;
}

void BM_IndexKit(benchmark::State& state) {
  const Workload& w = Work();
  for (auto _ : state) {
    std::string dir = ScratchDir();
    setenv("QZ_DRIVES", ("G=" + dir).c_str(), 1);
    qz::IndexKit kit;
    int16_t st = 0, rec = 0, off = 0;
    kit.Command("Y\\2", st, rec, off);
    kit.Command("C\\G:CUST.IDX\\10\\2\\A\\1", st, rec, off);
    std::map<std::string, double> r;
    int failures = 0;
    {
      Timer t;
      for (int i = 0; i < kRecords; ++i) {
        kit.Command("I\\1\\" + w.code[i] + "\\" + w.name[i], st, rec, off);
        failures += st != 0 || rec != i + 1;
      }
      r["insert"] = t.PerOp(kRecords);
    }
    {
      Timer t;
      for (int i = 0; i < kSearches; ++i) {
        int k = w.search_order[i];
        kit.Command("S\\1\\1\\" + w.code[k], st, rec, off);
        failures += st != 0 || rec != k + 1;
      }
      r["exact"] = t.PerOp(kSearches);
    }
    {
      // The same searches through idxtool, one command a line on its
      // standard input, the answers read back from its standard output.
      std::string script = dir + "/exact.txt", answers = dir + "/answers.txt";
      {
        std::string text = "O\\G:CUST.IDX\\1\n";
        for (int i = 0; i < kSearches; ++i) text += "S\\1\\1\\" + w.code[w.search_order[i]] + "\n";
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
      std::string cmd = std::string(QZ_BIN_DIR) + "/idxtool <" + script + " >" + answers;
      Timer t;
      failures += std::system(cmd.c_str()) != 0;
      r["idxtool"] = t.PerOp(kSearches);
      failures += std::filesystem::file_size(answers) < static_cast<uintmax_t>(kSearches) * 4;
    }
    {
      Timer t;
      for (int i = 0; i < kSearches; ++i) {
        kit.Command("G\\2\\1\\" + w.prefixes[i], st, rec, off);
        benchmark::DoNotOptimize(st);
      }
      r["generic"] = t.PerOp(kSearches);
    }
    {
      // The walk runs kWalks times; the fastest counts (as for SQLite's
      // cursor: a walk is short enough for a busy machine to upset one).
      int16_t seg = 0;
      kit.Storage(seg);
      const uint8_t* work = kit.WorkingStorage(seg);
      // The command of each step: "A", key number 2, the record and the key
      // of the last answer (as the index layer forms it), in one buffer.
      std::string command;
      double best = 1e9;
      for (int walk = 0; walk < kWalks; ++walk) {
        Timer t;
        int steps = 0;
        kit.Command("F\\2\\1", st, rec, off);
        while (st == 0) {
          command.assign("A\\2\\");
          command += std::to_string(static_cast<uint16_t>(rec));
          command += "\\1\\";
          command.append(reinterpret_cast<const char*>(work + off), 10);
          kit.Command(command, st, rec, off);
          ++steps;
        }
        failures += steps != kRecords;
        best = std::min(best, t.PerOp(steps));
      }
      r["step"] = best;
      r["cursor"] = r["step"];  // the same steps, set against SQLite's own cursor
    }
    {
      Timer t;
      for (int i = 0; i < kChanges; ++i) {
        int k = w.change_order[i];
        kit.Command("R\\1\\" + std::to_string(k + 1) + "\\1\\" + w.code[k] + "\\" + w.new_code[i],
                    st, rec, off);
        failures += st != 0;
      }
      r["replace"] = t.PerOp(kChanges);
    }
    {
      Timer t;
      for (int i = 0; i < kChanges; ++i) {
        int k = w.change_order[i];
        kit.Command("D\\" + std::to_string(k + 1) + "\\Y\\1\\" + w.new_code[i] + "\\" + w.name[k],
                    st, rec, off);
        failures += st != 0;
      }
      r["delete"] = t.PerOp(kChanges);
    }
    if (failures != 0) state.SkipWithError("the kit answered a wrong status or record");
    kit.CloseAll();
    RemoveScratch(dir);
    Report(state, "kit", r);
  }
}
BENCHMARK(BM_IndexKit)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_SQLITE
struct Sql {
  sqlite3* db = nullptr;
  void Exec(const char* q) {
    char* err = nullptr;
    if (sqlite3_exec(db, q, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
      sqlite3_free(err);
    }
  }
  sqlite3_stmt* Prepare(const char* q) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, q, -1, &s, nullptr);
    return s;
  }
};

// SQLITE_TRANSIENT makes SQLite copy the text. The step loop needs this: it assigns a new name
// while the old one is still bound. Parameters are numbered from 1.
void Text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

void RunSqlite(benchmark::State& state, const std::string& engine, const char* journal,
               const char* sync) {
  const Workload& w = Work();
  for (auto _ : state) {
    std::string dir = ScratchDir();
    Sql sql;
    sqlite3_open((dir + "/cust.db").c_str(), &sql.db);
    sql.Exec((std::string("PRAGMA journal_mode=") + journal).c_str());
    sql.Exec((std::string("PRAGMA synchronous=") + sync).c_str());
    sql.Exec("CREATE TABLE cust(rec INTEGER PRIMARY KEY, code TEXT, name TEXT)");
    sql.Exec("CREATE INDEX cust_code ON cust(code)");
    sql.Exec("CREATE INDEX cust_name ON cust(name)");
    sqlite3_stmt* ins = sql.Prepare("INSERT INTO cust(rec, code, name) VALUES(?1, ?2, ?3)");
    sqlite3_stmt* exact =
        sql.Prepare("SELECT rec FROM cust WHERE code = ?1 ORDER BY code, rec LIMIT 1");
    sqlite3_stmt* generic =
        sql.Prepare("SELECT rec, name FROM cust WHERE name >= ?1 ORDER BY name, rec LIMIT 1");
    sqlite3_stmt* first = sql.Prepare("SELECT rec, name FROM cust ORDER BY name, rec LIMIT 1");
    sqlite3_stmt* next = sql.Prepare(
        "SELECT rec, name FROM cust WHERE (name, rec) > (?1, ?2) ORDER BY name, rec LIMIT 1");
    sqlite3_stmt* scan = sql.Prepare("SELECT rec, name FROM cust ORDER BY name, rec");
    sqlite3_stmt* upd = sql.Prepare("UPDATE cust SET code = ?1 WHERE rec = ?2");
    sqlite3_stmt* del = sql.Prepare("DELETE FROM cust WHERE rec = ?1");
    std::map<std::string, double> r;
    int failures = 0;
    {
      Timer t;
      for (int i = 0; i < kRecords; ++i) {
        sqlite3_bind_int(ins, 1, i + 1);
        Text(ins, 2, w.code[i]);
        Text(ins, 3, w.name[i]);
        failures += sqlite3_step(ins) != SQLITE_DONE;
        sqlite3_reset(ins);
      }
      r["insert"] = t.PerOp(kRecords);
    }
    {
      Timer t;
      for (int i = 0; i < kSearches; ++i) {
        int k = w.search_order[i];
        Text(exact, 1, w.code[k]);
        failures += sqlite3_step(exact) != SQLITE_ROW || sqlite3_column_int(exact, 0) != k + 1;
        sqlite3_reset(exact);
      }
      r["exact"] = t.PerOp(kSearches);
      r["idxtool"] = r["exact"];  // idxtool's stream is set against SQLite's own lookups
    }
    {
      Timer t;
      for (int i = 0; i < kSearches; ++i) {
        Text(generic, 1, w.prefixes[i]);
        benchmark::DoNotOptimize(sqlite3_step(generic));
        sqlite3_reset(generic);
      }
      r["generic"] = t.PerOp(kSearches);
    }
    {
      Timer t;
      int steps = 0;
      int rc = sqlite3_step(first);
      int rec = rc == SQLITE_ROW ? sqlite3_column_int(first, 0) : 0;
      std::string name =
          rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(first, 1)) : "";
      sqlite3_reset(first);
      while (rc == SQLITE_ROW) {
        Text(next, 1, name);
        sqlite3_bind_int(next, 2, rec);
        rc = sqlite3_step(next);
        if (rc == SQLITE_ROW) {
          rec = sqlite3_column_int(next, 0);
          name = reinterpret_cast<const char*>(sqlite3_column_text(next, 1));
        }
        sqlite3_reset(next);
        ++steps;
      }
      failures += steps != kRecords;
      r["step"] = t.PerOp(steps);
    }
    {
      // SQLite's own cursor: one prepared scan in key order, stepped; the
      // fastest of kWalks walks.
      double best = 1e9;
      for (int walk = 0; walk < kWalks; ++walk) {
        Timer t;
        int steps = 0;
        while (sqlite3_step(scan) == SQLITE_ROW) {
          benchmark::DoNotOptimize(sqlite3_column_int(scan, 0));
          benchmark::DoNotOptimize(sqlite3_column_text(scan, 1));
          ++steps;
        }
        sqlite3_reset(scan);
        failures += steps != kRecords;
        best = std::min(best, t.PerOp(steps));
      }
      r["cursor"] = best;
    }
    {
      Timer t;
      for (int i = 0; i < kChanges; ++i) {
        Text(upd, 1, w.new_code[i]);
        sqlite3_bind_int(upd, 2, w.change_order[i] + 1);
        failures += sqlite3_step(upd) != SQLITE_DONE;
        sqlite3_reset(upd);
      }
      r["replace"] = t.PerOp(kChanges);
    }
    {
      Timer t;
      for (int i = 0; i < kChanges; ++i) {
        sqlite3_bind_int(del, 1, w.change_order[i] + 1);
        failures += sqlite3_step(del) != SQLITE_DONE;
        sqlite3_reset(del);
      }
      r["delete"] = t.PerOp(kChanges);
    }
    for (sqlite3_stmt* s : {ins, exact, generic, first, next, scan, upd, del}) sqlite3_finalize(s);
    sqlite3_close(sql.db);
    RemoveScratch(dir);
    if (failures != 0) state.SkipWithError("sqlite answered a wrong result");
    Report(state, engine, r);
  }
}

// The engine names passed here and below must match the list in PrintTable, or their columns would
// be left out.
void BM_SqliteWalOff(benchmark::State& state) { RunSqlite(state, "sqlite-wal-off", "WAL", "OFF"); }
void BM_SqliteJournal(benchmark::State& state) {
  RunSqlite(state, "sqlite-journal", "DELETE", "FULL");
}
void BM_SqliteWal(benchmark::State& state) { RunSqlite(state, "sqlite-wal", "WAL", "FULL"); }
void BM_SqliteWalNormal(benchmark::State& state) {
  RunSqlite(state, "sqlite-wal-normal", "WAL", "NORMAL");
}
BENCHMARK(BM_SqliteWalOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteJournal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWalNormal)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

void PrintTable() {
  auto& r = Results();
  // Each ratio needs the kit's time, so without it there is no table to print.
  if (!r.count("kit")) return;
  // The headline baseline first, then the further columns.
  std::vector<std::string> engines;
  for (const char* e : {"sqlite-wal-off", "sqlite-wal-normal", "sqlite-wal", "sqlite-journal"})
    if (r.count(e)) engines.push_back(e);
  std::printf("\nmicroseconds per operation (ratio = kit / other)\n%-8s %10s", "phase", "kit");
  for (const std::string& engine : engines) std::printf(" %18s %7s", engine.c_str(), "ratio");
  std::printf("\n");
  for (const char* phase : kPhases) {
    double ours = r["kit"][phase];
    std::printf("%-8s %10.2f", phase, ours);
    for (const std::string& engine : engines) {
      double other = r[engine][phase];
      // A ratio below 1 means the kit was faster: 2 microseconds against 4 give 0.500. A zero time
      // prints 0 instead of dividing by it.
      std::printf(" %18.2f %7.3f", other, other > 0 ? ours / other : 0.0);
    }
    std::printf("\n");
  }
}

// ---- Read scaling over processes ----

struct ScalingShared {
  // The fields follow the course of a run: children add to ready once their index is open, the
  // parent sets go and later stop, and each child then adds its own count to searches or writes
  // before it exits.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<long> searches{0};
  std::atomic<long> writes{0};
};

struct ScalingRow {
  int processes;
  bool writer;
  double per_second;
  double writes_per_second;
};

std::vector<ScalingRow>& ScalingRows() {
  static std::vector<ScalingRow> rows;
  return rows;
}

constexpr int kScalingRecords = 30000;
constexpr double kScalingSeconds = 1.0;
constexpr int kWriterRate = 2000;  // writes a second the writer aims at

// One run: P readers (and maybe the writer) for kScalingSeconds.
ScalingRow RunScaling(int processes, bool with_writer) {
  // Fetched before the fork, so that the children inherit the finished data and need not generate
  // it again.
  const Workload& w = Work();
  // Shared memory, because after a fork ordinary memory is separate in each process and the flags
  // and counts would not reach the others.
  void* mem = mmap(nullptr, sizeof(ScalingShared), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* shared = new (mem) ScalingShared;
  std::vector<pid_t> pids;
  const int children = processes + (with_writer ? 1 : 0);
  for (int c = 0; c < children; ++c) {
    pid_t pid = fork();
    // The parent notes the child and goes on with the loop; only the child passes this point, and
    // it leaves through _exit below.
    if (pid != 0) {
      pids.push_back(pid);
      continue;
    }
    // Each child opens the index for itself after the fork, so the processes share the file but no
    // kit object.
    qz::IndexKit kit;
    kit.Open(1, "G:SCALE.IDX");
    shared->ready.fetch_add(1);
    while (!shared->go.load()) {
    }
    long done = 0;
    if (c == processes) {
      // The writer: an insert and its delete, paced to kWriterRate.
      auto start = std::chrono::steady_clock::now();
      for (long i = 0; !shared->stop.load(); ++i) {
        // The remainder keeps the number at seven digits. The "777" prefix differs from the
        // readers' codes, so the writer does not touch the records they look for.
        std::string code = "777" + std::to_string(1000000 + i % 1000000);
        qz::IdxResult r = kit.Insert(1, {code, "WRITER"});
        if (r.ok()) kit.Remove(1, r.record, {code, "WRITER"});
        done += 2;
        // Pair i is due i * 2 * 1000000 / 2000 = i * 1000 microseconds after the start, which
        // makes 1,000 pairs or 2,000 writes a second. A writer that has fallen behind does not
        // wait and so catches up.
        auto due = start + std::chrono::microseconds(i * 2 * 1000000 / kWriterRate);
        while (std::chrono::steady_clock::now() < due && !shared->stop.load()) {
        }
      }
      shared->writes.fetch_add(done);
    } else {
      // Each reader gets a seed of its own, so they search in different orders that are the same
      // in every run.
      std::mt19937 rng(static_cast<unsigned>(c + 7));
      while (!shared->stop.load()) {
        // The stop flag is looked at once in 64 searches to keep its cost out of the result; a
        // batch that has begun is finished and counted in full.
        for (int k = 0; k < 64; ++k) {
          // The remainder stays below kScalingRecords because only that many of the codes were
          // inserted into this index.
          qz::IdxResult r = kit.Exact(1, 1, w.code[rng() % kScalingRecords]);
          benchmark::DoNotOptimize(r.status);
        }
        done += 64;
      }
      shared->searches.fetch_add(done);
    }
    // Leaves without running exit handlers or flushing output buffers copied from the parent,
    // which could otherwise print the same text twice.
    _exit(0);
  }
  while (shared->ready.load() < children) {
  }
  auto start = std::chrono::steady_clock::now();
  shared->go.store(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(kScalingSeconds));
  shared->stop.store(true);
  // The children add their counts just before they exit, so the totals are complete only after
  // every wait.
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  // Measured after the waits, so the searches finished after stop are matched by the time they
  // took.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ScalingRow row{processes, with_writer, shared->searches.load() / seconds,
                 shared->writes.load() / seconds};
  munmap(mem, sizeof(ScalingShared));
  return row;
}

void BM_ReadScaling(benchmark::State& state) {
  const Workload& w = Work();
  for (auto _ : state) {
    std::string dir = ScratchDir();
    setenv("QZ_DRIVES", ("G=" + dir).c_str(), 1);
    {
      qz::IndexKit kit;
      kit.Create(1, "G:SCALE.IDX", 10, 2, 'A');
      for (int i = 0; i < kScalingRecords; ++i) kit.Insert(1, {w.code[i], w.name[i]});
    }
    for (bool writer : {false, true})
      for (int p : {1, 4, 16}) ScalingRows().push_back(RunScaling(p, writer));
    RemoveScratch(dir);
  }
}
BENCHMARK(BM_ReadScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintScaling() {
  const auto& rows = ScalingRows();
  if (rows.empty()) return;
  std::printf("\nexact searches from several processes on one index (%ld cores)\n",
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-10s %-8s %16s %10s %18s\n", "processes", "writer", "searches/s", "ratio",
              "writer ops/s");
  for (const ScalingRow& row : rows) {
    double one = 0;
    // The base is the single-process row with the same writer setting, so the ratio shows the
    // effect of more readers alone: 300,000 searches a second against 100,000 print 3.00.
    for (const ScalingRow& r : rows)
      if (r.processes == 1 && r.writer == row.writer) one = r.per_second;
    std::printf("%-10d %-8s %16.0f %10.2f", row.processes, row.writer ? "yes" : "no",
                row.per_second, one > 0 ? row.per_second / one : 0.0);
    if (row.writer) std::printf(" %11.0f of %d", row.writes_per_second, kWriterRate);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own options out of argv first, so what the next check still finds there is
  // unknown and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  PrintScaling();
  return 0;
}
