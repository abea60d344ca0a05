// QZC1, the customer master record: field table, defaults, open, read and
// write under the whole-file lock.  The byte layout is in customer.h.
#include "data/records/customer.h"

#include <vector>

#include "data/file_names.h"
#include "data/index.h"
#include "data/locking.h"
#include "data/records/record_text.h"

namespace qz {

namespace {

enum class ReadRule { kTrim, kRightTrim, kCode, kStored };

struct TextFieldSpec {
  std::string CustomerRecord::*member;
  int width;
  bool right;  // stored right-justified
  ReadRule read;
  const char* default_value;
};

// The text fields in record order (offsets 0 to 181).
const TextFieldSpec kTextSpecs[] = {
    {&CustomerRecord::status, 1, false, ReadRule::kTrim, "O"},
    {&CustomerRecord::code, 10, false, ReadRule::kCode, "X"},
    {&CustomerRecord::lastName, 30, false, ReadRule::kTrim, "X"},
    {&CustomerRecord::firstName, 15, false, ReadRule::kRightTrim, ""},
    {&CustomerRecord::address1, 25, false, ReadRule::kTrim, ""},
    {&CustomerRecord::address2, 20, false, ReadRule::kTrim, ""},
    {&CustomerRecord::city, 15, false, ReadRule::kTrim, ""},
    {&CustomerRecord::state, 2, false, ReadRule::kTrim, ""},
    {&CustomerRecord::zip, 9, false, ReadRule::kTrim, ""},
    {&CustomerRecord::route, 6, false, ReadRule::kTrim, ""},
    {&CustomerRecord::customerType, 2, false, ReadRule::kTrim, "C"},
    {&CustomerRecord::reserved1, 2, true, ReadRule::kTrim, "1"},
    {&CustomerRecord::billingCycle, 2, true, ReadRule::kTrim, ""},
    {&CustomerRecord::rep, 2, true, ReadRule::kTrim, ""},     // from the run date
    {&CustomerRecord::branch, 2, true, ReadRule::kTrim, ""},  // from branchNumber
    {&CustomerRecord::customerClass, 2, true, ReadRule::kTrim, "NW"},
    {&CustomerRecord::release, 1, false, ReadRule::kTrim, "P"},
    {&CustomerRecord::messageCode, 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::termsCode, 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::taxCode, 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::creditLimitCode, 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::reference, 15, false, ReadRule::kStored, ""},
    {&CustomerRecord::cycleRollDate, 6, false, ReadRule::kStored, ""},
    {&CustomerRecord::lastPaymentDate, 6, false, ReadRule::kStored, ""},
    {&CustomerRecord::financeChargeFlag, 1, false, ReadRule::kStored, "N"},
};
constexpr int kReserved1Index = 11;

// The amounts in record order (offsets 182 to 241).
Decimal CustomerRecord::*const kAmountMembers[] = {
    &CustomerRecord::currentPayments,   &CustomerRecord::ytdSales,
    &CustomerRecord::ytdPieces,         &CustomerRecord::ptdSales,
    &CustomerRecord::ptdPieces,         &CustomerRecord::lastYearFinanceCharges,
    &CustomerRecord::previousBalance,   &CustomerRecord::currentBalance,
    &CustomerRecord::currentCharges,    &CustomerRecord::age1Balance,
    &CustomerRecord::age2Balance,       &CustomerRecord::age3Balance,
    &CustomerRecord::ytdFinanceCharges, &CustomerRecord::currentFinanceCharge,
    &CustomerRecord::reserved2,
};

constexpr int kFillerWidth = 6;

std::string ReadText(const Field& field, ReadRule rule) {
  const std::string stored = field.Get();
  switch (rule) {
    case ReadRule::kTrim:
      return TrimmedText(stored);
    case ReadRule::kRightTrim:
      return RightTrimmedText(stored);
    case ReadRule::kCode:
      return ReadCodeField(stored);
    case ReadRule::kStored:
      return stored;
  }
  return stored;
}

}  // namespace

CustomerRecord::CustomerRecord(FileLayer& files, NetState& net) : files_(files), net_(net) {
  static_assert(sizeof(kTextSpecs) / sizeof(kTextSpecs[0]) == kTextFields);
  static_assert(sizeof(kAmountMembers) / sizeof(kAmountMembers[0]) == kAmountFields);
  CustomerDefaults("", "");
}

std::string* CustomerRecord::TextMember(int i) { return &(this->*kTextSpecs[i].member); }

Decimal* CustomerRecord::AmountMember(int i) { return &(this->*kAmountMembers[i]); }

void CustomerRecord::CustomerDefaults(std::string_view today, std::string_view branch_number) {
  for (int i = 0; i < kTextFields; ++i) *TextMember(i) = kTextSpecs[i].default_value;
  rep = std::string(today.substr(0, 2));
  branch = std::string(branch_number);
  for (int i = 0; i < kAmountFields; ++i) *AmountMember(i) = Decimal();
  image_.clear();
  reserved1_read_.clear();
  amounts_read_.fill(Decimal());
}

Status CustomerRecord::CustomerOpen(IdxState& idx, const FileTable& table) {
  FileNames names;
  BuildFileNames(table, kRowCustomer, &names);
  idx.IdxOpen(customerChannel, names);
  if (!files_.IsOpen(customerChannel)) {
    return Status::Invalid("customer file " + names.dataFileName + " could not be opened");
  }
  return CustomerDefineFields();
}

Status CustomerRecord::CustomerDefineFields() {
  std::vector<FieldSpec> specs;
  for (int i = 0; i < kTextFields; ++i) specs.push_back({&text_fields_[i], kTextSpecs[i].width});
  for (int i = 0; i < kAmountFields; ++i) specs.push_back({&amount_fields_[i], 4});
  specs.push_back({&filler_, kFillerWidth});
  return files_.DefineFields(customerChannel, specs);
}

Status CustomerRecord::CustomerRead(int n) {
  Status s = files_.GetRecord(customerChannel, n);
  if (s.IsNotFound()) {
    // Beyond the end of the file: no customer, every value empty.
    for (int i = 0; i < kTextFields; ++i) TextMember(i)->clear();
    for (int i = 0; i < kAmountFields; ++i) *AmountMember(i) = Decimal();
    image_.clear();
    reserved1_read_.clear();
    amounts_read_.fill(Decimal());
    return s;
  }
  if (!s.ok()) return s;
  for (int i = 0; i < kTextFields; ++i) {
    *TextMember(i) = ReadText(text_fields_[i], kTextSpecs[i].read);
  }
  for (int i = 0; i < kAmountFields; ++i) {
    *AmountMember(i) = DecodeAmount(amount_fields_[i].Get());
    amounts_read_[i] = *AmountMember(i);
  }
  image_ = files_.RecordBuffer(customerChannel);
  reserved1_read_ = reserved1;
  return s;
}

bool CustomerRecord::StoreFields() {
  std::string& buffer = files_.RecordBuffer(customerChannel);
  if (buffer.size() < static_cast<size_t>(kCustomerRecordLength) || !filler_.defined()) {
    return false;
  }
  const bool carried = image_.size() == buffer.size();
  if (carried) {
    buffer = image_;
  } else {
    buffer.assign(buffer.size(), ' ');
  }

  for (int i = 0; i < kTextFields; ++i) {
    if (i == kReserved1Index && carried && reserved1 == reserved1_read_) continue;
    if (kTextSpecs[i].right) {
      PutRight(text_fields_[i], *TextMember(i));
    } else {
      PutLeft(text_fields_[i], *TextMember(i));
    }
  }
  for (int i = 0; i < kAmountFields; ++i) {
    if (carried && *AmountMember(i) == amounts_read_[i]) continue;
    amount_fields_[i].Set(EncodeAmount(*AmountMember(i)));
  }
  return true;
}

void CustomerRecord::NoteWritten() {
  image_ = files_.RecordBuffer(customerChannel);
  reserved1_read_ = reserved1;
  for (int i = 0; i < kAmountFields; ++i) amounts_read_[i] = *AmountMember(i);
}

Status CustomerRecord::CustomerWrite(int n) {
  if (!StoreFields()) return Status::Invalid("customer file is not open with its fields defined");
  int lock_status = 0;
  net_.LogRecord(lock_status, customerChannel, 0);
  net_.LockRecordSet(lock_status, 1);
  if (lock_status != 0) {
    int ignored = 0;
    net_.ClearRecord(ignored, customerChannel, 0);
    return Status::Busy("customer file lock not granted; record " + std::to_string(n) +
                        " not written: " + net_.LastError());
  }
  Status s = files_.PutRecord(customerChannel, n);
  net_.ClearRecord(lock_status, customerChannel, 0);
  if (s.ok()) NoteWritten();
  return s;
}

Status CustomerRecord::CustomerWriteHeld(int n) {
  if (!StoreFields()) return Status::Invalid("customer file is not open with its fields defined");
  Status s = files_.PutRecord(customerChannel, n);
  if (s.ok()) NoteWritten();
  return s;
}

}  // namespace qz
