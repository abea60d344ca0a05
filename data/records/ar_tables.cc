// QZA5, QZA2 and QZA4: the credit-limit, terms and tax table value lists.
// Layouts in ar_tables.h.
#include "data/records/ar_tables.h"

#include "data/records/value_list.h"

namespace qz {

// Reads and writes three table records that work alike, each holding its values as plain members.
// In each class Refs points at the members in record order for reading and for Fields, and the
// write method lists the same members again in that order. Adding or moving a value therefore
// means changing Refs, the names and the write list together. A write takes no lock here and
// replaces the whole record.
CreditLimitRecord::CreditLimitRecord(FileLayer& files) : files_(files) {}

std::vector<ValueRef> CreditLimitRecord::Refs() {
  return {&creditText1, &creditLimit, &creditText3, &creditText4};
}

std::vector<NamedField> CreditLimitRecord::Fields() {
  static const char* const kNames[] = {"creditText1", "creditLimit", "creditText3", "creditText4"};
  return NameRefs(kNames, Refs());
}

Status CreditLimitRecord::CreditLimitRead(int channel, int n) {
  return ReadValueList(files_, channel, n, Refs());
}

Status CreditLimitRecord::CreditLimitWrite(int channel, int n) {
  // Each member's type picks the form written: the texts go as T values and creditLimit as an N
  // value.
  return files_.PutValues(channel, n, {creditText1, creditLimit, creditText3, creditText4});
}

TermsRecord::TermsRecord(FileLayer& files) : files_(files) {}

std::vector<ValueRef> TermsRecord::Refs() {
  return {&termsValue1, &termsValue2, &termsValue3, &termsValue4,
          &termsValue5, &termsValue6, &termsValue7};
}

std::vector<NamedField> TermsRecord::Fields() {
  static const char* const kNames[] = {"termsValue1", "termsValue2", "termsValue3", "termsValue4",
                                       "termsValue5", "termsValue6", "termsValue7"};
  return NameRefs(kNames, Refs());
}

Status TermsRecord::TermsRead(int channel, int n) {
  return ReadValueList(files_, channel, n, Refs());
}

Status TermsRecord::TermsWrite(int channel, int n) {
  // To change one value of a stored record, call TermsRead first; the other six are written as the
  // members hold them.
  return files_.PutValues(
      channel, n,
      {termsValue1, termsValue2, termsValue3, termsValue4, termsValue5, termsValue6, termsValue7});
}

TaxRecord::TaxRecord(FileLayer& files) : files_(files) {}

std::vector<ValueRef> TaxRecord::Refs() {
  // The pointers lead into this object, so the list is good only while the record lives.
  return {&taxValue1, &taxValue2, &taxValue3, &taxValue4, &taxValue5,
          &taxValue6, &taxValue7, &taxValue8, &taxValue9, &taxValue10};
}

std::vector<NamedField> TaxRecord::Fields() {
  static const char* const kNames[] = {"taxValue1", "taxValue2", "taxValue3", "taxValue4",
                                       "taxValue5", "taxValue6", "taxValue7", "taxValue8",
                                       "taxValue9", "taxValue10"};
  return NameRefs(kNames, Refs());
}

Status TaxRecord::TaxRead(int channel, int n) { return ReadValueList(files_, channel, n, Refs()); }

Status TaxRecord::TaxWrite(int channel, int n) {
  // An empty text still takes its place as T0:, which keeps the values after it in position.
  return files_.PutValues(channel, n,
                          {taxValue1, taxValue2, taxValue3, taxValue4, taxValue5, taxValue6,
                           taxValue7, taxValue8, taxValue9, taxValue10});
}

}  // namespace qz
