// The pick-up journal record: fields, defaults, read and write.  The byte
// layout is in pickup_journal.h.
#include "data/records/pickup_journal.h"

#include "data/records/record_text.h"

namespace qz {

namespace {

// Carries one pick-up journal record between the working values and a channel's record buffer.
// PickupDefineFields comes first, as it binds the fields that PickupRead decodes and PickupWrite
// fills. The slots index those fields, and the widths follow the same order. PickupRead and
// PickupDefaults also settle what PickupSound reports.
enum Slot { kInt1, kCode, kText3, kText4, kInt5, kDate, kAmount1, kInt11 = 10 };
// The four amounts take slots 6 to 9, reached as kAmount1 + i, so kInt11 is 10. The widths add up
// to the record length: 2+10+6+6+2+6+4*4+2 = 50.
constexpr int kWidths[] = {2, 10, 6, 6, 2, 6, 4, 4, 4, 4, 2};

}  // namespace

PickupJournalRecord::PickupJournalRecord(FileLayer& files) : files_(files) { PickupDefaults(); }

void PickupJournalRecord::PickupDefaults() {
  pickupInt1 = pickupInt5 = pickupInt11 = 0;
  pickupCode.clear();
  pickupText3.clear();
  pickupText4.clear();
  pickupDate.clear();
  pickupAmount1 = pickupAmount2 = pickupAmount3 = pickupAmount4 = Decimal();
  sound_ = true;
}

Status PickupJournalRecord::PickupDefineFields(int channel) {
  std::vector<FieldSpec> specs;
  for (size_t i = 0; i < fields_.size(); ++i) specs.push_back({&fields_[i], kWidths[i]});
  return files_.DefineFields(channel, specs);
}

Status PickupJournalRecord::PickupRead(int channel, int n) {
  Status s = files_.GetRecord(channel, n);
  if (!s.ok()) {
    // On any failure, not just a record beyond the end, the values of the record read before are
    // dropped and PickupSound gives true.
    PickupDefaults();
    return s;
  }
  pickupInt1 = DecodeInt16(fields_[kInt1].Get());
  pickupCode = fields_[kCode].Get();
  pickupText3 = fields_[kText3].Get();
  pickupText4 = fields_[kText4].Get();
  pickupInt5 = DecodeInt16(fields_[kInt5].Get());
  pickupDate = fields_[kDate].Get();
  Decimal* amounts[] = {&pickupAmount1, &pickupAmount2, &pickupAmount3, &pickupAmount4};
  sound_ = true;
  for (int i = 0; i < 4; ++i) {
    *amounts[i] = DecodeAmount(fields_[kAmount1 + i].Get());
    // One bad amount makes the whole record unsound, yet the remaining amounts are still decoded.
    sound_ = sound_ && amounts[i]->ok();
  }
  pickupInt11 = DecodeInt16(fields_[kInt11].Get());
  return s;
}

Status PickupJournalRecord::PickupWrite(int channel, int n) {
  // The last slot is tested on behalf of all eleven, since a single DefineFields call lays them
  // out together.
  if (!fields_[kInt11].defined()) return Status::Invalid("pick-up journal fields not defined");
  PutLeft(fields_[kInt1], EncodeInt16(pickupInt1));
  // "1234" is stored with six blanks before it, "ABC" with seven after it.
  if (TextValue(pickupCode) > 0) {
    PutRight(fields_[kCode], pickupCode);
  } else {
    PutLeft(fields_[kCode], pickupCode);
  }
  PutRight(fields_[kText3], pickupText3);
  PutLeft(fields_[kText4], pickupText4);
  PutLeft(fields_[kInt5], EncodeInt16(pickupInt5));
  PutLeft(fields_[kDate], pickupDate);
  const Decimal* amounts[] = {&pickupAmount1, &pickupAmount2, &pickupAmount3, &pickupAmount4};
  for (int i = 0; i < 4; ++i) fields_[kAmount1 + i].Set(EncodeAmount(*amounts[i]));
  PutLeft(fields_[kInt11], EncodeInt16(pickupInt11));
  // The channel must be the one given to PickupDefineFields: the values above went into that
  // channel's buffer, and this writes the buffer of the channel named here.
  return files_.PutRecord(channel, n);
}

std::vector<NamedField> PickupJournalRecord::Fields() {
  return {{"pickupInt1", &pickupInt1},       {"pickupCode", &pickupCode},
          {"pickupText3", &pickupText3},     {"pickupText4", &pickupText4},
          {"pickupInt5", &pickupInt5},       {"pickupDate", &pickupDate, DateForm::kYearMonthDay},
          {"pickupAmount1", &pickupAmount1}, {"pickupAmount2", &pickupAmount2},
          {"pickupAmount3", &pickupAmount3}, {"pickupAmount4", &pickupAmount4},
          {"pickupInt11", &pickupInt11}};
}

bool PickupJournalRecord::PickupSound() const { return sound_; }

}  // namespace qz
