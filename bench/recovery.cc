// The customer recovery of a full customer file (32,766 customers, two
// keys) and the ticket recovery of a full ticket file (32,766 tickets,
// three keys) against SQLite loading the same records and building the same
// indexes in one transaction, in the same run.
//
// Ours: the recovery engine as the batch command runs it (no screen) --
// exclusive-use check, the old files kept aside, record examination, the
// new index built and the records rewritten, the reject file and the
// finishing step -- on a store whose index was lost, with the file in the
// page cache.  Once as the programs run (no sync), once with QZ_SYNC=1, and
// once with the first record deleted, so that every record moves and the
// whole data file is rewritten and kept aside (a sound file whose records
// stay in place is not rewritten).
// SQLite: a fresh database, one transaction that creates the table, inserts
// the records (record number, the keys, the record bytes) and creates one
// index a key on (key, record); with synchronous FULL (its default) and
// OFF.  Each form runs several times, interleaved with the others; the
// table at the end gives the medians, the fastest runs, and our times over
// SQLite's.
//
//   build/release/bench/bench_recovery            # the table at the end
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "frame/program.h"
#include "platform/file_port.h"
#include "recovery/recovery.h"
#include "setup/store_maker.h"
#ifdef QZ_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kRecords = 32766;
constexpr int kRounds = 7;
namespace fs = std::filesystem;

// A file's bytes and the keys the recovery forms for each record.
struct Work {
  std::string data;
  int length = 0;
  std::vector<std::vector<std::string>> keys;
};

std::string TempDir(const char* pattern) {
  std::string tmpl = std::string("/tmp/") + pattern + "_XXXXXX";
  return mkdtemp(tmpl.data());
}

