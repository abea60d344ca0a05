// QZA1 and QZA3, the A/R current items and the A/R postings: one layout of
// 14 values, held by two separate modules so that the working values of an
// item and of a posting are never shared.  Value-list records
// (data/record_file.h) read and written as a whole; no lock is taken.  The
// values marked carried belong to the billing side and go back unchanged.
//
//    1 text    arText1          carried
//    2 text    arCustomerCode   the customer's code; key part 1
//    3 text    arNameKey        the customer's name key
//    4 text    arItemType       one character; key part 2; "D" = removed
//    5 text    arText5          carried
//    6 text    arText6          carried
//    7 integer arInt7           carried
//    8 text    arDocument       reference, up to 9 characters; key part 3
//    9 integer arInt9           carried
//   10 integer arInt10          carried
//   11..14 decimal arAmount1..arAmount4   amounts of the item
//
// Current items are row 8 of the file table, postings row 9; each has one
// index key of 20 characters: arCustomerCode left-justified in 10,
// arItemType in 1 and arDocument right-justified in 9.
#ifndef QZ_DATA_RECORDS_AR_ITEM_H_
#define QZ_DATA_RECORDS_AR_ITEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

constexpr int kArItemValueCount = 14;

// The working values of one A/R item and its read and write.
class ArItemRecord {
 public:
  explicit ArItemRecord(FileLayer& files);
  ArItemRecord(const ArItemRecord&) = delete;
  ArItemRecord& operator=(const ArItemRecord&) = delete;

  std::string arText1;
  std::string arCustomerCode;
  std::string arNameKey;
  std::string arItemType;
  std::string arText5;
  std::string arText6;
  int16_t arInt7 = 0;
  std::string arDocument;
  int16_t arInt9 = 0;
  int16_t arInt10 = 0;
  Decimal arAmount1;
  Decimal arAmount2;
  Decimal arAmount3;
  Decimal arAmount4;

  // Every value empty or 0.
  void ItemClear();
  // Values past those stored read as empty or 0; Status::NotFound for a
  // record beyond the end.
  Status ItemRead(int channel, int n);
  Status ItemWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  std::vector<Value> Values() const;
  FileLayer& files_;
};

// QZA1: the current items.
class CurrentItemRecord : public ArItemRecord {
 public:
  using ArItemRecord::ArItemRecord;
  Status CurrentItemRead(int channel, int n) { return ItemRead(channel, n); }
  Status CurrentItemWrite(int channel, int n) { return ItemWrite(channel, n); }
};

// QZA3: the postings.
class PostingRecord : public ArItemRecord {
 public:
  using ArItemRecord::ArItemRecord;
  Status PostingRead(int channel, int n) { return ItemRead(channel, n); }
  Status PostingWrite(int channel, int n) { return ItemWrite(channel, n); }
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_AR_ITEM_H_
