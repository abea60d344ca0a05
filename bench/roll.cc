// The billing-cycle roll of a full store, and the same job in SQLite.
//
// The store is made as mkstore makes it (--demo 10922 --accounts --items 3):
// 10,922 account customers with 3 current items each, 32,766 items, the
// file's limit.  Our roll runs as arroll does (station 1, lock mode 2): the
// extract, then per customer its record lock, a fresh read and its old
// bytes and its items' into the step; per group of customers (2 ms) the
// customer file's and the items index's locks, one command removing the
// group's item entries, the records written and one commit.  Every
// iteration starts from the store as made.
//
// SQLite holds the same customers and items in two tables with the same
// indexes (customers: rowid = record number, code, name key; items: rowid,
// live key, the index entry that retiring removes).  Its job: the account
// customers in code order, then per customer a fresh read, the same decimal
// roll, an update, and its items found by a prefix search on the live key
// and retired (type "D", live key removed) one at a time.  Once in one
// transaction, once with one transaction per customer (synchronous FULL,
// its default, and OFF, which like our files leaves the flushing to the
// system).  The goal's baseline is the way a SQLite user writes the job: one
// transaction, each customer's items retired by one ranged UPDATE, WAL,
// synchronous=OFF.  The table at the end gives our time over each of
// SQLite's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ar/roll.h"
#include "data/file_names.h"
#include "data/records/keys.h"
#include "frame/startup.h"
#include "print/sorted_extract.h"
#include "setup/store_maker.h"
#ifdef QZ_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kAccounts = 10922;
constexpr int kItemsEach = 3;

// Record keeps the smallest time per job here. The map is ordered by name, so "ours" prints ahead
// of the "sqlite" jobs in main's table.
std::map<std::string, double> g_ms;  // milliseconds per roll, by job

// The store, made once, and its files as made.
struct Store {
  // Ends up as the "store" directory inside the temporary one. The SQLite databases go in its
  // parent, where Restore does not see them.
  std::string dir;
  std::map<std::string, std::string> files;  // name -> bytes

  Store() {
    char templ[] = "/tmp/qzrollbench.XXXXXX";
    dir = mkdtemp(templ);
    // The same day as the "122226" that SqliteRoll hands to RollBalances, so the two must change
    // together.
    setenv("QZ_DATE", "12-22-2026", 1);
    unsetenv("QZ_DRIVES");
    unsetenv("QZ_STATION");
    qz::StoreOptions o;
    o.dir = dir + "/store";
    o.demo_customers = kAccounts;
    o.demo_all_accounts = true;
    o.demo_items_per_account = kItemsEach;
    // Every job here works from this store, so a failure ends the program instead of skipping one
    // benchmark.
    qz::Status s = qz::MakeStore(o);
    if (!s.ok()) {
      std::fprintf(stderr, "store: %s\n", s.message().c_str());
      std::exit(1);
    }
    // From here dir means the store itself, and main finds the temporary directory again as its
    // parent.
    dir = o.dir;
    // Keyed by bare file name and not recursive: this relies on the store being one flat directory
    // of files.
    for (const auto& e : fs::directory_iterator(dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Puts the directory back in two passes: files that were not there at the start go, then each
  // saved file is written again in full. Call it before a Program opens the store, since it
  // rewrites the files in place.
  void Restore() const {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!files.count(e.path().filename().string())) fs::remove(e.path());
    }
    // Opening for output truncates, so a file that grew during a roll also gets its old length
    // back.
    for (const auto& [name, bytes] : files)
      std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
};

const Store& TheStore() {
  static Store store;
  return store;
}

// Manual timing wants seconds, so 1500 ms is passed as 1.5. The table keeps the best run: 1500,
// 1400 and 1450 leave 1400.
void Record(benchmark::State& state, const std::string& job, double ms) {
  state.SetIterationTime(ms / 1000.0);
  // The count test keeps a job's first time from being compared with the 0 that operator[] would
  // insert. The right side of an assignment is evaluated first in C++17, so the entry does not
  // exist yet when count looks.
  g_ms[job] = g_ms.count(job) ? std::min(g_ms[job], ms) : ms;
}

// The roll's observer: nothing to show, and a message stops the roll.
struct Quiet : qz::RollObserver {
  void Progress(const qz::RollProgress&) override {}
  bool Notice(const qz::RollNotice& n) override {
    std::fprintf(stderr, "roll: %s\n", n.text.c_str());
    return false;
  }
  bool FinishNow(const qz::InterruptedRoll&) override { return false; }
  bool RollAgain(int, const std::string&) override { return false; }
};

void BM_Roll(benchmark::State& state) {
  const Store& store = TheStore();
  const std::string old = fs::current_path();
  fs::current_path(store.dir);
  for (auto _ : state) {
    store.Restore();
    qz::Program p(qz::UiOptions::Headless(""), qz::NetState(1));
    const qz::Status started = qz::StartRun(p, qz::ProgramId::kArRoll, {});
    if (!started.ok()) {
      const std::string stop = started.message();
      state.SkipWithError(stop.c_str());
      break;
    }
    qz::BillingRoll r(p);
    Quiet quiet;
    auto t0 = std::chrono::steady_clock::now();
    const qz::RollOutcome o = qz::RunRoll(r, {.everyone = true}, quiet);
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    if (o.rolled != kAccounts) {
      state.SkipWithError("not every customer was rolled");
      break;
    }
    Record(state, "ours", d.count());
  }
  fs::current_path(old);
}
BENCHMARK(BM_Roll)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_SQLITE

// Runs a string of one or more statements and exits on an error, so callers need no check of their
// own.
void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "?");
    std::exit(1);
  }
}

