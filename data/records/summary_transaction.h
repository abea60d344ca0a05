// QZR3, the summary transactions: value-list records (data/record_file.h)
// written and read as a whole, without an index or a lock.  The suite
// interprets only the key; the other values are carried unchanged.
//
// Summary transaction, 9 values in this order (row 5 of the file table):
//    1 text    summaryText1
//    2 text    summaryKey      eight characters; "~~~~~~~~" in an empty record
//    3 text    summaryText3
//    4 integer summaryInt4
//    5 text    summaryText5
//    6..9 decimal summaryAmount6..summaryAmount9
#ifndef QZ_DATA_RECORDS_SUMMARY_TRANSACTION_H_
#define QZ_DATA_RECORDS_SUMMARY_TRANSACTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

constexpr int kSummaryValueCount = 9;

class SummaryRecord {
 public:
  explicit SummaryRecord(FileLayer& files);
  SummaryRecord(const SummaryRecord&) = delete;
  SummaryRecord& operator=(const SummaryRecord&) = delete;

  std::string summaryText1;
  std::string summaryKey;
  std::string summaryText3;
  int16_t summaryInt4 = 0;
  std::string summaryText5;
  Decimal summaryAmount6;
  Decimal summaryAmount7;
  Decimal summaryAmount8;
  Decimal summaryAmount9;

  // Every value empty or 0 (the state before the first read).
  void SummaryClear();
  Status SummaryRead(int channel, int n);
  Status SummaryWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  std::vector<Value> Values() const;
  FileLayer& files_;
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_SUMMARY_TRANSACTION_H_
