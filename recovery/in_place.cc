// The recoveries of the files without an index, repaired in place: the
// price list with its quick-load file and the departments, and the summary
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
#include "recovery/filefix.h"
#include "recovery/keep_aside.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

constexpr int kPriceChannel = 1;
constexpr int kQuickLoadChannel = 10;
constexpr int kPairs = 10;
constexpr int kDepartmentAmounts = 12;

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
    for (int i = 0; i < kDepartmentAmounts; ++i) values.emplace_back(Decimal());
    values.insert(values.end(), {Value(v17), Value(v18), Value(v19), Value(v20)});
    return values;
  }
};

}  // namespace

void FileFix::RecoverPriceList() {
  Title("PRICE LIST RECOVERY");
  FileNames price, departments;
  BuildFileNames(p_.run.FileTable, kRowPriceList, &price);
  BuildFileNames(p_.run.FileTable, kRowDepartments, &departments);
  const std::string quick = QuickLoadFileName(price.dataFileName);
  if (!FileThere(price.dataFileName)) return;
  // The files are rewritten record by record: no other station may have
  // them open meanwhile.
  const bool have_departments = departments.recordLength > 0 && !departments.dataFileName.empty() &&
                                FileExists(departments.dataFileName);
  std::vector<std::string> held;
  for (const std::string& name :
       {price.dataFileName, quick, have_departments ? departments.dataFileName : std::string()}) {
    if (name.empty() || !FileExists(name)) continue;
    if (!ExclusiveUse(name)) {
      Shareable(held);
      return;
    }
    held.push_back(name);
  }
  if (!RestorePending(price.dataFileName)) {
    Shareable(held);
    return;
  }
  std::string image;
  int n = 0;
  if (!LoadFile(price.dataFileName, price.recordLength, &image, &n)) {
    Shareable(held);
    return;
  }
  std::vector<int> bad = Examine(image, n, price.recordLength, CommonDamage);

  const std::string price_rejects_file = RejectFileName(price.dataFileName);
  const std::string department_rejects_file = RejectFileName(departments.dataFileName);
  std::vector<std::string> set{price.dataFileName, quick};
  std::vector<std::string> reject_files{price_rejects_file};
  if (have_departments) {
    set.push_back(departments.dataFileName);
    reject_files.push_back(department_rejects_file);
  }
  KeepAside kept(price.dataFileName);
  Status s = kept.Keep(set, reject_files);
  if (!s.ok()) {
    Shareable(held);
    Say(" * " + s.message() + " - Nothing Changed * ");
    return;
  }
  FileLayer& files = p_.files;
  std::string price_rejects, department_rejects;
  int rejected_price = 0;
  auto repair = [&]() -> std::string {
    PriceValues values;
    std::vector<bool> is_bad(static_cast<size_t>(n) + 1, false);
    for (int r : bad) is_bad[static_cast<size_t>(r)] = true;
    if (!bad.empty()) {
      Status s = files.OpenRecordFile(kPriceChannel, price.dataFileName, price.recordLength);
      if (!s.ok()) return s.message();
      for (int r : bad) {
        Reject(&price_rejects, image, r, price.recordLength);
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
    WorkingNotice();
    PhaseTwoHeading();
    PrintAt(p_.ui, 3, 24, "Phase 2 - Building Quick Load  ");
    for (int r = 1; r <= n; ++r) {
      Progress(r, n);
      values.Clear();
      if (!files.GetValues(kPriceChannel, r, values.Refs()).ok()) {
        // Printable but not a price record: kept aside, and made empty.
        if (!is_bad[static_cast<size_t>(r)]) Reject(&price_rejects, image, r, price.recordLength);
        values.Clear();
      }
      const int category = r % 10 == 0 ? 10 : r % 10;
      const std::string description = TrimmedText(values.v3);
      if (description.empty() || description == "*")
        values.v3 = "Category " + std::to_string(category);
      values.v3 = LeftJustified(values.v3, 20);
      s = files.PutValues(kPriceChannel, r, values.Values());
      if (s.ok()) s = files.PutValues(kQuickLoadChannel, r, {"", values.v3, 0, 0});
      if (!s.ok()) return s.message();
      Progress(r, n);
    }
    files.CloseFile(kPriceChannel);
    files.CloseFile(kQuickLoadChannel);
    rejected_price = outcome_.rejected;
    if (!have_departments) return "";

    std::string dimage;
    int dn = 0;
    Status rs = ReadWholeFile(departments.dataFileName, &dimage);
    if (!rs.ok()) return rs.message();
    dn = static_cast<int>((static_cast<int64_t>(dimage.size()) + departments.recordLength / 2) /
                          departments.recordLength);
    std::vector<int> dbad = Examine(dimage, dn, departments.recordLength, CommonDamage);
    std::vector<bool> dis_bad(static_cast<size_t>(dn) + 1, false);
    for (int r : dbad) dis_bad[static_cast<size_t>(r)] = true;
    s = files.OpenRecordFile(kPriceChannel, departments.dataFileName, departments.recordLength);
    if (!s.ok()) return s.message();
    DepartmentValues dept;
    for (int r : dbad) {
      Reject(&department_rejects, dimage, r, departments.recordLength);
      s = files.PutValues(kPriceChannel, r, dept.Values());
      if (!s.ok()) return s.message();
    }
    for (int r = 1; r <= dn; ++r) {
      DepartmentValues read;
      if (!files.GetValues(kPriceChannel, r, read.Refs()).ok()) {
        if (!dis_bad[static_cast<size_t>(r)])
          Reject(&department_rejects, dimage, r, departments.recordLength);
        read = DepartmentValues();
      }
      dept = read;
      s = files.PutValues(kPriceChannel, r, dept.Values());
      if (!s.ok()) return s.message();
    }
    files.CloseFile(kPriceChannel);
    return "";
  };
  std::string failure = repair();
  if (failure.empty() && !WriteRejects(price_rejects_file, price_rejects))
    failure = "Reject File " + price_rejects_file + " Not Written";
  if (failure.empty() && !WriteRejects(department_rejects_file, department_rejects))
    failure = "Reject File " + department_rejects_file + " Not Written";
  if (!failure.empty()) {
    Abandon(kept, held, failure + " - Recovery Undone");
    return;
  }
  kept.Drop();
  Shareable(held);
  outcome_.finished = true;
  outcome_.reject_file = rejected_price > 0 ? price_rejects_file : department_rejects_file;
  if (rejected_price > 0 && outcome_.rejected > rejected_price)
    outcome_.reject_file += " + " + department_rejects_file;
  ShowDropped();
}

void FileFix::RecoverSummary() {
  Title("SUMMARY TRANS. RECOVERY");
  ClearArea(p_.ui, 2, 1, 25, 80);
  WorkingNotice();
  FileNames names;
  BuildFileNames(p_.run.FileTable, kRowSummary, &names);
  if (FileSize(names.dataFileName) == 0) {
    Say(" * No Summary Transactions Found * ");
    return;
  }
  if (!ExclusiveUse(names.dataFileName)) return;
  const std::vector<std::string> set{names.dataFileName};
  if (!RestorePending(names.dataFileName)) {
    Shareable(set);
    return;
  }
  std::string image;
  int n = 0;
  if (!LoadFile(names.dataFileName, names.recordLength, &image, &n)) {
    Shareable(set);
    return;
  }
  std::vector<int> bad = Examine(image, n, names.recordLength, CommonDamage);
  outcome_.reject_file = RejectFileName(names.dataFileName);
  KeepAside kept(names.dataFileName);
  Status s = kept.Keep(set, {outcome_.reject_file});
  if (!s.ok()) {
    Shareable(set);
    Say(" * " + s.message() + " - Nothing Changed * ");
    return;
  }
  std::string rejects;
  auto repair = [&]() -> std::string {
    Status s = p_.files.OpenRecordFile(1, names.dataFileName, names.recordLength);
    if (!s.ok()) return s.message();
    SummaryRecord summary(p_.files);
    summary.summaryKey = kEndKey;
    s = summary.SummaryWrite(1, 1);
    // Record 1 becomes the empty record unread: anything else it held is
    // kept (a damaged record 1 is kept below).
    if (s.ok() && (bad.empty() || bad.front() != 1)) {
      s = p_.files.GetRecord(1, 1);
      if (s.ok() && p_.files.RecordBuffer(1) != RecordBytes(image, 1, names.recordLength))
        Reject(&rejects, image, 1, names.recordLength);
    }
    for (int r : bad) {
      if (!s.ok()) break;
      Reject(&rejects, image, r, names.recordLength);
      summary.summaryKey = kEndKey;
      s = summary.SummaryWrite(1, r);
    }
    p_.files.CloseFile(1);
    if (!s.ok()) return s.message();
    if (!WriteRejects(outcome_.reject_file, rejects))
      return "Reject File " + outcome_.reject_file + " Not Written";
    return "";
  };
  std::string failure = repair();
  if (!failure.empty()) {
    Abandon(kept, set, failure + " - Recovery Undone");
    return;
  }
  kept.Drop();
  Shareable(set);
  outcome_.finished = true;
  ShowDropped();
}

}  // namespace qz