// The caller owns the statement and must finalize it, as sqlite3_close refuses to close while one
// is outstanding.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(1);
  }
  return st;
}

// Accepts a row as well as completion. Code that must tell the two apart, such as the item search,
// calls sqlite3_step itself. The caller resets the statement before binding it again.
void Step(sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite step: %d\n", rc);
    std::exit(1);
  }
}

// Money is held in SQLite as whole cents: 12.34 times 100 gives 1234. FromCents turns it back with
// a scale of -2.
int64_t Cents(const qz::Decimal& d) {
  int64_t v = 0;
  (d * qz::Decimal::FromInt(100)).Round(0).ToInt64(&v);
  return v;
}

// The SQLite database of the store's customers and items, made once.
const std::string& SqliteImage() {
  static std::string image = [] {
    const Store& store = TheStore();
    const std::string old = fs::current_path();
    fs::current_path(store.dir);
    store.Restore();
    qz::Program p(qz::UiOptions::Headless(""), qz::NetState(1));
    (void)qz::StartRun(p, qz::ProgramId::kArRoll, {});
    const std::string path = store.dir + "/../pristine.db";
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db,
         "CREATE TABLE customers(rec INTEGER PRIMARY KEY, status TEXT, code TEXT, name_key TEXT,"
         " type TEXT, cycle TEXT, roll_date TEXT, payments INTEGER, charges INTEGER,"
         " balance INTEGER, previous INTEGER, finance INTEGER, age1 INTEGER, age2 INTEGER,"
         " age3 INTEGER, rest BLOB);"
         "CREATE INDEX customers_code ON customers(code);"
         "CREATE INDEX customers_name ON customers(name_key);"
         "CREATE TABLE items(rec INTEGER PRIMARY KEY, code TEXT, name_key TEXT, type TEXT,"
         " document TEXT, live_key TEXT, amount INTEGER, rest TEXT);"
         "CREATE INDEX items_live ON items(live_key);"
         "BEGIN");
    qz::CustomerRecord c(p.files, p.net);
    c.customerChannel = 1;
    c.CustomerOpen(p.idx, p.run.FileTable);
    sqlite3_stmt* ins = Prepare(
        db, "INSERT INTO customers VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
    for (int rec = 1; rec <= p.files.RecordCount(1); ++rec) {
      c.CustomerRead(rec);
      std::string last = c.lastName, first = c.firstName, name_key;
      qz::NameKeyOf(last, first, name_key);
      sqlite3_bind_int(ins, 1, rec);
      const std::string texts[] = {c.status,       c.code,         name_key,
                                   c.customerType, c.billingCycle, c.cycleRollDate};
      for (int k = 0; k < 6; ++k)
        sqlite3_bind_text(ins, 2 + k, texts[k].c_str(), -1, SQLITE_TRANSIENT);
      const qz::Decimal* amounts[] = {
          &c.currentPayments,      &c.currentCharges, &c.currentBalance, &c.previousBalance,
          &c.currentFinanceCharge, &c.age1Balance,    &c.age2Balance,    &c.age3Balance};
      for (int k = 0; k < 8; ++k) sqlite3_bind_int64(ins, 8 + k, Cents(*amounts[k]));
      std::string rest(p.files.RecordBuffer(1));
      sqlite3_bind_blob(ins, 16, rest.data(), static_cast<int>(rest.size()), SQLITE_TRANSIENT);
      Step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    qz::FileNames names;
    qz::BuildFileNames(p.run.FileTable, qz::kRowArCurrentItems, &names);
    p.files.OpenRecordFile(3, names.dataFileName, names.recordLength);
    qz::CurrentItemRecord item(p.files);
    ins = Prepare(db, "INSERT INTO items VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    for (int rec = 1; rec <= p.files.RecordCount(3); ++rec) {
      item.CurrentItemRead(3, rec);
      std::string code = item.arCustomerCode, type = item.arItemType, doc = item.arDocument, key;
      qz::ItemKeyOf(code, type, doc, key);
      sqlite3_bind_int(ins, 1, rec);
      const std::string texts[] = {
          item.arCustomerCode, item.arNameKey, item.arItemType, item.arDocument, key, item.arText1};
      for (int k = 0; k < 5; ++k)
        sqlite3_bind_text(ins, 2 + k, texts[k].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 7, Cents(item.arAmount1));
      sqlite3_bind_text(ins, 8, texts[5].c_str(), -1, SQLITE_TRANSIENT);
      Step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    p.files.CloseAllFiles();
    fs::current_path(old);
    return bytes;
  }();
  return image;
}

qz::Decimal FromCents(int64_t cents) { return qz::Decimal::FromScaled(cents, -2); }

// One SQLite roll over a fresh copy of the database; milliseconds.  wal:
// journal_mode=WAL; ranged: each customer's items retired by one ranged
// UPDATE on the live key (the way a SQLite user writes it) instead of one
// at a time.
double SqliteRoll(bool one_transaction, const char* synchronous, bool wal = false,
                  bool ranged = false) {
  const std::string path = TheStore().dir + "/../roll.db";
  fs::remove(path);
  fs::remove(path + "-journal");
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  std::ofstream(path, std::ios::binary) << SqliteImage();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  if (wal) Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
  qz::FileLayer files;
  qz::NetState net(0);
  qz::CustomerRecord c(files, net);

  auto t0 = std::chrono::steady_clock::now();
  sqlite3_stmt* extract =
      Prepare(db, "SELECT rec FROM customers WHERE status='O' AND type='A' ORDER BY code");
  sqlite3_stmt* read =
      Prepare(db,
              "SELECT code, type, payments, charges, balance, previous, finance, age1, age2, age3"
              " FROM customers WHERE rec=?1");
  sqlite3_stmt* write =
      Prepare(db,
              "UPDATE customers SET roll_date=?2, payments=?3, charges=?4, previous=?5, finance=?6,"
              " age1=?7, age2=?8, age3=?9 WHERE rec=?1");
  sqlite3_stmt* next_item = Prepare(
      db, "SELECT rec FROM items WHERE live_key >= ?1 AND live_key < ?2 ORDER BY live_key LIMIT 1");
  sqlite3_stmt* retire = Prepare(db, "UPDATE items SET type='D', live_key=NULL WHERE rec=?1");
  sqlite3_stmt* retire_all = Prepare(
      db, "UPDATE items SET type='D', live_key=NULL WHERE live_key >= ?1 AND live_key < ?2");
  std::vector<int> recs;
  while (sqlite3_step(extract) == SQLITE_ROW) recs.push_back(sqlite3_column_int(extract, 0));
  sqlite3_finalize(extract);
  if (one_transaction) Exec(db, "BEGIN");
  int updated = 0;
  for (int rec : recs) {
    if (!one_transaction) Exec(db, "BEGIN");
    sqlite3_bind_int(read, 1, rec);
    if (sqlite3_step(read) != SQLITE_ROW) std::exit(1);
    std::string code = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
    c.customerType = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
    c.currentPayments = FromCents(sqlite3_column_int64(read, 2));
    c.currentCharges = FromCents(sqlite3_column_int64(read, 3));
    c.currentBalance = FromCents(sqlite3_column_int64(read, 4));
    c.previousBalance = FromCents(sqlite3_column_int64(read, 5));
    c.currentFinanceCharge = FromCents(sqlite3_column_int64(read, 6));
    c.age1Balance = FromCents(sqlite3_column_int64(read, 7));
    c.age2Balance = FromCents(sqlite3_column_int64(read, 8));
    c.age3Balance = FromCents(sqlite3_column_int64(read, 9));
    sqlite3_reset(read);
    if (c.customerType == "A") {
      qz::RollBalances(c, "122226");
      sqlite3_bind_int(write, 1, rec);
      sqlite3_bind_text(write, 2, c.cycleRollDate.c_str(), -1, SQLITE_TRANSIENT);
      const qz::Decimal* amounts[] = {
          &c.currentPayments, &c.currentCharges, &c.previousBalance, &c.currentFinanceCharge,
          &c.age1Balance,     &c.age2Balance,    &c.age3Balance};
      for (int k = 0; k < 7; ++k) sqlite3_bind_int64(write, 3 + k, Cents(*amounts[k]));
      Step(write);
      sqlite3_reset(write);
      ++updated;
      std::string code10 = code;
      code10.resize(10, ' ');
      std::string above = code10 + "\x7f";
      if (ranged) {
        sqlite3_bind_text(retire_all, 1, code10.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(retire_all, 2, above.c_str(), -1, SQLITE_TRANSIENT);
        Step(retire_all);
        sqlite3_reset(retire_all);
      }
      while (!ranged) {
        sqlite3_bind_text(next_item, 1, code10.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(next_item, 2, above.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(next_item) != SQLITE_ROW) {
          sqlite3_reset(next_item);
          break;
        }
        int item = sqlite3_column_int(next_item, 0);
        sqlite3_reset(next_item);
        sqlite3_bind_int(retire, 1, item);
        Step(retire);
        sqlite3_reset(retire);
      }
    }
    if (!one_transaction) Exec(db, "COMMIT");
  }
  if (one_transaction) Exec(db, "COMMIT");
  std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  sqlite3_finalize(next_item);
  sqlite3_finalize(retire);
  sqlite3_finalize(retire_all);
  sqlite3_stmt* left = Prepare(db, "SELECT count(*) FROM items WHERE live_key IS NOT NULL");
  sqlite3_step(left);
  const int items_left = sqlite3_column_int(left, 0);
  sqlite3_finalize(left);
  sqlite3_close(db);
  fs::remove(path);
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  if (updated != kAccounts || items_left != 0) {
    std::fprintf(stderr, "sqlite roll: %d updated, %d items left\n", updated, items_left);
    std::exit(1);
  }
  return d.count();
}

void BM_SqliteOneTransaction(benchmark::State& state) {
  SqliteImage();
  for (auto _ : state) Record(state, "sqlite, one transaction", SqliteRoll(true, "FULL"));
}
void BM_SqlitePerCustomer(benchmark::State& state) {
  SqliteImage();
  for (auto _ : state)
    Record(state, "sqlite, a transaction per customer", SqliteRoll(false, "FULL"));
}
void BM_SqlitePerCustomerSyncOff(benchmark::State& state) {
  SqliteImage();
  for (auto _ : state)
    Record(state, "sqlite, a transaction per customer, sync off", SqliteRoll(false, "OFF"));
}
// The goal's baseline: one transaction, one ranged UPDATE per customer for
// its items, WAL, synchronous=OFF.
void BM_SqliteOneTransactionRanged(benchmark::State& state) {
  SqliteImage();
  for (auto _ : state)
    Record(state, "sqlite, one transaction, ranged, WAL, sync off",
           SqliteRoll(true, "OFF", true, true));
}
BENCHMARK(BM_SqliteOneTransactionRanged)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOneTransaction)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePerCustomer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePerCustomerSyncOff)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#endif  // QZ_HAVE_SQLITE

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratios need our own time, so a filter that leaves out BM_Roll prints no table.
  if (g_ms.count("ours")) {
    std::printf("\nroll of %d account customers with %d items each (best of the runs)\n", kAccounts,
                kItemsEach);
    for (const auto& [job, ms] : g_ms) {
      std::printf("  %-46s %9.1f ms", job.c_str(), ms);
      // Above 1 means our roll took longer: 3000 ms against 1500 ms prints 2.00.
      if (job != "ours") std::printf("   ours / this = %.2f", g_ms["ours"] / ms);
      std::printf("\n");
    }
  }
  // The parent is the directory mkdtemp made, so the store goes together with whatever was written
  // beside it.
  fs::remove_all(fs::path(TheStore().dir).parent_path());
  return 0;
}
