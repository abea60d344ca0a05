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

// The rule is chosen per field in kTextSpecs and applied by ReadText. By kCode a stored "5551234
// " becomes "5551234", while "SMITH  JO " has no numeric value in front and keeps its blanks.
enum class ReadRule { kTrim, kRightTrim, kCode, kStored };

// One row drives defaults, field layout, reading, storing and naming alike. Rows must stay in
// record order, because the running sum of the widths gives each offset: code starts at 1 after
// the one-byte status, and lastName at 1 + 10 = 11.
struct TextFieldSpec {
  std::string CustomerRecord::*member;
  const char* name;
  int width;
  bool right;  // stored right-justified
  ReadRule read;
  const char* default_value;
};

// The text fields in record order (offsets 0 to 181).
const TextFieldSpec kTextSpecs[] = {
    {&CustomerRecord::status, "status", 1, false, ReadRule::kTrim, "O"},
    {&CustomerRecord::code, "code", 10, false, ReadRule::kCode, "X"},
    {&CustomerRecord::lastName, "lastName", 30, false, ReadRule::kTrim, "X"},
    {&CustomerRecord::firstName, "firstName", 15, false, ReadRule::kRightTrim, ""},
    {&CustomerRecord::address1, "address1", 25, false, ReadRule::kTrim, ""},
    {&CustomerRecord::address2, "address2", 20, false, ReadRule::kTrim, ""},
    {&CustomerRecord::city, "city", 15, false, ReadRule::kTrim, ""},
    {&CustomerRecord::state, "state", 2, false, ReadRule::kTrim, ""},
    {&CustomerRecord::zip, "zip", 9, false, ReadRule::kTrim, ""},
    {&CustomerRecord::route, "route", 6, false, ReadRule::kTrim, ""},
    {&CustomerRecord::customerType, "customerType", 2, false, ReadRule::kTrim, "C"},
    {&CustomerRecord::reserved1, "reserved1", 2, true, ReadRule::kTrim, "1"},
    {&CustomerRecord::billingCycle, "billingCycle", 2, true, ReadRule::kTrim, ""},
    {&CustomerRecord::rep, "rep", 2, true, ReadRule::kTrim, ""},        // from the run date
    {&CustomerRecord::branch, "branch", 2, true, ReadRule::kTrim, ""},  // from branchNumber
    {&CustomerRecord::customerClass, "customerClass", 2, true, ReadRule::kTrim, "NW"},
    {&CustomerRecord::release, "release", 1, false, ReadRule::kTrim, "P"},
    {&CustomerRecord::messageCode, "messageCode", 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::termsCode, "termsCode", 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::taxCode, "taxCode", 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::creditLimitCode, "creditLimitCode", 2, true, ReadRule::kTrim, "0"},
    {&CustomerRecord::reference, "reference", 15, false, ReadRule::kStored, ""},
    {&CustomerRecord::cycleRollDate, "cycleRollDate", 6, false, ReadRule::kStored, ""},
    {&CustomerRecord::lastPaymentDate, "lastPaymentDate", 6, false, ReadRule::kStored, ""},
    {&CustomerRecord::financeChargeFlag, "financeChargeFlag", 1, false, ReadRule::kStored, "N"},
};
// Position of reserved1 in kTextSpecs, counted from 0. It must follow when a row is added or moved
// ahead of it, or StoreFields would carry the wrong field.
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

// Paired by index with kAmountMembers in Fields, so a name has to be added, moved or removed
// together with its member.
const char* const kAmountNames[] = {
    "currentPayments",   "ytdSales",
    "ytdPieces",         "ptdSales",
    "ptdPieces",         "lastYearFinanceCharges",
    "previousBalance",   "currentBalance",
    "currentCharges",    "age1Balance",
    "age2Balance",       "age3Balance",
    "ytdFinanceCharges", "currentFinanceCharge",
    "reserved2",
};

// The dates, six digits month-day-year.
bool IsDateField(const char* name) {
  return std::string_view(name) == "cycleRollDate" || std::string_view(name) == "lastPaymentDate";
}

// Closes the record: 182 text bytes, 15 amounts of 4 and these 6 make 248.
constexpr int kFillerWidth = 6;
// Bytes 0 to 181 of a sound record are printable text.
constexpr int kTextBytes = 182;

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
  // The loops run over kTextFields and kAmountFields, so a table of another length stops the build
  // here instead of leaving a null member pointer or an index out of range.
  static_assert(sizeof(kTextSpecs) / sizeof(kTextSpecs[0]) == kTextFields);
  static_assert(sizeof(kAmountMembers) / sizeof(kAmountMembers[0]) == kAmountFields);
  // Gives a new object a defined state with no image to carry. rep and branch stay empty until a
  // caller passes the run's own values.
  CustomerDefaults("", "");
}

std::string* CustomerRecord::TextMember(int i) { return &(this->*kTextSpecs[i].member); }

Decimal* CustomerRecord::AmountMember(int i) { return &(this->*kAmountMembers[i]); }

