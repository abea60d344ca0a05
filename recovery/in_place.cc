// The recoveries of the files without an index, repaired in place by the
// recovery skeleton's repair step (recovery/skeleton.h): the price list
// with its quick-load file and the departments, and the summary
// transactions.  Damaged records become empty records under the same
// record numbers; what they held goes to the reject file.
//
// Price list record, 33 values: text, integer, text (value 3, the
// description), ten pairs (text, decimal), ten integers.  Department record,
// 20 values: text, text, decimal, text, twelve decimals (values 5 to 16, the
// amounts the recovery clears), integer, text, text, decimal.  Quick-load
// record (48 bytes): text, text (the description in 20 characters),
// integer, integer.
#include <array>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/daily_transaction.h"
#include "data/records/record_text.h"
#include "data/records/summary_transaction.h"
#include "platform/decimal.h"
#include "recovery/keep_aside.h"
#include "recovery/skeleton.h"

namespace qz {
namespace {

// The departments are opened on this channel too, so the price list has to be closed before they
// are.
constexpr int kPriceChannel = 1;
constexpr int kQuickLoadChannel = 10;
// Sizes both the text and amount pairs and the trailing integers: 3 + 2 * 10 + 10 = 33 values.
constexpr int kPairs = 10;
constexpr int kDepartmentAmounts = 12;

// Any byte outside 32 to 126 marks the record damaged, except in the last two bytes, which are not
// looked at. In a 48-byte record positions 0 to 45 are tested. Writing the bound as i + 2 keeps it
// from wrapping below zero, so a record shorter than three bytes passes as undamaged.
bool CommonDamage(std::string_view r) {
  for (size_t i = 0; i + 2 < r.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(r[i]);
    if (c < 32 || c > 126) return true;
  }
  return false;
}

struct PriceValues {
  std::string v1;
  int v2 = 0;
  std::string v3;
  std::array<std::string, kPairs> pair_text{};
  std::array<Decimal, kPairs> pair_amount{};
  std::array<int, kPairs> ints{};

  void Clear() { *this = PriceValues(); }
  // The order here is the order of the values in the record and must match Values(), or a record
  // would be written back with its values shifted. The references point into this object, so they
  // are good only while it lives.
  std::vector<ValueRef> Refs() {
    std::vector<ValueRef> refs{&v1, &v2, &v3};
    for (int i = 0; i < kPairs; ++i) {
      refs.emplace_back(&pair_text[i]);
      refs.emplace_back(&pair_amount[i]);
    }
    for (int i = 0; i < kPairs; ++i) refs.emplace_back(&ints[i]);
    return refs;
  }
  // Value 3 and the texts of the pairs are written trimmed.
  std::vector<Value> Values() const {
    std::vector<Value> values{Value(v1), Value(v2), Value(TrimmedText(v3))};
    for (int i = 0; i < kPairs; ++i) {
      values.emplace_back(TrimmedText(pair_text[i]));
      values.emplace_back(pair_amount[i]);
    }
    for (int i = 0; i < kPairs; ++i) values.emplace_back(ints[i]);
    return values;
  }
};

// Refs and Values must list the same 4 + 12 + 4 = 20 values in the same order.
struct DepartmentValues {
  std::string v1, v2;
  Decimal v3;
  std::string v4;
  std::array<Decimal, kDepartmentAmounts> amounts{};
  int v17 = 0;
  std::string v18, v19;
  Decimal v20;

