// The customer recovery of a full customer file (32,766 customers, two
// keys) against SQLite loading the same records and building the same two
// indexes in one transaction, in the same run.
//
// Ours: the whole recovery as the user starts it -- exclusive-use check,
// the old files kept aside, record examination, the new index built and the
// records rewritten, the reject file and the finishing step -- on a store
// whose index was lost, with the file in the page cache.  Once as the
// programs run (no sync) and once with QZ_SYNC=1.  SQLite: a fresh
// database, one transaction that creates the table, inserts the 32,766
// records (record number, code key, name key, the 248 record bytes) and
// creates an index on (code, record) and one on (name key, record); with
// synchronous FULL (its default) and OFF.  The table at the end gives our
// times over SQLite's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/records/customer.h"
#include "frame/program.h"
#include "recovery/filefix.h"
#include "setup/store_maker.h"
#ifdef QZ_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kCustomers = 32766;
namespace fs = std::filesystem;

struct Customers {
  std::string data;                     // the customer file's bytes
  std::vector<std::string> code, name;  // the keys the recovery forms
};

const Customers& Work() {
  static Customers w = [] {
    Customers c;
    std::mt19937 rng(1988);
    char tmpl[] = "/tmp/qz_bench_recovery_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string old = fs::current_path();
    fs::current_path(dir);
    {
      qz::Program p;
      qz::CustomerRecord r(p.files, p.net);
      r.customerChannel = 5;
      p.files.OpenRecordFile(5, "CUST.DAT", qz::kCustomerRecordLength);
      r.CustomerDefineFields();
      std::map<std::string, bool> used;
      for (int i = 1; i <= kCustomers; ++i) {
        std::string code;
        do {
          code = "555" + std::to_string(1000000 + rng() % 9000000);
        } while (used[code]);
        used[code] = true;
        std::string last, first;
        for (int k = 0; k < 8; ++k) last.push_back(static_cast<char>('A' + rng() % 26));
        for (int k = 0; k < 5; ++k) first.push_back(static_cast<char>('A' + rng() % 26));
        r.CustomerDefaults("06/01/98", "1");
        r.code = code;
        r.lastName = last;
        r.firstName = first;
        r.CustomerWrite(i);
        c.code.push_back(code);
        c.name.push_back(last.substr(0, 7) + first.substr(0, 3));
      }
      p.files.CloseFile(5);
    }
    std::ifstream in("CUST.DAT", std::ios::binary);
    c.data.assign(std::istreambuf_iterator<char>(in), {});
    fs::current_path(old);
    fs::remove_all(dir);
    return c;
  }();
  return w;
}

std::map<std::string, double>& Results() {
  static std::map<std::string, double> r;
  return r;
}

double Millis(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

void RunRecovery(benchmark::State& state, const std::string& engine, bool sync) {
  const Customers& w = Work();
  if (sync)
    setenv("QZ_SYNC", "1", 1);
  else
    unsetenv("QZ_SYNC");
  unsetenv("QZ_DRIVES");
  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/qz_bench_store_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::remove(dir);
    qz::StoreOptions o;
    o.dir = dir;
    qz::MakeStore(o);
    std::string old = fs::current_path();
    fs::current_path(dir);
    std::ofstream(dir + "/QzC1.Dat", std::ios::binary) << w.data;
    fs::remove(dir + "/QzC1.IDX");  // the index was lost
    qz::Program p(qz::UiOptions::Headless("N"));
    qz::ReadFileTable(p.files, &p.run.FileTable);
    p.run.Today = p.ui.Today = "06/01/98";
    qz::FileFix fix(p);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    fix.RecoverCustomers();
    double ms = Millis(start);
    state.PauseTiming();
    if (!fix.outcome().finished || fix.outcome().dropped != 0)
      state.SkipWithError("the recovery did not carry every customer");
    Results()[engine] = ms;
    state.counters["ms"] = ms;
    fs::current_path(old);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  unsetenv("QZ_SYNC");
}

void BM_Recovery(benchmark::State& state) { RunRecovery(state, "filefix", false); }
void BM_RecoverySync(benchmark::State& state) { RunRecovery(state, "filefix QZ_SYNC=1", true); }
BENCHMARK(BM_Recovery)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverySync)->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_SQLITE
void RunSqlite(benchmark::State& state, const std::string& engine, const char* synchronous) {
  const Customers& w = Work();
  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/qz_bench_sqlite_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string file = dir + "/cust.db";
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE customer(record INTEGER PRIMARY KEY, code TEXT, namekey TEXT, "
                 "bytes BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO customer VALUES(?,?,?,?)", -1, &ins, nullptr);
    int failures = 0;
    for (int i = 0; i < kCustomers; ++i) {
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, w.code[i].data(), static_cast<int>(w.code[i].size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, w.name[i].data(), static_cast<int>(w.name[i].size()),
                        SQLITE_STATIC);
      sqlite3_bind_blob(ins, 4, w.data.data() + static_cast<size_t>(i) * 248, 248, SQLITE_STATIC);
      failures += sqlite3_step(ins) != SQLITE_DONE;
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "CREATE INDEX by_code ON customer(code, record)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX by_name ON customer(namekey, record)", nullptr, nullptr,
                 nullptr);
    failures += sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK;
    sqlite3_close(db);
    double ms = Millis(start);
    state.PauseTiming();
    if (failures != 0) state.SkipWithError("sqlite refused a statement");
    Results()[engine] = ms;
    state.counters["ms"] = ms;
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void BM_SqliteFull(benchmark::State& state) { RunSqlite(state, "sqlite FULL", "FULL"); }
void BM_SqliteOff(benchmark::State& state) { RunSqlite(state, "sqlite OFF", "OFF"); }
BENCHMARK(BM_SqliteFull)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOff)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

void PrintTable() {
  auto& r = Results();
  std::printf("\nmilliseconds for %d customers (last iteration); ratio = ours / sqlite\n",
              kCustomers);
  for (const char* ours : {"filefix", "filefix QZ_SYNC=1"}) {
    if (!r.count(ours)) continue;
    std::printf("%-20s %9.1f", ours, r[ours]);
    for (const char* other : {"sqlite FULL", "sqlite OFF"})
      if (r.count(other) && r[other] > 0)
        std::printf("   %s %7.1f ratio %5.2f", other, r[other], r[ours] / r[other]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