void CustomerRecord::CustomerDefaults(std::string_view today, std::string_view branch_number) {
  for (int i = 0; i < kTextFields; ++i) *TextMember(i) = kTextSpecs[i].default_value;
  // Set after the loop, which has just given rep and branch their empty table defaults. A today of
  // "03/15/24" gives "03"; an empty one gives an empty rep.
  rep = std::string(today.substr(0, 2));
  branch = std::string(branch_number);
  for (int i = 0; i < kAmountFields; ++i) *AmountMember(i) = Decimal();
  // Dropping the image keeps a new customer from inheriting the filler and extra bytes of the
  // record read before it.
  image_.clear();
  reserved1_read_.clear();
  amounts_read_.fill(Decimal());
}

std::vector<NamedField> CustomerRecord::Fields() {
  std::vector<NamedField> out;
  for (int i = 0; i < kTextFields; ++i) {
    out.push_back({kTextSpecs[i].name, TextMember(i),
                   IsDateField(kTextSpecs[i].name) ? DateForm::kMonthDayYear : DateForm::kNone});
  }
  for (int i = 0; i < kAmountFields; ++i) out.push_back({kAmountNames[i], AmountMember(i)});
  return out;
}

// Judges the remembered image and amounts, not the working values, so edits made since the read do
// not change the answer. With no image, as after CustomerDefaults or a read past the end, the
// result is false.
bool CustomerRecord::CustomerSound() const {
  if (image_.size() < static_cast<size_t>(kCustomerRecordLength)) return false;
  for (int i = 0; i < kTextBytes; ++i) {
    // The cast puts the byte in the range 0 to 255 before the test, so 0xC4 compares as 196 and
    // fails the upper bound.
    const unsigned char c = static_cast<unsigned char>(image_[static_cast<size_t>(i)]);
    if (c < 32 || c > 126) return false;
  }
  for (const Decimal& d : amounts_read_)
    if (!d.ok()) return false;
  return true;
}

Status CustomerRecord::CustomerOpen(IdxState& idx, const FileTable& table) {
  FileNames names;
  BuildFileNames(table, kRowCustomer, &names);
  idx.IdxOpen(customerChannel, names);
  // Success is judged by the data channel alone; a caller that needs the index must look at the
  // status in idx as well.
  if (!files_.IsOpen(customerChannel)) {
    return Status::Invalid("customer file " + names.dataFileName + " could not be opened");
  }
  return CustomerDefineFields();
}

Status CustomerRecord::CustomerDefineFields() {
  std::vector<FieldSpec> specs;
  for (int i = 0; i < kTextFields; ++i) specs.push_back({&text_fields_[i], kTextSpecs[i].width});
  for (int i = 0; i < kAmountFields; ++i) specs.push_back({&amount_fields_[i], 4});
  // The filler is defined last, and its defined() is what CustomerDecode and StoreFields test to
  // know that the layout has been set up.
  specs.push_back({&filler_, kFillerWidth});
  return files_.DefineFields(customerChannel, specs);
}

Status CustomerRecord::CustomerRead(int n) {
  Status s = files_.GetRecord(customerChannel, n);
  if (s.IsNotFound()) {
    // Beyond the end of the file: no customer, every value empty.
    for (int i = 0; i < kTextFields; ++i) TextMember(i)->clear();
    for (int i = 0; i < kAmountFields; ++i) *AmountMember(i) = Decimal();
    // Without an image, a write that follows starts from blanks and encodes all amounts, rather
    // than carrying bytes of an earlier customer.
    image_.clear();
    reserved1_read_.clear();
    amounts_read_.fill(Decimal());
    return s;
  }
  // On any other failure the working values and the image are still those from before the call, so
  // the status must be checked before they are used.
  if (!s.ok()) return s;
  return CustomerDecode();
}

Status CustomerRecord::CustomerDecode() {
  if (!filler_.defined())
    return Status::Invalid("customer file is not open with its fields defined");
  for (int i = 0; i < kTextFields; ++i) {
    *TextMember(i) = ReadText(text_fields_[i], kTextSpecs[i].read);
  }
  for (int i = 0; i < kAmountFields; ++i) {
    *AmountMember(i) = DecodeAmount(amount_fields_[i].Get());
    // Kept beside the working value so that StoreFields can tell which amounts were changed after
    // this point.
    amounts_read_[i] = *AmountMember(i);
  }
  // Copies the whole buffer, whatever its length beyond 248, since the channel's buffer is
  // overwritten by later record traffic.
  image_ = files_.RecordBuffer(customerChannel);
  reserved1_read_ = reserved1;
  return Status::OK();
}

Status CustomerRecord::CustomerEncode() {
  if (!StoreFields()) return Status::Invalid("customer file is not open with its fields defined");
  NoteWritten();
  return Status::OK();
}

