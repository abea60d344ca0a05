// QZA5, QZA2 and QZA4: the A/R tables of credit limits, terms and sales
// tax.  Value-list records (data/record_file.h); record n holds code n.
// This suite only reads the credit-limit table; the terms and tax tables
// are filled and used by programs outside it, and are here for their layout
// (file initialization writes them empty).  Integer zeros written where a
// decimal stands read back as decimal zeros.  A record that was never filled
// reads as empty texts and zeros.
//
// Credit-limit table, row 15, codes 1 to 20 (code 0 means no limit and reads
// no record):
//    1 text creditText1   2 decimal creditLimit   3 text creditText3
//    4 text creditText4   (3 and 4 are read and not used)
//
// Terms table, row 16, codes 1 to 10 (the customer's termsCode):
//    1 text termsValue1   2 text termsValue2   3 decimal termsValue3
//    4 decimal termsValue4   5 text termsValue5   6 text termsValue6
//    7 decimal termsValue7
//
// Tax table, row 14, codes 1 to 20 (the customer's taxCode): three groups
// of (text, decimal, decimal), then one text:
//    1 text taxValue1   2 decimal taxValue2   3 decimal taxValue3
//    4 text taxValue4   5 decimal taxValue5   6 decimal taxValue6
//    7 text taxValue7   8 decimal taxValue8   9 decimal taxValue9
//   10 text taxValue10
#ifndef QZ_DATA_RECORDS_AR_TABLES_H_
#define QZ_DATA_RECORDS_AR_TABLES_H_

#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

constexpr int kCreditLimitValueCount = 4;
constexpr int kTermsValueCount = 7;
constexpr int kTaxValueCount = 10;

class CreditLimitRecord {
 public:
  explicit CreditLimitRecord(FileLayer& files);
  CreditLimitRecord(const CreditLimitRecord&) = delete;
  CreditLimitRecord& operator=(const CreditLimitRecord&) = delete;

  std::string creditText1;
  Decimal creditLimit;
  std::string creditText3;
  std::string creditText4;

  Status CreditLimitRead(int channel, int n);
  Status CreditLimitWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  FileLayer& files_;
};

class TermsRecord {
 public:
  explicit TermsRecord(FileLayer& files);
  TermsRecord(const TermsRecord&) = delete;
  TermsRecord& operator=(const TermsRecord&) = delete;

  std::string termsValue1;
  std::string termsValue2;
  Decimal termsValue3;
  Decimal termsValue4;
  std::string termsValue5;
  std::string termsValue6;
  Decimal termsValue7;

  Status TermsRead(int channel, int n);
  Status TermsWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  FileLayer& files_;
};

class TaxRecord {
 public:
  explicit TaxRecord(FileLayer& files);
  TaxRecord(const TaxRecord&) = delete;
  TaxRecord& operator=(const TaxRecord&) = delete;

  std::string taxValue1;
  Decimal taxValue2;
  Decimal taxValue3;
  std::string taxValue4;
  Decimal taxValue5;
  Decimal taxValue6;
  std::string taxValue7;
  Decimal taxValue8;
  Decimal taxValue9;
  std::string taxValue10;

  Status TaxRead(int channel, int n);
  Status TaxWrite(int channel, int n);
  // Every working value by its field name, in record order.
  std::vector<NamedField> Fields();

 private:
  std::vector<ValueRef> Refs();
  FileLayer& files_;
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_AR_TABLES_H_
