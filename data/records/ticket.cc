// QZR1, the retail ticket master record: fields, keys, read and write under
// the record's own lock.  The byte layout is in ticket.h.
#include "data/records/ticket.h"

#include <vector>

#include "data/file_names.h"
#include "data/index.h"
#include "data/locking.h"
#include "data/records/record_text.h"

namespace qz {

namespace {

// Head field positions in head_ (record order).
enum HeadField {
  // The order is fixed: head_ and kHeadWidths are indexed by these values, and the loops over the
  // amounts use kAmount1 + i, so the four amounts must stay consecutive.
  kStatus,
  kCode1,
  kNumber,
  kCode2,
  kKeySuffix,
  kText1,
  kInt1,
  kText2,
  kInt2,
  kText3,
  kInt3,
  kCode3,
  kText4,
  kAmount1,
  kAmount2,
  kAmount3,
  kAmount4,
};
// One width per HeadField, in the same order. The thirteen fields before the amounts take 80 bytes
// and the amounts 16, which gives kHeadLength; a changed width moves the fields behind it.
constexpr int kHeadWidths[] = {2, 10, 6, 10, 2, 10, 2, 10, 2, 10, 2, 6, 8, 4, 4, 4, 4};
constexpr int kHeadLength = 96;
// Ten lines of 16 bytes after the 96-byte head give 96 + 160 = 256, the value of
// kTicketRecordLength.
constexpr int kLineLength = 16;
// Widths of a line's fields: integers 1 to 4, the amount, integers 6 and 7.
constexpr int kLineWidths[kTicketLineInts] = {2, 2, 2, 2, 4, 2, 2};
// Counted from 0, so this is place 5 of a line. The amount's bytes sit there, which is why the
// loops over the integers skip this index.
constexpr int kLineAmountField = 4;

void PutInt(Field& field, int16_t value) { PutLeft(field, EncodeInt16(value)); }
int16_t GetInt(const Field& field) { return DecodeInt16(field.Get()); }

}  // namespace

// Status and suffix are not padded, so key lengths vary with them. Status 1, number "123" and
// suffix 0 give "1   1230" in mode 1; status 10 makes the key one character longer. The three
// strings are justified in every mode, even one that returns an empty key, so a caller's variables
// change in any case.
std::string TicketKeyText(int mode, int16_t status, std::string& code1, std::string& number,
                          std::string& code2, int16_t suffix) {
  number = RightJustified(number, 6);
  code1 = LeftJustified(UpperText(code1), 10);
  code2 = LeftJustified(UpperText(code2), 10);
  const std::string s = IntegerText(status);
  const std::string x = IntegerText(suffix);
  const std::string key1 = s + number + x;
  const std::string key2 = s + code1 + number;
  const std::string key3 = s + code2;
  switch (mode) {
    case 0:
      return key1 + "\\" + key2 + "\\" + key3;
    case 1:
      return key1;
    case 2:
      return key2;
    case 3:
      return key3;
    default:
      return std::string();
  }
}

TicketRecord::TicketRecord(FileLayer& files, NetState& net) : files_(files), net_(net) {
  TicketDefaults();
}

// Resets the comparison state of the last read along with the working values. ticketChannel and
// ticketKey are left as they are.
void TicketRecord::TicketDefaults() {
  ticketStatus = 0;
  ticketCode1.clear();
  ticketNumber.clear();
  ticketCode2.clear();
  ticketKeySuffix = 0;
  ticketText1.clear();
  ticketInt1 = 0;
  ticketText2.clear();
  ticketInt2 = 0;
  ticketText3.clear();
  ticketInt3 = 0;
  ticketCode3.clear();
  ticketText4.clear();
  ticketAmount1 = ticketAmount2 = ticketAmount3 = ticketAmount4 = Decimal();
  for (auto& line : ticketLineInts) line.fill(0);
  ticketLineAmounts.fill(Decimal());
  ticketLineTotal6 = 0;
  // With an empty image the next TicketWrite starts from blanks and encodes every amount, instead
  // of carrying bytes over from another ticket.
  image_.clear();
  head_amounts_read_.fill(Decimal());
  line_amounts_read_.fill(Decimal());
}

// The returned status covers the data file and the field definitions. An index failure has to be
// looked up in idx afterwards.
Status TicketRecord::TicketOpen(IdxState& idx, const FileTable& table) {
  FileNames names;
  BuildFileNames(table, kRowTicket, &names);
  idx.IdxOpen(ticketChannel, names);
  if (!files_.IsOpen(ticketChannel)) {
    return Status::Invalid("ticket file " + names.dataFileName + " could not be opened");
  }
  return TicketDefineFields();
}

Status TicketRecord::TicketDefineFields() {
  std::vector<FieldSpec> specs;
  for (size_t i = 0; i < head_.size(); ++i) specs.push_back({&head_[i], kHeadWidths[i]});
  Status s = files_.DefineFields(ticketChannel, specs);
  if (!s.ok()) return s;
  // Each line is defined by its own call, starting at its offset: j = 2, the third line, begins at
  // 96 + 32 = 128. The specs are cleared first so that the fields before it are not defined again.
  for (int j = 0; j < kTicketLines; ++j) {
    specs.clear();
    for (int k = 0; k < kTicketLineInts; ++k) specs.push_back({&lines_[j][k], kLineWidths[k]});
    s = files_.DefineFields(ticketChannel, specs, kHeadLength + kLineLength * j);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// A failure other than NotFound returns before anything is assigned, so the working values and
// image_ still belong to the previous ticket.
Status TicketRecord::TicketRead(int n) {
  Status s = files_.GetRecord(ticketChannel, n);
  if (s.IsNotFound()) {
    // Beyond the end of the file: no ticket, every value empty.
    TicketDefaults();
    return s;
  }
  if (!s.ok()) return s;
  ticketStatus = GetInt(head_[kStatus]);
  // Of the codes, this one alone goes through the trimming rule: "5551234   " becomes "5551234",
  // while "SMITH     " keeps its blanks.
  ticketCode1 = ReadCodeField(head_[kCode1].Get());
  ticketNumber = head_[kNumber].Get();
  ticketCode2 = head_[kCode2].Get();
  ticketKeySuffix = GetInt(head_[kKeySuffix]);
  ticketText1 = head_[kText1].Get();
  ticketInt1 = GetInt(head_[kInt1]);
  ticketText2 = head_[kText2].Get();
  ticketInt2 = GetInt(head_[kInt2]);
  ticketText3 = head_[kText3].Get();
  ticketInt3 = GetInt(head_[kInt3]);
  ticketCode3 = head_[kCode3].Get();
  ticketText4 = head_[kText4].Get();
  Decimal* amounts[] = {&ticketAmount1, &ticketAmount2, &ticketAmount3, &ticketAmount4};
  for (int i = 0; i < 4; ++i) {
    *amounts[i] = DecodeAmount(head_[kAmount1 + i].Get());
    // Kept apart from the working value so that TicketWrite can tell whether the amount was
    // changed, and TicketSound can judge what was stored.
    head_amounts_read_[i] = *amounts[i];
  }
  ticketLineTotal6 = 0;
  for (int j = 0; j < kTicketLines; ++j) {
    for (int k = 0; k < kTicketLineInts; ++k) {
      if (k == kLineAmountField) continue;  // integer 5 is not stored
      ticketLineInts[j][k] = GetInt(lines_[j][k]);
    }
    ticketLineAmounts[j] = DecodeAmount(lines_[j][kLineAmountField].Get());
    line_amounts_read_[j] = ticketLineAmounts[j];
    // Index 5 is LineInt(j, 6). The sum is an int because ten 16-bit values can exceed the range
    // of one.
    ticketLineTotal6 += ticketLineInts[j][5];
  }
  image_ = files_.RecordBuffer(ticketChannel);
  return s;
}

// Builds the whole record in the channel's buffer first and takes the lock just around PutRecord,
// so the lock is held briefly.
Status TicketRecord::TicketWrite(int n) {
  std::string& buffer = files_.RecordBuffer(ticketChannel);
  // TicketDefineFields defines the last line's last field at the very end, so testing that one
  // shows that the definition ran through.
  if (buffer.size() < static_cast<size_t>(kTicketRecordLength) ||
      !lines_[kTicketLines - 1][kTicketLineInts - 1].defined()) {
    return Status::Invalid("ticket file is not open with its fields defined");
  }
  // True after a successful read or write, when image_ holds a full record; false after
  // TicketDefaults, which empties it.
  const bool carried = image_.size() == buffer.size();
  if (carried) {
    buffer = image_;
  } else {
    buffer.assign(buffer.size(), ' ');
  }

  // "12" is stored as "    12", but "AB" and "0" go to the left.
  if (TextValue(ticketCode3) > 0) {
    PutRight(head_[kCode3], ticketCode3);
  } else {
    PutLeft(head_[kCode3], ticketCode3);
  }
  PutLeft(head_[kCode1], ticketCode1);
  PutLeft(head_[kCode2], ticketCode2);
  PutLeft(head_[kText1], ticketText1);
  PutLeft(head_[kText2], ticketText2);
  PutLeft(head_[kText3], ticketText3);
  PutLeft(head_[kText4], ticketText4);
  PutRight(head_[kNumber], ticketNumber);
  PutInt(head_[kStatus], ticketStatus);
  PutInt(head_[kKeySuffix], ticketKeySuffix);
  PutInt(head_[kInt1], ticketInt1);
  PutInt(head_[kInt2], ticketInt2);
  PutInt(head_[kInt3], ticketInt3);
  const Decimal* amounts[] = {&ticketAmount1, &ticketAmount2, &ticketAmount3, &ticketAmount4};
  for (int i = 0; i < 4; ++i) {
    // The image already holds this amount's original bytes, so skipping it keeps them exactly.
    // Without an image the buffer is blank and the amount must be encoded, even when it is 0.
    if (carried && *amounts[i] == head_amounts_read_[i]) continue;
    head_[kAmount1 + i].Set(EncodeAmount(*amounts[i]));
  }
  for (int j = 0; j < kTicketLines; ++j) {
    for (int k = 0; k < kTicketLineInts; ++k) {
      if (k != kLineAmountField) PutInt(lines_[j][k], ticketLineInts[j][k]);
    }
    if (!(carried && ticketLineAmounts[j] == line_amounts_read_[j])) {
      lines_[j][kLineAmountField].Set(EncodeAmount(ticketLineAmounts[j]));
    }
  }

  // The record is logged first, then the logged set is locked; a failure in the first step skips
  // the second, and lock_status keeps its code.
  int lock_status = net_.LogRecord(ticketChannel, n);
  if (lock_status == 0) lock_status = net_.LockRecordSet(1);
  if (lock_status != 0) {
    // The logged entry is removed on refusal too, so it does not stay behind for a later lock
    // request.
    net_.ClearRecord(ticketChannel, n);
    // A real input/output failure is passed on as it is; any other refusal becomes Busy, which a
    // caller may treat as a reason to retry.
    if (net_.LastFailure().IsIoError()) return net_.LastFailure();
    return Status::Busy("ticket record " + std::to_string(n) +
                        " lock not granted; not written: " + net_.LastError());
  }
  Status s = files_.PutRecord(ticketChannel, n);
  // Released before the result is looked at, so a failed write does not keep the record locked.
  net_.ClearRecord(ticketChannel, n);
  // The written record becomes the new basis, so a second write without a read compares against
  // it. After a failed write the old basis stays, and a retry encodes the changed amounts again.
  if (s.ok()) {
    image_ = buffer;
    head_amounts_read_ = {ticketAmount1, ticketAmount2, ticketAmount3, ticketAmount4};
    line_amounts_read_ = ticketLineAmounts;
  }
  return s;
}

// The entries point into this object: they show later changes and must not be used after it is
// gone.
std::vector<NamedField> TicketRecord::Fields() {
  std::vector<NamedField> out = {
      {"ticketStatus", &ticketStatus},       {"ticketCode1", &ticketCode1},
      {"ticketNumber", &ticketNumber},       {"ticketCode2", &ticketCode2},
      {"ticketKeySuffix", &ticketKeySuffix}, {"ticketText1", &ticketText1},
      {"ticketInt1", &ticketInt1},           {"ticketText2", &ticketText2},
      {"ticketInt2", &ticketInt2},           {"ticketText3", &ticketText3},
      {"ticketInt3", &ticketInt3},           {"ticketCode3", &ticketCode3},
      {"ticketText4", &ticketText4},         {"ticketAmount1", &ticketAmount1},
      {"ticketAmount2", &ticketAmount2},     {"ticketAmount3", &ticketAmount3},
      {"ticketAmount4", &ticketAmount4},
  };
  for (int j = 1; j <= kTicketLines; ++j) {
    const std::string line = std::to_string(j);
    for (int k = 1; k <= kTicketLineInts; ++k) {
      // k counts from 1 here, so k = 5 yields the line's amount in place of the unstored integer.
      if (k - 1 == kLineAmountField) {
        out.push_back({"ticketLineAmounts." + line, &LineAmount(j)});
      } else {
        out.push_back({"ticketLineInts." + line + "." + std::to_string(k), &LineInt(j, k)});
      }
    }
  }
  return out;
}

// Checks the amounts as last read or successfully written, not the working values, so a later
// assignment does not alter the answer.
bool TicketRecord::TicketSound() const {
  for (const Decimal& d : head_amounts_read_)
    if (!d.ok()) return false;
  for (const Decimal& d : line_amounts_read_)
    if (!d.ok()) return false;
  return true;
}

void TicketRecord::TicketKeys(int mode, int16_t status, std::string& code1, std::string& number,
                              std::string& code2, int16_t suffix) {
  ticketKey = TicketKeyText(mode, status, code1, number, code2, suffix);
}

}  // namespace qz
