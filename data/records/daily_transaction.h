// QZR2, the daily transactions: value-list records (data/record_file.h)
// written and read as a whole.  No lock is taken; this suite writes them
// only in file initialization and recovery.  Most values belong to the
// retail programs and are carried unchanged.
//
// Daily transaction, 23 values in this order (row 4 of the file table; one
// index key of 8 characters, value 2):
//    1 text    dailyText1
//    2 text    dailyKey      value 3 + value 4 as decimal text + value 5;
//                            "~~~~~~~~" in the defaults record (record 1)
//    3 text    dailyType     "D" marks a deleted transaction
//    4 integer dailyInt1     second part of the key
//    5 text    dailyText5    third part of the key; empty counts as deleted
//    6 text    dailyText6      7 text    dailyText7
//    8 integer dailyInt8       9 text    dailyText9
//   10 integer dailyInt10     11 integer dailyInt11
//   12..15 decimal dailyAmount1..dailyAmount4
//   16 integer dailyInt16
//   17..22 text dailyText17..dailyText22
//   23 decimal dailyAmount5
#ifndef QZ_DATA_RECORDS_DAILY_TRANSACTION_H_
#define QZ_DATA_RECORDS_DAILY_TRANSACTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

constexpr int kDailyValueCount = 23;
// The key of the defaults record, after every real key.
extern const char kEndKey[];  // "~~~~~~~~"

class DailyRecord {
 public:
  explicit DailyRecord(FileLayer& files);
  DailyRecord(const DailyRecord&) = delete;
  DailyRecord& operator=(const DailyRecord&) = delete;

  std::string dailyText1;
  std::string dailyKey;
  std::string dailyType;
  int16_t dailyInt1 = 0;
  std::string dailyText5;
  std::string dailyText6;
  std::string dailyText7;
  int16_t dailyInt8 = 0;
  std::string dailyText9;
  int16_t dailyInt10 = 0;
  int16_t dailyInt11 = 0;
  Decimal dailyAmount1;
  Decimal dailyAmount2;
  Decimal dailyAmount3;
  Decimal dailyAmount4;
  int16_t dailyInt16 = 0;
  std::string dailyText17;
  std::string dailyText18;
  std::string dailyText19;
  std::string dailyText20;
  std::string dailyText21;
  std::string dailyText22;
  Decimal dailyAmount5;

  // Texts empty, numbers 0, dailyKey eight tildes.
  void DailyDefaults();
  // Values past those stored read as empty or 0; Status::NotFound for a
  // record beyond the end (all values empty or 0).
  Status DailyRead(int channel, int n);
  Status DailyWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  std::vector<Value> Values() const;
  FileLayer& files_;
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_DAILY_TRANSACTION_H_
