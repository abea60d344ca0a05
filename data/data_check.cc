// The data-aware check of the keyed files (see data_check.h).
#include "data/data_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "data/byte_order.h"
#include "data/index_check.h"
#include "data/index_file.h"
#include "data/index_journal.h"
#include "data/index_lock.h"
#include "data/journal.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/keys.h"
#include "data/records/ticket.h"
#include "data/rewrite_journal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {
namespace {

// Matches each index with its data file from both sides. CheckKeyedData picks the files from the
// file table and CheckOne works through one of them: the index pair must pass its own check before
// its entries are listed, then the records they name are read and their keys formed again for
// comparison. A last pass reads the records that no entry names. ReaderFor hides which record
// module reads a file, and findings gather in one DataCheckReport, where faults make ok() false
// and notes do not.
constexpr int kChannel = 1;

// Reads record n and forms its keys; false when the record is not live:
// never written, (customers) marked deleted, (daily transactions, A/R items)
// marked "D" as deleted or retired by the billing-cycle roll, or (tickets) a
// filler of file recovery, whose status bytes are "9" and a blank.  The
// daily file's end record keeps its mark inside its key, which the index
// holds as it is.
// The input/output failures met while the check reads a file: each is a
// fault, for a record that could not be read is no record found sound.
struct ReadFailures : DataReporter {
  std::vector<std::string> texts;
  void Report(const DataReport& report) override {
    if (report.kind == ReportKind::kIoError) texts.push_back(report.text);
  }
  void AddTo(DataCheckReport* report) const {
    report->faults.insert(report->faults.end(), texts.begin(), texts.end());
  }
};

using RecordReader = std::function<bool(int n, std::vector<std::string>* keys)>;

// An empty buffer also counts as all zero, because it has no byte to say otherwise.
bool AllZero(const std::string& bytes) {
  for (char c : bytes)
    if (c != '\0') return false;
  return true;
}

// The reader of a keyed file's records over the channel.
RecordReader ReaderFor(int row, FileLayer& files, NetState& net,
                       std::vector<std::unique_ptr<void, void (*)(void*)>>& keep) {
  // The function returned holds only a raw pointer to its record object. keep owns the object and
  // must outlive the function; the deleter stored beside each pointer restores the type, since a
  // void pointer cannot be deleted as it is.
  switch (row) {
    case kRowCustomer: {
      auto* c = new CustomerRecord(files, net);
      keep.emplace_back(c, [](void* p) { delete static_cast<CustomerRecord*>(p); });
      c->customerChannel = kChannel;
      c->CustomerDefineFields();
      return [c, &files](int n, std::vector<std::string>* keys) {
        // A read can succeed on a record of zero bytes only, so the raw buffer is looked at as
        // well. Such a record leaves *keys untouched, while a deleted customer gets its keys and
        // only the result says it is not live.
        if (!c->CustomerRead(n).ok() || AllZero(files.RecordBuffer(kChannel))) return false;
        *keys = kCustomerFile.keys(*c);
        return c->status != "D";
      };
    }
    case kRowTicket: {
      auto* t = new TicketRecord(files, net);
      keep.emplace_back(t, [](void* p) { delete static_cast<TicketRecord*>(p); });
      t->ticketChannel = kChannel;
      t->TicketDefineFields();
      return [t, &files](int n, std::vector<std::string>* keys) {
        if (!t->TicketRead(n).ok() || AllZero(files.RecordBuffer(kChannel))) return false;
        *keys = kTicketFile.keys(*t);
        // The raw record is tested here, not a field: only "9" followed by a blank in its first
        // two bytes makes the ticket not live.
        return files.RecordBuffer(kChannel).compare(0, 2, "9 ") != 0;
      };
    }
    case kRowDaily: {
      auto* d = new DailyRecord(files);
      keep.emplace_back(d, [](void* p) { delete static_cast<DailyRecord*>(p); });
      return [d](int n, std::vector<std::string>* keys) {
        if (!d->DailyRead(kChannel, n).ok()) return false;
        *keys = kDailyFile.keys(*d);
        // The type is trimmed first, so a "D" padded with blanks still counts as the mark.
        return TrimmedText(d->dailyType) != "D";
      };
    }
    // The A/R rows share this reader, current items and postings alike.
    default: {
      auto* a = new ArItemRecord(files);
      keep.emplace_back(a, [](void* p) { delete static_cast<ArItemRecord*>(p); });
      // An item the billing-cycle roll retired, or a filler of file
      // recovery, is marked "D" and is out of the index, its number
      // released for reuse.
      return [a](int n, std::vector<std::string>* keys) {
        if (!a->ItemRead(kChannel, n).ok()) return false;
        *keys = ArItemKeys(*a);
        // A record with an empty customer code counts as not live whatever its type says.
        return !a->arCustomerCode.empty() && a->arItemType != "D";
      };
    }
  }
}

// What became of an old index journal ("NAME.JNL", still played back in its
// own format) a command left on an index pair.
enum class PairJournal { kNone, kPlayedBack, kRunning, kFailed };

// Is a journal pending for the pair; if its station is gone, play it back
// under the pair's command lock, as the next command would.
struct SettledJournal {
  PairJournal state = PairJournal::kNone;
  std::string why;  // kFailed: why the journal cannot be played back
};
SettledJournal SettleIndexJournal(const std::string& index_path, const std::string& map_path) {
  {
    IndexJournal journal;
    if (!journal.Open(JournalPathBeside(map_path), false).ok() || !journal.Pending()) return {};
  }
  IndexCommandLock lock;
  if (Status taken = lock.Acquire(map_path, LockWait::kNoWait); !taken.ok()) {
    return {PairJournal::kRunning, taken.message()};
  }
  IndexPlayBack played =
      PlayBackJournalOf(index_path, map_path, IndexWriteOptions::FromEnvironment().sync);
  if (!played.ok()) return {PairJournal::kFailed, played.fault};
  return {PairJournal::kPlayedBack, ""};
}

void CheckOne(const KeyedFileInfo& file, const FileNames& names, DataCheckReport* report) {
  const std::string what = std::string(file.name) + " (" + names.dataFileName + ")";
  std::function<void(const std::string&)> fault = [&](const std::string& text) {
    report->faults.push_back(what + ": " + text);
    ++report->torn;
  };
  ++report->files;

  HostPath index = ResolveDosName(names.indexFileName);
  HostPath map = ResolveDosName(names.mapFileName);
  if (!index.ok || !map.ok) {
    fault("index name refused: " + (index.ok ? map.error : index.error));
    return;
  }
  const SettledJournal settled = SettleIndexJournal(index.path, map.path);
  switch (settled.state) {
    case PairJournal::kNone:
      break;
    case PairJournal::kPlayedBack:
      ++report->played_back;
      report->notes.push_back(what + ": a command a stopped station left unfinished on " +
                              names.indexFileName + " was played back from its journal");
      break;
    case PairJournal::kRunning:
      report->pending.push_back(what + ": a running station's command is writing " +
                                names.indexFileName + " (its journal is pending); not checked");
      return;
    case PairJournal::kFailed:
      fault("index " + names.indexFileName +
            ": its pending journal cannot be played back: " + settled.why);
      return;
  }
  IndexCheckResult check = CheckIndexPair(index.path, map.path, false);
  if (!check.ok) {
    fault("index " + names.indexFileName + ": " + check.fault);
    return;
  }
  std::vector<IndexEntryText> entries = ListIndexPair(index.path, map.path);
  report->entries += entries.size();

  // A rewrite a stopped station left: the mismatches between the record and
  // its entries are what its play-back puts right, so they are pending too.
  const bool rewrite_pending = FileExists(RewriteJournalName(names.dataFileName));
  if (rewrite_pending) {
    report->pending.push_back(what + ": a rewrite left by a station that stopped is pending in " +
                              RewriteJournalName(names.dataFileName) +
                              "; the next customer maintenance option plays it back");
  }
  if (rewrite_pending) {
    fault = [&](const std::string& text) {
      report->pending.push_back(what + ": (until the rewrite is played back) " + text);
    };
  }
  if (!FileExists(names.dataFileName)) {
    if (!entries.empty()) fault("the data file is missing while its index holds entries");
    return;
  }
  const int64_t size = FileSize(names.dataFileName);
  if (names.recordLength <= 0) {
    fault("the file table gives no record length");
    return;
  }
  if (size % names.recordLength != 0) {
    fault("its size, " + std::to_string(size) + " bytes, is not a whole number of " +
          std::to_string(names.recordLength) + "-byte records");
  }
  ReadFailures failures;
  FileLayer files;
  files.SetReporter(&failures);
  NetState net(0);
  Status open = files.OpenRecordFile(kChannel, names.dataFileName, names.recordLength);
  if (!open.ok()) {
    fault(open.message());
    return;
  }
  std::vector<std::unique_ptr<void, void (*)(void*)>> keep;
  RecordReader read = ReaderFor(file.row, files, net, keep);
  const int64_t count = size / names.recordLength;

  // Each record named by the index, read once.
  struct Seen {
    bool live = false;
    std::vector<std::string> keys;
    std::set<int> keynos;  // key numbers with an entry for the record
  };
  std::map<uint32_t, Seen> named;
  for (const IndexEntryText& e : entries) {
    auto [it, fresh] = named.try_emplace(e.record);
    Seen& seen = it->second;
    if (fresh && e.record >= 1 && e.record <= static_cast<uint32_t>(count)) {
      seen.live = read(static_cast<int>(e.record), &seen.keys);
      ++report->records;
    }
    seen.keynos.insert(e.keyno);
    const std::string entry =
        "entry " + std::to_string(e.keyno) + " \"" + PrintableKey(e.key) + "\"";
    if (e.record < 1 || e.record > static_cast<uint32_t>(count)) {
      fault(entry + " names record " + std::to_string(e.record) + ", beyond the " +
            std::to_string(count) + " records of the file");
    } else if (!seen.live) {
      fault(entry + " names record " + std::to_string(e.record) + ", which holds no live record");
    } else if (e.keyno < 1 || e.keyno > static_cast<int>(seen.keys.size()) ||
               seen.keys[static_cast<size_t>(e.keyno - 1)] != e.key) {
      std::string held = e.keyno >= 1 && e.keyno <= static_cast<int>(seen.keys.size())
                             ? seen.keys[static_cast<size_t>(e.keyno - 1)]
                             : std::string();
      fault(entry + " names record " + std::to_string(e.record) + ", whose key " +
            std::to_string(e.keyno) + " is \"" + PrintableKey(held) + "\"");
    }
  }
  for (const auto& [record, seen] : named) {
    for (int k = 1; k <= file.key_count; ++k) {
      if (seen.keynos.count(k) == 0) {
        fault("record " + std::to_string(record) + " has no entry for key " + std::to_string(k));
      }
    }
  }
  // Live records the index does not hold.
  for (int64_t n = 1; n <= count && n <= FileLayer::kMaxRecord; ++n) {
    if (named.count(static_cast<uint32_t>(n)) != 0) continue;
    std::vector<std::string> keys;
    ++report->records;
    if (read(static_cast<int>(n), &keys)) {
      ++report->unindexed;
      report->notes.push_back(what + ": record " + std::to_string(n) + " (\"" +
                              PrintableKey(keys.empty() ? "" : keys[0]) +
                              "\") is live but not in the index; no lookup finds it and the next "
                              "add writes over it");
    }
  }
  failures.AddTo(report);
}

// ---- References between the files ----

// A record that names a customer by its code: a ticket, a current item or
// a posting.  binding: a drop-in ticket, an item or a posting (what the
// customer's delete refuses and its code change carries); a picked-up
// ticket is history that may outlive its customer.
struct Holder {
  const char* file;
  int record;
  std::string code, name_key;  // trimmed, upper case
  std::string what;            // "drop-in ticket 100", "item \"5551111   C       77\""
  bool binding;
  bool ticket;
};

std::string Norm(std::string_view text) { return UpperText(TrimmedText(text)); }

// A keyed file's data file open on kChannel of files; its record count in
// *count.  False when it is missing or cannot be opened (nothing to read).
bool OpenData(const FileTable& table, int row, FileLayer& files, int64_t* count) {
  FileNames names;
  BuildFileNames(table, row, &names);
  if (names.dataFileName.empty() || names.recordLength <= 0 || !FileExists(names.dataFileName))
    return false;
  if (!files.OpenRecordFile(kChannel, names.dataFileName, names.recordLength).ok()) return false;
  *count =
      std::min<int64_t>(FileSize(names.dataFileName) / names.recordLength, FileLayer::kMaxRecord);
  return true;
}

void ReadTickets(const FileTable& table, std::vector<Holder>* holders, ReadFailures* failures) {
  FileLayer files;
  files.SetReporter(failures);
  NetState net(0);
  int64_t count = 0;
  if (!OpenData(table, kRowTicket, files, &count)) return;
  TicketRecord t(files, net);
  t.ticketChannel = kChannel;
  t.TicketDefineFields();
  for (int n = 1; n <= count; ++n) {
    if (!t.TicketRead(n).ok() || AllZero(files.RecordBuffer(kChannel)) ||
        files.RecordBuffer(kChannel).compare(0, 2, "9 ") == 0)
      continue;
    const bool drop_in = t.ticketStatus == kTicketDropIn;
    holders->push_back(
        {kTicketFile.name, n, Norm(t.ticketCode1), Norm(t.ticketCode2),
         std::string(drop_in ? "drop-in" : "picked-up") + " ticket " + TrimmedText(t.ticketNumber),
         drop_in, true});
  }
}

void ReadItems(const FileTable& table, const KeyedFileInfo& file, std::vector<Holder>* holders,
               ReadFailures* failures) {
  FileLayer files;
  files.SetReporter(failures);
  int64_t count = 0;
  if (!OpenData(table, file.row, files, &count)) return;
  ArItemRecord a(files);
  for (int n = 1; n <= count; ++n) {
    if (!a.ItemRead(kChannel, n).ok() || a.arCustomerCode.empty() || a.arItemType == "D") continue;
    std::vector<std::string> keys = ArItemKeys(a);
    holders->push_back({file.name, n, Norm(a.arCustomerCode), Norm(a.arNameKey),
                        std::string(file.row == kRowArPostings ? "posting" : "current item") +
                            " \"" + PrintableKey(keys.empty() ? "" : keys[0]) + "\"",
                        true, false});
  }
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void CheckReferences(const FileTable& table, bool tickets, bool items, bool postings,
                     DataCheckReport* report) {
  // The live customers: code -> name key, and the codes of each name key.
  std::map<std::string, std::string> customers;
  std::multimap<std::string, std::string> by_name;
  ReadFailures failures;
  {
    FileLayer files;
    files.SetReporter(&failures);
    NetState net(0);
    int64_t count = 0;
    if (!OpenData(table, kRowCustomer, files, &count)) {  // nothing can name a customer
      failures.AddTo(report);
      return;
    }
    CustomerRecord c(files, net);
    c.customerChannel = kChannel;
    c.CustomerDefineFields();
    for (int n = 1; n <= count; ++n) {
      if (!c.CustomerRead(n).ok() || AllZero(files.RecordBuffer(kChannel)) || c.status == "D")
        continue;
      std::string last = c.lastName, first = c.firstName, key;
      NameKeyOf(last, first, key);
      const std::string code = Norm(c.code);
      if (code.empty()) continue;
      customers[code] = Norm(key);
      by_name.emplace(Norm(key), code);
    }
  }
  std::vector<Holder> holders;
  if (tickets) ReadTickets(table, &holders, &failures);
  if (items) ReadItems(table, kCurrentItemFile, &holders, &failures);
  if (postings) ReadItems(table, kPostingFile, &holders, &failures);
  failures.AddTo(report);

  // Records under each code no customer has; records under each customer.
  std::map<std::string, std::vector<const Holder*>> orphans;
  std::map<std::string, int> held;
  for (const Holder& h : holders) {
    if (h.code.empty()) continue;
    auto it = customers.find(h.code);
    if (it == customers.end()) {
      orphans[h.code].push_back(&h);
      continue;
    }
    ++held[h.code];
    if (h.ticket && h.name_key != it->second) {
      ++report->stale_names;
      report->notes.push_back(std::string(h.file) + ": record " + std::to_string(h.record) + " (" +
                              h.what + ") of customer \"" + h.code + "\" carries the name key \"" +
                              h.name_key + "\", not the customer's \"" + it->second + "\"");
    }
  }
  for (const auto& [code, group] : orphans) {
    // A customer with another code and the name key of these records.
    std::string now;
    bool binding = false;
    for (const Holder* h : group) {
      binding |= h->binding;
      auto [lo, hi] = by_name.equal_range(h->name_key);
      for (auto it = lo; it != hi && now.empty(); ++it) now = it->second;
    }
    if (!now.empty() && (binding || held[now] > 0)) {
      // A code change carried half-way: one fault for the code.
      std::map<std::string, int> per_file;
      for (const Holder* h : group) ++per_file[h->file];
      std::string files;
      for (const auto& [file, n] : per_file)
        files += (files.empty() ? "" : ", ") + std::string(file) + " " + std::to_string(n);
      ++report->half_carried;
      report->orphaned += static_cast<int>(group.size());
      report->faults.push_back(
          "customer \"" + now + "\" (name key \"" + customers[now] + "\"): a code change from \"" +
          code + "\" carried half-way: " + Counted(held[now], "record", "records") + " under \"" +
          now + "\", " + Counted(static_cast<int>(group.size()), "record", "records") +
          " still under \"" + code + "\", which names no customer (" + files + ")");
      continue;
    }
    int history = 0;
    for (const Holder* h : group) {
      if (!h->binding) {
        ++history;
        continue;
      }
      ++report->orphaned;
      report->faults.push_back(std::string(h->file) + ": record " + std::to_string(h->record) +
                               " (" + h->what + ") names customer \"" + code +
                               "\", which no customer has");
    }
    if (history > 0) {
      report->notes.push_back(Counted(history, "picked-up ticket names", "picked-up tickets name") +
                              " customer \"" + code +
                              "\", which no customer has (a deleted "
                              "customer's history)");
    }
  }
}

// The keyed file whose index is index_name (a DOS name, with or without
// its drive, without regard to case); 0 when none is.
int RowOfIndex(const FileTable& table, std::string_view index_name) {
  const std::string want = UpperText(index_name);
  for (const KeyedFileInfo* file : kKeyedFiles) {
    FileNames names;
    BuildFileNames(table, file->row, &names);
    if (names.indexFileName.empty()) continue;
    const std::string have = UpperText(names.indexFileName);
    if (want == have || want == have.substr(have.find(':') + 1)) return file->row;
  }
  return 0;
}

}  // namespace

std::string PrintableKey(std::string_view key) { return EscapedText(key, "\\\""); }

// The station journals of the store (data/journal.h), in the current
// directory: those of stations that are gone are played back, as the next
// program of the store would; a journal still holding a step (its station
// runs and is writing) is pending.  False when one is: the files are then
// not checked, since that station's step is half on disk by design.
bool SettleStationJournals(DataCheckReport* report) {
  // A journal holding a step: its header (journal.cc) whole, with a nonce
  // and entries; an empty one, or one whose header was not yet written, is
  // at rest.
  auto holding = [] {
    std::vector<std::string> names;
    for (int slot = 1; slot <= 255; ++slot) {
      const std::string path = JournalPathOf(".", slot);
      struct stat st;
      if (!StatName(path, &st).ok() || !S_ISREG(st.st_mode) || st.st_size < 64) continue;
      std::string bytes;
      if (!ReadFileWhole(path, &bytes).ok() || bytes.size() < 64) continue;
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      if (bytes.compare(0, 4, "QZSJ") == 0 && LoadLe64(b + 8) != 0 && LoadLe32(b + 16) != 0)
        names.push_back(path.substr(2));
    }
    return names;
  };
  const std::vector<std::string> before = holding();
  if (before.empty()) return true;
  Journal journal(".");
  Status s = journal.Scan();
  if (!s.ok()) report->faults.push_back("station journal: " + s.message());
  const std::vector<std::string> after = holding();
  for (const std::string& name : before) {
    if (std::find(after.begin(), after.end(), name) != after.end()) continue;
    ++report->played_back;
    report->notes.push_back(name + ": a step a stopped station left unfinished was played back");
  }
  for (const std::string& name : after) {
    report->pending.push_back(name +
                              ": a running station's step is writing the store; not "
                              "checked");
  }
  return after.empty();
}

DataCheckReport CheckKeyedData(const FileTable& table, std::string_view index_name) {
  DataCheckReport report;
  if (!SettleStationJournals(&report)) return report;
  bool matched = false;
  for (const KeyedFileInfo* file : kKeyedFiles) {
    FileNames names;
    BuildFileNames(table, file->row, &names);
    if (names.indexFileName.empty()) continue;
    if (!index_name.empty()) {
      // Names are matched without regard to case, with or without a drive.
      std::string want = UpperText(index_name), have = UpperText(names.indexFileName);
      if (want != have && want != have.substr(have.find(':') + 1)) continue;
      matched = true;
    } else if (!FileExists(names.indexFileName) && !FileExists(names.dataFileName)) {
      continue;
    }
    CheckOne(*file, names, &report);
  }
  if (!index_name.empty() && !matched) {
    report.faults.push_back(std::string(index_name) +
                            ": not the index of a keyed file of the file table");
  }
  return report;
}

DataCheckReport CheckStoreData(const FileTable& table, std::string_view index_name) {
  DataCheckReport report = CheckKeyedData(table, index_name);
  // A named index: the references its own records make (the customers'
  // records make none).
  const int row = index_name.empty() ? 0 : RowOfIndex(table, index_name);
  const bool all = index_name.empty();
  if (all || row != 0)
    CheckReferences(table, all || row == kRowTicket, all || row == kRowArCurrentItems,
                    all || row == kRowArPostings, &report);
  return report;
}

}  // namespace qz
