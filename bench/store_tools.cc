// The store's tools and the customer screen on a store of 30,000 demo
// customers: making the store (mkstore --demo 30000), a stream of exact
// searches through idxtool against the same searches in process and on
// SQLite (WAL, synchronous=OFF), a customer record write with its record
// lock, and the customer display stepping from customer to customer.
//
// The store is made once in a temporary directory and removed at the end.
// items_per_second counts customers made or searches answered, by the
// wall clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "customer/maint.h"
#include "data/index_kit.h"
#include "data/records/customer.h"
#include "frame/program.h"
#include "setup/store_maker.h"
#ifdef QZ_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kCustomers = 30000;
constexpr int kSearches = 100000;

std::string& Scratch() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qz_store_bench_XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

// The 30,000-customer store, made on first use; its customer codes in record
// order.
struct Store {
  std::string dir;
  std::vector<std::string> codes;
};

const Store& TheStore() {
  static Store s = [] {
    Store st;
    st.dir = Scratch() + "/store";
    qz::StoreOptions o;
    o.dir = st.dir;
    o.demo_customers = kCustomers;
    qz::DemoSummary summary;
    qz::Status made = qz::MakeStore(o, &summary);
    if (!made.ok()) {
      std::fprintf(stderr, "mkstore: %s\n", made.message().c_str());
      std::exit(1);
    }
    st.codes = summary.codes;
    return st;
  }();
  return s;
}

// The codes searched for, in one random order shared by every engine.
const std::vector<std::string>& SearchCodes() {
  static std::vector<std::string> codes = [] {
    const Store& st = TheStore();
    std::mt19937 rng(1988);
    std::vector<std::string> out;
    for (int i = 0; i < kSearches; ++i) out.push_back(st.codes[rng() % st.codes.size()]);
    return out;
  }();
  return codes;
}

class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

void BM_MkstoreDemo30000(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    qz::StoreOptions o;
    o.dir = Scratch() + "/made" + std::to_string(n++);
    o.demo_customers = kCustomers;
    qz::Status made = qz::MakeStore(o);
    state.PauseTiming();
    if (!made.ok()) state.SkipWithError(made.message().c_str());
    fs::remove_all(o.dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_MkstoreDemo30000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100,000 exact code searches written to idxtool's standard input in one
// stream; its answers read back as they come.
void BM_IdxtoolStreamOfExactSearches(benchmark::State& state) {
  const Store& st = TheStore();
  std::string input = "O\\QzC1.IDX\\1\n";
  for (const std::string& c : SearchCodes()) input += "S\\1\\1\\" + c + "\n";
  const std::string in_path = Scratch() + "/commands.txt";
  {
    FILE* f = std::fopen(in_path.c_str(), "w");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  const std::string cmd =
      "cd " + st.dir + " && " + std::string(QZ_BIN_DIR) + "/idxtool < " + in_path;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    char buf[65536];
    size_t lines = 0, n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      for (size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    int rc = pclose(p);
    if (rc != 0 || lines != static_cast<size_t>(kSearches) + 1)
      state.SkipWithError("idxtool did not answer every command");
  }
  state.SetItemsProcessed(state.iterations() * kSearches);
}
BENCHMARK(BM_IdxtoolStreamOfExactSearches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The same searches through the kit in process.
void BM_KitExactSearches(benchmark::State& state) {
  InDirectory in(TheStore().dir);
  qz::IndexKit kit;
  int16_t status = 0, record = 0, offset = 0;
  kit.Command("O\\QzC1.IDX\\1", status, record, offset);
  std::vector<std::string> commands;
  for (const std::string& c : SearchCodes()) commands.push_back("S\\1\\1\\" + c);
  for (auto _ : state) {
    for (const std::string& c : commands) {
      kit.Command(c, status, record, offset);
      benchmark::DoNotOptimize(record);
    }
  }
  kit.Command("K\\1", status, record, offset);
  state.SetItemsProcessed(state.iterations() * kSearches);
}
BENCHMARK(BM_KitExactSearches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef QZ_HAVE_SQLITE
// The same searches on SQLite: a table of the 30,000 codes with their
// record numbers, WAL with synchronous=OFF, one prepared lookup each.
void BM_SqliteExactSearches(benchmark::State& state) {
  const Store& st = TheStore();
  sqlite3* db = nullptr;
  const std::string path = Scratch() + "/codes.db";
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
               "CREATE TABLE IF NOT EXISTS c(code TEXT PRIMARY KEY, rec INTEGER);"
               "DELETE FROM c;",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO c VALUES(?, ?)", -1, &ins, nullptr);
  for (size_t i = 0; i < st.codes.size(); ++i) {
    sqlite3_bind_text(ins, 1, st.codes[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 2, static_cast<int>(i + 1));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rec FROM c WHERE code = ?", -1, &q, nullptr);
  for (auto _ : state) {
    for (const std::string& c : SearchCodes()) {
      sqlite3_bind_text(q, 1, c.c_str(), static_cast<int>(c.size()), SQLITE_STATIC);
      if (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
      sqlite3_reset(q);
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kSearches);
}
BENCHMARK(BM_SqliteExactSearches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

// One customer record written back under the whole-file lock, as change
// customer writes it.
void BM_CustomerRecordWrite(benchmark::State& state) {
  InDirectory in(TheStore().dir);
  qz::Program p;
  qz::CustomerMaint m(p);
  qz::Status s = qz::ReadFileTable(p.files, &p.run.FileTable);
  if (s.ok()) s = m.customer.CustomerOpen(p.idx, p.run.FileTable);
  if (s.ok()) s = m.customer.CustomerRead(1);
  if (!s.ok()) {
    state.SkipWithError(s.message().c_str());
    return;
  }
  for (auto _ : state) {
    s = m.customer.CustomerWrite(1);
    if (!s.ok()) state.SkipWithError(s.message().c_str());
  }
  p.files.CloseAllFiles();
}
BENCHMARK(BM_CustomerRecordWrite);

// The display option stepping with PgDn from customer to customer: the
// index step, the record read and the whole screen drawn, the credit limit
// of each account customer included.
void BM_CustomerDisplayNext(benchmark::State& state) {
  InDirectory in(TheStore().dir);
  qz::Program p;
  qz::CustomerMaint m(p);
  qz::Status s = qz::ReadFileTable(p.files, &p.run.FileTable);
  if (s.ok()) s = m.customer.CustomerOpen(p.idx, p.run.FileTable);
  if (!s.ok() || !qz::PositionFirst(m)) {
    state.SkipWithError("the store's customer file does not open");
    return;
  }
  m.MenuOption = qz::kOptionDisplay;
  for (auto _ : state) {
    qz::FetchCurrentKey(m);
    const int16_t before = m.shown_record;
    qz::BrowseKey(m, "PGDN", m.CurrentKey);
    if (m.shown_record == before) qz::PositionFirst(m);  // the last one: round again
    qz::ReadAndDrawCustomer(m);
  }
  qz::CloseCustomerOption(m);
}
BENCHMARK(BM_CustomerDisplayNext);

}  // namespace

int main(int argc, char** argv) {
  std::printf("machine: %ld cores\n", sysconf(_SC_NPROCESSORS_ONLN));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  return 0;
}