// Builds the buffer in three steps: the base bytes from the image or blanks, then the texts, then
// the amounts. It leaves the image and remembered values alone; callers run NoteWritten once the
// result counts as written.
bool CustomerRecord::StoreFields() {
  std::string& buffer = files_.RecordBuffer(customerChannel);
  if (buffer.size() < static_cast<size_t>(kCustomerRecordLength) || !filler_.defined()) {
    return false;
  }
  // An empty image can never match here, because the buffer was just found to hold at least 248
  // bytes.
  const bool carried = image_.size() == buffer.size();
  if (carried) {
    // buffer is a reference, so this replaces the channel's own record bytes and discards whatever
    // was last in them.
    buffer = image_;
  } else {
    buffer.assign(buffer.size(), ' ');
  }

  for (int i = 0; i < kTextFields; ++i) {
    // Reading trims the value, so storing it again could move its bytes: a stored "1 " reads as
    // "1" and would go back as " 1". Skipping it leaves the image's bytes in place.
    if (i == kReserved1Index && carried && reserved1 == reserved1_read_) continue;
    if (kTextSpecs[i].right) {
      PutRight(text_fields_[i], *TextMember(i));
    } else {
      PutLeft(text_fields_[i], *TextMember(i));
    }
  }
  for (int i = 0; i < kAmountFields; ++i) {
    // Compares values, not bytes. Without an image the base is blanks, so even an amount of 0 must
    // be encoded.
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

// The fields are stored before the lock is asked for, so the lock spans only the record write. The
// bytes carried are those of the record last read or written, whatever n is; for a new customer
// call CustomerDefaults first.
Status CustomerRecord::CustomerWrite(int n) {
  if (!StoreFields()) return Status::Invalid("customer file is not open with its fields defined");
  int lock_status = net_.LogRecord(customerChannel, 0);
  if (lock_status == 0) lock_status = net_.LockRecordSet(1);
  if (lock_status != 0) {
    // Record 0 may already be logged when the lock is refused, so it is cleared on this path too.
    net_.ClearRecord(customerChannel, 0);
    // An I/O error is passed on as it is, so that a caller does not take it for a lock held
    // elsewhere and simply try again.
    if (net_.LastFailure().IsIoError()) return net_.LastFailure();
    return Status::Busy("customer file lock not granted; record " + std::to_string(n) +
                        " not written: " + net_.LastError());
  }
  Status s = files_.PutRecord(customerChannel, n);
  // Cleared before the write's status is looked at, so a failed write does not leave the file
  // locked for other stations.
  net_.ClearRecord(customerChannel, 0);
  if (s.ok()) NoteWritten();
  return s;
}

namespace {

// The roll's amounts: their offsets in the record and their values.
struct RollAmount {
  size_t at;
  Decimal CustomerRollValues::*member;
};
// Offsets are written out and must agree with the layout: the amount at index i of kAmountMembers
// lies at 182 + 4 * i, so currentFinanceCharge, index 13, is at 234.
constexpr RollAmount kRollAmounts[] = {
    {182, &CustomerRollValues::currentPayments}, {206, &CustomerRollValues::previousBalance},
    {210, &CustomerRollValues::currentBalance},  {214, &CustomerRollValues::currentCharges},
    {218, &CustomerRollValues::age1Balance},     {222, &CustomerRollValues::age2Balance},
    {226, &CustomerRollValues::age3Balance},     {234, &CustomerRollValues::currentFinanceCharge},
};
constexpr size_t kRollDateAt = 169, kRollDateWidth = 6;

}  // namespace

bool ReadCustomerRollValues(std::string_view record, CustomerRollValues* v) {
  // This one test covers all the fixed offsets below. On false, v is left untouched.
  if (record.size() < static_cast<size_t>(kCustomerRecordLength)) return false;
  v->status = TrimmedText(record.substr(0, 1));
  v->code = ReadCodeField(record.substr(1, 10));
  v->customerType = TrimmedText(record.substr(133, 2));
  v->billingCycle = TrimmedText(record.substr(137, 2));
  for (const RollAmount& a : kRollAmounts) v->*a.member = DecodeAmount(record.substr(a.at, 4));
  v->cycleRollDate = record.substr(kRollDateAt, kRollDateWidth);
  return true;
}

void WriteCustomerRollValues(const CustomerRollValues& v, const CustomerRollValues& read,
                             std::string* record) {
  if (record->size() < static_cast<size_t>(kCustomerRecordLength)) return;
  for (const RollAmount& a : kRollAmounts) {
    // If only currentCharges differs, bytes 214 to 217 are replaced and the other amounts keep
    // their stored bytes.
    if (v.*a.member == read.*a.member) continue;
    record->replace(a.at, 4, EncodeAmount(v.*a.member));
  }
  // The date is written whether changed or not, cut or blank-filled to exactly six bytes so that
  // the record keeps its length: "0131" goes in as "0131" and two blanks.
  std::string date = v.cycleRollDate.substr(0, kRollDateWidth);
  date.resize(kRollDateWidth, ' ');
  record->replace(kRollDateAt, kRollDateWidth, date);
}

// Takes and clears no lock. CustomerWrite in its place would clear record 0 on return and so end
// the caller's lock before its remaining steps.
Status CustomerRecord::CustomerWriteHeld(int n) {
  if (!StoreFields()) return Status::Invalid("customer file is not open with its fields defined");
  Status s = files_.PutRecord(customerChannel, n);
  if (s.ok()) NoteWritten();
  return s;
}

}  // namespace qz