  std::vector<ValueRef> Refs() {
    std::vector<ValueRef> refs{&v1, &v2, &v3, &v4};
    for (Decimal& d : amounts) refs.emplace_back(&d);
    refs.insert(refs.end(), {&v17, &v18, &v19, &v20});
    return refs;
  }
  // The twelve amounts are written as 0.
  std::vector<Value> Values() const {
    std::vector<Value> values{Value(v1), Value(v2), Value(v3), Value(v4)};
    // The stored amounts are ignored on purpose; they are read only so that the values after them
    // fall in the right places.
    for (int i = 0; i < kDepartmentAmounts; ++i) values.emplace_back(Decimal());
    values.insert(values.end(), {Value(v17), Value(v18), Value(v19), Value(v20)});
    return values;
  }
};

}  // namespace

// Sets up a FilePlan and leaves the running of it to RunSkeleton; the record work is in
// plan.change. That lambda captures the names and flags here by reference, so it may not be run
// after this function returns.
void RecoverPriceList(RecoveryRun& run, const RecoveryRequest&) {
  RecoveryStore& store = run.store;
  FileNames price, departments;
  BuildFileNames(store.table, kRowPriceList, &price);
  BuildFileNames(store.table, kRowDepartments, &departments);
  const std::string quick = QuickLoadFileName(price.dataFileName);
  // The departments are optional: with no record length, no name or no file, the price list is
  // recovered alone.
  const bool have_departments = departments.recordLength > 0 && !departments.dataFileName.empty() &&
                                FileExists(departments.dataFileName);
  FilePlan plan;
  plan.primary = price.dataFileName;
  plan.record_length = price.recordLength;
  // The files are rewritten record by record: no other station may have
  // them open meanwhile.
  plan.hold = {price.dataFileName, quick};
  plan.keep = {price.dataFileName, quick};
  // The position in this list is the number given to Reject: 0 for the price list, 1 for the
  // departments.
  plan.reject_files = {RejectFileName(price.dataFileName)};
  if (have_departments) {
    plan.hold.push_back(departments.dataFileName);
    plan.keep.push_back(departments.dataFileName);
    plan.reject_files.push_back(RejectFileName(departments.dataFileName));
  }
  // Files that do not exist yet, as the quick-load file may not, are held and kept but not listed
  // as shareable.
  for (const std::string& name : plan.hold)
    if (FileExists(name)) plan.shareable.push_back(name);
  plan.damaged = CommonDamage;
  plan.change = [&](RecoveryRun& run, FileImage& image) -> std::string {
    FileLayer& files = run.store.files;
    const int n = image.n;
    int dropped = 0;
    PriceValues values;
    // The first pass overwrites damaged records with empty ones before the main loop reads them.
    // The bad flags are indexed by record number, from 1.
    if (image.bad_count > 0) {
      Status s = files.OpenRecordFile(kPriceChannel, price.dataFileName, price.recordLength);
      if (!s.ok()) return s.message();
      for (int r = 1; r <= n; ++r) {
        if (!image.bad[static_cast<size_t>(r)]) continue;
        run.Reject(0, image, r);
        ++dropped;
        values.v1.clear();
        values.v3.clear();
        s = files.PutValues(kPriceChannel, r, values.Values());
        if (!s.ok()) return s.message();
      }
      files.CloseFile(kPriceChannel);
    }
    Status s = files.OpenRecordFile(kPriceChannel, price.dataFileName, price.recordLength);
    if (s.ok()) s = files.OpenRecordFile(kQuickLoadChannel, quick, kQuickLoadRecordLength);
    if (!s.ok()) return s.message();
    run.observer.Phase(RecoveryPhase::kRebuild);
    run.observer.Phase(RecoveryPhase::kQuickLoad);
    for (int r = 1; r <= n; ++r) {
      run.observer.Progress(r, n);
      values.Clear();
      if (!files.GetValues(kPriceChannel, r, values.Refs()).ok()) {
        // Printable but not a price record: kept aside, and made empty.
        if (!image.bad[static_cast<size_t>(r)]) {
          // A record flagged bad was already rejected in the first pass; the test above keeps it
          // from being written to the reject file and counted twice.
          run.Reject(0, image, r);
          ++dropped;
        }
        // A failed read may have filled some of the values, so all are reset before the record is
        // written.
        values.Clear();
      }
      // Categories run from 1 to 10 and repeat: record 3 gives 3, record 10 gives 10 and record 23
      // gives 3.
      const int category = r % 10 == 0 ? 10 : r % 10;
      // A blank description or a lone "*" gets a made-up name, so an emptied record 23 ends as
      // "Category 3".
      const std::string description = TrimmedText(values.v3);
      if (description.empty() || description == "*")
        values.v3 = "Category " + std::to_string(category);
      // The quick-load record takes this 20-character form as it is, while Values() trims it again
      // for the price list.
      values.v3 = LeftJustified(values.v3, 20);
      s = files.PutValues(kPriceChannel, r, values.Values());
      // The quick-load record goes under the same number as its price record, so the two files
      // stay in step.
      if (s.ok()) s = files.PutValues(kQuickLoadChannel, r, {"", values.v3, 0, 0});
      if (!s.ok()) return s.message();
      run.observer.Progress(r, n);
    }
    files.CloseFile(kPriceChannel);
    files.CloseFile(kQuickLoadChannel);
    int records = n;
    if (have_departments) {
      FileImage dimage;
      if (!run.Load(departments.dataFileName, departments.recordLength, 0, &dimage))
        return "Departments Not Read";
      run.outcome.records = n;
      run.Examine(dimage, CommonDamage, true);
      // Set after Examine and taken from both images, so the figure covers the two files together.
      run.outcome.bad = image.bad_count + dimage.bad_count;
      const int dn = dimage.n;
      records += dn;
      s = files.OpenRecordFile(kPriceChannel, departments.dataFileName, departments.recordLength);
      if (!s.ok()) return s.message();
      DepartmentValues dept;
      // dept still holds only defaults here, so damaged departments are overwritten with empty
      // records before the next loop reads them.
      for (int r = 1; r <= dn; ++r) {
        if (!dimage.bad[static_cast<size_t>(r)]) continue;
        run.Reject(1, dimage, r);
        ++dropped;
        s = files.PutValues(kPriceChannel, r, dept.Values());
        if (!s.ok()) return s.message();
      }
      // Every department is rewritten, the good ones too, because Values() is what sets the twelve
      // amounts to 0.
      for (int r = 1; r <= dn; ++r) {
        DepartmentValues read;
        if (!files.GetValues(kPriceChannel, r, read.Refs()).ok()) {
          // Damaged records were rejected and counted in the loop before; only those newly found
          // unreadable are added here.
          if (!dimage.bad[static_cast<size_t>(r)]) {
            run.Reject(1, dimage, r);
            ++dropped;
          }
          read = DepartmentValues();
        }
        dept = read;
        s = files.PutValues(kPriceChannel, r, dept.Values());
        if (!s.ok()) return s.message();
      }
      files.CloseFile(kPriceChannel);
    }
    run.outcome.dropped = dropped;
    // Both figures cover price list and departments: 100 price records and 20 departments with 3
    // dropped give 117 kept.
    run.outcome.kept = records - dropped;
    return "";
  };
  RunSkeleton(run, plan);
}

void RecoverSummary(RecoveryRun& run, const RecoveryRequest&) {
  FileNames names;
  BuildFileNames(run.store.table, kRowSummary, &names);
  // With nothing to recover the function ends before RunSkeleton, so no record is changed.
  if (FileSize(names.dataFileName) <= 0) {
    run.outcome.nothing_there = true;
    run.Say(RecoveryMessage::kFault, " * No Summary Transactions Found * ");
    return;
  }
  FilePlan plan;
  plan.primary = names.dataFileName;
  plan.record_length = names.recordLength;
  plan.hold = plan.keep = plan.shareable = {names.dataFileName};
  plan.reject_files = {RejectFileName(names.dataFileName)};
  plan.damaged = CommonDamage;
  plan.change = [&](RecoveryRun& run, FileImage& image) -> std::string {
    FileLayer& files = run.store.files;
    Status s = files.OpenRecordFile(1, names.dataFileName, names.recordLength);
    if (!s.ok()) return s.message();
    SummaryRecord summary(files);
    summary.summaryKey = kEndKey;
    // Written before any other record, whatever record 1 held; the old contents are still in image
    // for the comparison below.
    s = summary.SummaryWrite(1, 1);
    // Record 1 becomes the empty record unread: anything else it held is
    // kept (a damaged record 1 is kept below).  It is no dropped record.
    if (s.ok() && image.n >= 1 && !image.bad[1]) {
      // Reads back the record just written and compares it with the old one. If record 1 already
      // was the empty record they match, and repeated recoveries do not add it to the reject file
      // again.
      s = files.GetRecord(1, 1);
      if (s.ok() && files.RecordBuffer(1) != image.Padded(1)) run.Reject(0, image, 1);
    }
    int dropped = 0;
    // A failed write ends the loop, and its message is returned after the file is closed. A
    // damaged record 1 is rejected and counted here, having been passed over above.
    for (int r = 1; r <= image.n && s.ok(); ++r) {
      if (!image.bad[static_cast<size_t>(r)]) continue;
      run.Reject(0, image, r);
      ++dropped;
      summary.summaryKey = kEndKey;
      s = summary.SummaryWrite(1, r);
    }
    // Closed before the status is tested, so the channel is released after a failure as well.
    files.CloseFile(1);
    if (!s.ok()) return s.message();
    run.outcome.dropped = dropped;
    // Of 50 records with 1 and 7 damaged, 48 are kept. If record 1 was only replaced and 7
    // damaged, dropped is 1 and 49 are kept, though both went to the reject file.
    run.outcome.kept = image.n - dropped;
    return "";
  };
  RunSkeleton(run, plan);
}

}  // namespace qz
