// The pick-up journal record: a fixed-field record file of the retail
// programs (row 6 of the file table) that this suite only creates and
// exports.  The fields have no meaning here beyond their kind; a read takes
// every text as stored, a write stores every working value.  No lock is
// taken: this suite writes the journal only while file initialization has
// the store to itself.
//
// Record layout, 50 bytes (offsets from 0).  Integers are 2 bytes, two's
// complement, low byte first; amounts the 4-byte form of platform/decimal.h.
//
//   off  width  field           kind     set
//     0    2    pickupInt1      integer           2 in a new journal
//     2   10    pickupCode      text     right when its numeric value is above 0, else left
//    12    6    pickupText3     text     right
//    18    6    pickupText4     text     left
//    24    2    pickupInt5      integer
//    26    6    pickupDate      date yymmdd, left
//    32    4    pickupAmount1   amount
//    36    4    pickupAmount2   amount
//    40    4    pickupAmount3   amount
//    44    4    pickupAmount4   amount
//    48    2    pickupInt11     integer
//
// A new journal holds record 1 alone: pickupInt1 2, every text blank,
// every other number 0.
#ifndef QZ_DATA_RECORDS_PICKUP_JOURNAL_H_
#define QZ_DATA_RECORDS_PICKUP_JOURNAL_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

constexpr int kPickupJournalRecordLength = 50;

class PickupJournalRecord {
 public:
  explicit PickupJournalRecord(FileLayer& files);
  PickupJournalRecord(const PickupJournalRecord&) = delete;
  PickupJournalRecord& operator=(const PickupJournalRecord&) = delete;

  int16_t pickupInt1 = 0;
  std::string pickupCode;
  std::string pickupText3;
  std::string pickupText4;
  int16_t pickupInt5 = 0;
  std::string pickupDate;
  Decimal pickupAmount1;
  Decimal pickupAmount2;
  Decimal pickupAmount3;
  Decimal pickupAmount4;
  int16_t pickupInt11 = 0;

  // Texts blank, numbers 0.
  void PickupDefaults();
  // Lays the fields over the channel's record buffer.
  Status PickupDefineFields(int channel);
  // Status::NotFound (every value blank or 0) beyond the end of the file.
  Status PickupRead(int channel, int n);
  Status PickupWrite(int channel, int n);

  // Every working value by its field name, in record order (the date marked
  // as year-month-day).
  std::vector<NamedField> Fields();
  // True when the record last read is sound: every amount a valid number.
  bool PickupSound() const;

 private:
  FileLayer& files_;
  std::array<Field, 11> fields_;
  bool sound_ = true;
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_PICKUP_JOURNAL_H_
