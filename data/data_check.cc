// The data-aware check of the keyed files (see data_check.h).
#include "data/data_check.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "data/index_check.h"
#include "data/index_file.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/ticket.h"
#include "data/rewrite_journal.h"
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

void CheckOne(const KeyedFileInfo& file, const FileNames& names, DataCheckReport* report) {
  const std::string what = std::string(file.name) + " (" + names.dataFileName + ")";
  auto fault = [&](const std::string& text) { report->faults.push_back(what + ": " + text); };
  // Counted before the early returns below, so a file whose index is refused is still among the
  // files checked.
  ++report->files;

  HostPath index = ResolveDosName(names.indexFileName);
  HostPath map = ResolveDosName(names.mapFileName);
  if (!index.ok || !map.ok) {
    fault("index name refused: " + (index.ok ? map.error : index.error));
    return;
  }
  IndexCheckResult check = CheckIndexPair(index.path, map.path, false);
  if (!check.ok) {
    fault("index " + names.indexFileName + ": " + check.fault);
    return;
  }
  // Listed only now, from a pair that has passed its own check.
  std::vector<IndexEntryText> entries = ListIndexPair(index.path, map.path);
  report->entries += entries.size();

  // A pending rewrite is no fault in itself. The comparison goes on with the records as they
  // stand, so a mismatch reported below may come from that unfinished rewrite.
  if (FileExists(RewriteJournalName(names.dataFileName))) {
    report->notes.push_back(what + ": a rewrite left by a station that stopped is pending in " +
                            RewriteJournalName(names.dataFileName) +
                            "; the next customer maintenance option plays it back");
  }
  // With no data file and no entries there is nothing to compare, and the file passes.
  if (!FileExists(names.dataFileName)) {
    if (!entries.empty()) fault("the data file is missing while its index holds entries");
    return;
  }
  const int64_t size = FileSize(names.dataFileName);
  // This test has to stand before the remainder below, which would otherwise divide by zero:
  // BuildFileNames gives 0 for a length it cannot read.
  if (names.recordLength <= 0) {
    fault("the file table gives no record length");
    return;
  }
  // The check goes on after this fault with the whole records. For 100-byte records a size of 1050
  // gives a count of 10, and the last 50 bytes are left unread.
  if (size % names.recordLength != 0) {
    fault("its size, " + std::to_string(size) + " bytes, is not a whole number of " +
          std::to_string(names.recordLength) + "-byte records");
  }
  FileLayer files;
  NetState net(0);
  Status open = files.OpenRecordFile(kChannel, names.dataFileName, names.recordLength);
  if (!open.ok()) {
    fault(open.message());
    return;
  }
  // Declared after files and net so that the record objects are destroyed first, while the two
  // objects they were made with still exist.
  std::vector<std::unique_ptr<void, void (*)(void*)>> keep;
  RecordReader read = ReaderFor(file.row, files, net, keep);
  const int64_t count = size / names.recordLength;

  // Each record named by the index, read once.
  struct Seen {
    // Stays false for a record number outside the file, which is never read.
    bool live = false;
    std::vector<std::string> keys;
    std::set<int> keynos;  // key numbers with an entry for the record
  };
  std::map<uint32_t, Seen> named;
  for (const IndexEntryText& e : entries) {
    // fresh is true only for the first entry that names a record. A record with three entries is
    // therefore read once, and the other two are compared with the keys kept in Seen.
    auto [it, fresh] = named.try_emplace(e.record);
    Seen& seen = it->second;
    if (fresh && e.record >= 1 && e.record <= static_cast<uint32_t>(count)) {
      seen.live = read(static_cast<int>(e.record), &seen.keys);
      ++report->records;
    }
    // Noted even if the entry proves wrong below, so a wrong key is not reported a second time as
    // a missing one.
    seen.keynos.insert(e.keyno);
    const std::string entry =
        "entry " + std::to_string(e.keyno) + " \"" + PrintableKey(e.key) + "\"";
    // The tests run from range to live to key, and an entry gives at most one fault. Key numbers
    // start at 1, so key number 2 is compared with keys[1].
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
  // Records beyond the file or not live are in this map too, and are also held to the full set.
  // With a key_count of 3 and entries for keys 1 and 3, the fault names key 2.
  for (const auto& [record, seen] : named) {
    for (int k = 1; k <= file.key_count; ++k) {
      if (seen.keynos.count(k) == 0) {
        fault("record " + std::to_string(record) + " has no entry for key " + std::to_string(k));
      }
    }
  }
  // Live records the index does not hold.
  for (int64_t n = 1; n <= count && n <= FileLayer::kMaxRecord; ++n) {
    // A record the index names was dealt with above, so no record is read twice and
    // report->records counts each number once.
    if (named.count(static_cast<uint32_t>(n)) != 0) continue;
    std::vector<std::string> keys;
    ++report->records;
    if (read(static_cast<int>(n), &keys)) {
      report->notes.push_back(what + ": record " + std::to_string(n) + " (\"" +
                              PrintableKey(keys.empty() ? "" : keys[0]) +
                              "\") is live but not in the index; no lookup finds it and the next "
                              "add writes over it");
    }
  }
}

}  // namespace

std::string PrintableKey(std::string_view key) { return EscapedText(key, "\\\""); }

DataCheckReport CheckKeyedData(const FileTable& table, std::string_view index_name) {
  DataCheckReport report;
  bool matched = false;
  for (const KeyedFileInfo* file : kKeyedFiles) {
    FileNames names;
    BuildFileNames(table, file->row, &names);
    // An empty index name is how BuildFileNames marks a row without an index.
    if (names.indexFileName.empty()) continue;
    if (!index_name.empty()) {
      // Names are matched without regard to case, with or without a drive.
      std::string want = UpperText(index_name), have = UpperText(names.indexFileName);
      // The second comparison drops the drive from the table's name only: "qzc1.idx" and
      // "f:qzc1.idx" both match "F:QzC1.IDX", but a name with another drive does not.
      if (want != have && want != have.substr(have.find(':') + 1)) continue;
      // With a name given, the test for existing files is passed over, so CheckOne runs even when
      // neither file is there.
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

}  // namespace qz