const Work& Customers() {
  static Work w = [] {
    Work c;
    c.length = qz::kCustomerRecordLength;
    std::mt19937 rng(1988);
    std::string dir = TempDir("qz_bench_customers");
    std::string old = fs::current_path();
    fs::current_path(dir);
    {
      qz::Program p;
      qz::CustomerRecord r(p.files, p.net);
      r.customerChannel = 5;
      p.files.OpenRecordFile(5, "CUST.DAT", qz::kCustomerRecordLength);
      r.CustomerDefineFields();
      std::set<std::string> used;
      for (int i = 1; i <= kRecords; ++i) {
        std::string code;
        do {
          code = "555" + std::to_string(1000000 + rng() % 9000000);
        } while (!used.insert(code).second);
        std::string last, first;
        for (int k = 0; k < 8; ++k) last.push_back(static_cast<char>('A' + rng() % 26));
        for (int k = 0; k < 5; ++k) first.push_back(static_cast<char>('A' + rng() % 26));
        r.CustomerDefaults("06/01/98", "1");
        r.code = code;
        r.lastName = last;
        r.firstName = first;
        r.CustomerWrite(i);
        c.keys.push_back({code, last.substr(0, 7) + first.substr(0, 3)});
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

const Work& Tickets() {
  static Work w = [] {
    Work t;
    t.length = qz::kTicketRecordLength;
    std::mt19937 rng(1989);
    std::string dir = TempDir("qz_bench_tickets");
    std::string old = fs::current_path();
    fs::current_path(dir);
    {
      qz::Program p;
      qz::TicketRecord r(p.files, p.net);
      r.ticketChannel = 5;
      p.files.OpenRecordFile(5, "TICK.DAT", qz::kTicketRecordLength);
      r.TicketDefineFields();
      for (int i = 1; i <= kRecords; ++i) {
        std::string code1 = "555" + std::to_string(1000000 + rng() % 9000000);
        std::string code2;
        for (int k = 0; k < 10; ++k) code2.push_back(static_cast<char>('A' + rng() % 26));
        std::string number = std::to_string(100000 + i);
        const int16_t status = static_cast<int16_t>(1 + rng() % 3);
        r.TicketDefaults();
        r.ticketStatus = status;
        r.ticketNumber = number;
        r.ticketCode1 = code1;
        r.ticketCode2 = code2;
        r.TicketWrite(i);
        std::string c1 = code1, n = number, c2 = code2;
        const std::string joined = qz::TicketKeyText(0, status, c1, n, c2, 0);
        std::vector<std::string> keys;
        size_t start = 0;
        for (;;) {
          size_t at = joined.find('\\', start);
          keys.push_back(joined.substr(start, at == std::string::npos ? at : at - start));
          if (at == std::string::npos) break;
          start = at + 1;
        }
        t.keys.push_back(keys);
      }
      p.files.CloseFile(5);
    }
    std::ifstream in("TICK.DAT", std::ios::binary);
    t.data.assign(std::istreambuf_iterator<char>(in), {});
    fs::current_path(old);
    fs::remove_all(dir);
    return t;
  }();
  return w;
}

// Every run's milliseconds, by form.
std::map<std::string, std::vector<double>>& Results() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}

double Millis(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

class Quiet : public qz::RecoveryObserver {
 public:
  qz::RecoveryAnswer Ask(qz::RecoveryQuestion) override { return qz::RecoveryAnswer::kYes; }
  void Message(const qz::RecoveryMessage&) override {}
};

// One recovery of a store whose index was lost; its milliseconds, or -1
// when it did not carry every record.
// moved: the first record marked deleted, so that every other record moves
// one place up and the whole data file is rewritten (and kept aside).
double OursOnce(qz::RecoveryFile file, bool sync, bool moved = false) {
  const bool customers = file == qz::RecoveryFile::kCustomers;
  const Work& w = customers ? Customers() : Tickets();
  qz::SetSyncWanted(sync);
  if (sync)
    setenv("QZ_SYNC", "1", 1);
  else
    unsetenv("QZ_SYNC");
  unsetenv("QZ_DRIVES");
  std::string dir = TempDir("qz_bench_store");
  fs::remove(dir);
  qz::StoreOptions o;
  o.dir = dir;
  qz::MakeStore(o);
  std::string old = fs::current_path();
  fs::current_path(dir);
  const char* base = customers ? "QzC1" : "QzR1";
  std::string data = w.data;
  if (moved) data[0] = customers ? 'D' : '9', data[1] = customers ? data[1] : ' ';
  std::ofstream(dir + "/" + base + ".Dat", std::ios::binary) << data;
  fs::remove(dir + "/" + base + ".IDX");  // the index was lost
  double ms = -1;
  {
    qz::Program p;
    qz::ReadFileTable(p.files, &p.run.FileTable);
    p.run.Today = p.ui.Today = "06/01/98";
    qz::RecoveryStore store = qz::RecoveryStore::Of(p);
    Quiet quiet;
    qz::RecoveryRequest request;
    request.file = file;
    request.examination = qz::Examination::kOn;
    auto start = std::chrono::steady_clock::now();
    qz::RecoveryOutcome out = qz::RunRecovery(store, request, quiet);
    ms = Millis(start);
    if (!out.finished || out.kept + out.dropped != kRecords ||
        (customers && out.dropped != (moved ? 1 : 0)))
      ms = -1;
  }
  fs::current_path(old);
  fs::remove_all(dir);
  qz::SetSyncWanted(false);
  unsetenv("QZ_SYNC");
  return ms;
}

#ifdef QZ_HAVE_SQLITE
// SQLite loading the same records and building the same indexes in one
// transaction; its milliseconds, or -1 when it refused a statement.
double SqliteOnce(bool customers, const char* synchronous) {
  const Work& w = customers ? Customers() : Tickets();
  const size_t nkeys = w.keys[0].size();
  {
    std::string dir = TempDir("qz_bench_sqlite");
    std::string file = dir + "/store.db";
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string create = "CREATE TABLE t(record INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO t VALUES(?";
    for (size_t k = 1; k <= nkeys; ++k) {
      create += ", key" + std::to_string(k) + " TEXT";
      insert += ",?";
    }
    create += ", bytes BLOB)";
    insert += ",?)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr);
    int failures = 0;
    for (int i = 0; i < kRecords; ++i) {
      const std::vector<std::string>& keys = w.keys[static_cast<size_t>(i)];
      sqlite3_bind_int(ins, 1, i + 1);
      for (size_t k = 0; k < nkeys; ++k)
        sqlite3_bind_text(ins, static_cast<int>(k) + 2, keys[k].data(),
                          static_cast<int>(keys[k].size()), SQLITE_STATIC);
      sqlite3_bind_blob(ins, static_cast<int>(nkeys) + 2,
                        w.data.data() + static_cast<size_t>(i) * static_cast<size_t>(w.length),
                        w.length, SQLITE_STATIC);
      failures += sqlite3_step(ins) != SQLITE_DONE;
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    for (size_t k = 1; k <= nkeys; ++k) {
      const std::string index =
          "CREATE INDEX by_key" + std::to_string(k) + " ON t(key" + std::to_string(k) + ", record)";
      sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr);
    }
    failures += sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK;
    sqlite3_close(db);
    double ms = Millis(start);
    fs::remove_all(dir);
    return failures != 0 ? -1 : ms;
  }
}
#endif

// Every form once a round, round after round, so that the machine's load
// falls on all of them alike.
void BM_Rounds(benchmark::State& state) {
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const char* file : {"customers", "tickets"}) {
        const bool customers = file == std::string("customers");
        const qz::RecoveryFile f =
            customers ? qz::RecoveryFile::kCustomers : qz::RecoveryFile::kTickets;
        std::vector<std::pair<std::string, double>> runs = {
            {std::string(file) + " filefix", OursOnce(f, false)},
            {std::string(file) + " filefix QZ_SYNC=1", OursOnce(f, true)},
            {std::string(file) + " filefix, all moved", OursOnce(f, false, true)},
#ifdef QZ_HAVE_SQLITE
            {std::string(file) + " sqlite FULL", SqliteOnce(customers, "FULL")},
            {std::string(file) + " sqlite OFF", SqliteOnce(customers, "OFF")},
#endif
        };
        for (const auto& [name, ms] : runs) {
          if (ms < 0) state.SkipWithError((name + " did not do the whole job").c_str());
          Results()[name].push_back(ms);
        }
      }
    }
  }
}
BENCHMARK(BM_Rounds)->Iterations(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Fastest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void PrintTable() {
  auto& r = Results();
  std::printf("\nmilliseconds for %d records, median (fastest) of %d runs; ratio = ours / sqlite\n",
              kRecords, kRounds);
  for (const char* file : {"customers", "tickets"}) {
    for (const char* form : {" filefix", " filefix QZ_SYNC=1", " filefix, all moved"}) {
      const std::string ours = std::string(file) + form;
      if (!r.count(ours)) continue;
      std::printf("%-30s %7.1f (%6.1f)", ours.c_str(), Median(r[ours]), Fastest(r[ours]));
      for (const char* sync : {"FULL", "OFF"}) {
        const std::string other = std::string(file) + " sqlite " + sync;
        if (!r.count(other)) continue;
        std::printf("   sqlite %-4s %6.1f (%6.1f) ratio %4.2f (%4.2f)", sync, Median(r[other]),
                    Fastest(r[other]), Median(r[ours]) / Median(r[other]),
                    Fastest(r[ours]) / Fastest(r[other]));
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Customers();
  Tickets();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
