// QZC1, the customer master record: the working values of one customer, the
// defaults of a new customer, opening the file with its index, and reading
// and writing a record.  Writes take the customer file's whole-file lock
// (record 0) for the write alone, so that all stations' customer writes pass
// one after the other.
//
// Record layout, 248 bytes (offsets from 0).  Set: L = left-justified, R =
// right-justified.  Read: trim = blanks removed both sides, rtrim = trailing
// blanks removed, code = trimmed only when the first seven characters have a
// numeric value above 0 (a phone code), stored = taken with its blanks.
//
//   off  width  field                   set  read    default
//     0    1    status                  L    trim    "O"  ("D" once deleted)
//     1   10    code                    L    code    "X"
//    11   30    lastName                L    trim    "X"
//    41   15    firstName               L    rtrim   ""
//    56   25    address1                L    trim    ""
//    81   20    address2                L    trim    ""
//   101   15    city                    L    trim    ""
//   116    2    state                   L    trim    ""
//   118    9    zip                     L    trim    ""
//   127    6    route                   L    trim    ""
//   133    2    customerType            L    trim    "C"  ("A" = account)
//   135    2    reserved1               R    trim    "1"  (carried, unused)
//   137    2    billingCycle            R    trim    ""
//   139    2    rep                     R    trim    first two characters of Today
//   141    2    branch                  R    trim    branchNumber
//   143    2    customerClass           R    trim    "NW"
//   145    1    release                 L    trim    "P"
//   146    2    messageCode             R    trim    "0"
//   148    2    termsCode               R    trim    "0"
//   150    2    taxCode                 R    trim    "0"
//   152    2    creditLimitCode         R    trim    "0"
//   154   15    reference               L    stored  ""
//   169    6    cycleRollDate (mmddyy)  L    stored  ""
//   175    6    lastPaymentDate(mmddyy) L    stored  ""
//   181    1    financeChargeFlag       L    stored  "N"
//   182    4    currentPayments         4-byte amount (platform/decimal.h), 0
//   186    4    ytdSales                amount
//   190    4    ytdPieces               amount (a count)
//   194    4    ptdSales                amount
//   198    4    ptdPieces               amount (a count)
//   202    4    lastYearFinanceCharges  amount
//   206    4    previousBalance         amount
//   210    4    currentBalance          amount
//   214    4    currentCharges          amount
//   218    4    age1Balance             amount
//   222    4    age2Balance             amount
//   226    4    age3Balance             amount
//   230    4    ytdFinanceCharges       amount
//   234    4    currentFinanceCharge    amount
//   238    4    reserved2               amount (carried, unused)
//   242    6    filler                  never set
//
// Bytes 0 to 181 are text; a sound record holds only printable characters
// there.  The file is row 1 of the file table, with two index keys: 1 the
// code as stored, 2 the name key of lastName and firstName.
//
// Carrying.  The record image of the last read is kept: a write starts from
// it, so the filler and any bytes beyond 248 go back as they were read, as do
// reserved1 and every amount whose working value was not changed (its bytes
// are not re-encoded).  After CustomerDefaults there is no image and those
// bytes are blanks.
#ifndef QZ_DATA_RECORDS_CUSTOMER_H_
#define QZ_DATA_RECORDS_CUSTOMER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

class NetState;
class IdxState;
struct FileTable;

constexpr int kCustomerRecordLength = 248;

class CustomerRecord {
 public:
  // files holds the channel; net takes the write lock.  Both must outlive
  // this object.
  CustomerRecord(FileLayer& files, NetState& net);
  CustomerRecord(const CustomerRecord&) = delete;
  CustomerRecord& operator=(const CustomerRecord&) = delete;

  // The channel of the customer file (customer maintenance uses 1).
  int customerChannel = 1;

  // Working values.
  std::string status;
  std::string code;
  std::string lastName;
  std::string firstName;
  std::string address1;
  std::string address2;
  std::string city;
  std::string state;
  std::string zip;
  std::string route;
  std::string customerType;
  std::string reserved1;
  std::string billingCycle;
  std::string rep;
  std::string branch;
  std::string customerClass;
  std::string release;
  std::string messageCode;
  std::string termsCode;
  std::string taxCode;
  std::string creditLimitCode;
  std::string reference;
  std::string cycleRollDate;
  std::string lastPaymentDate;
  std::string financeChargeFlag;
  Decimal currentPayments;
  Decimal ytdSales;
  Decimal ytdPieces;
  Decimal ptdSales;
  Decimal ptdPieces;
  Decimal lastYearFinanceCharges;
  Decimal previousBalance;
  Decimal currentBalance;
  Decimal currentCharges;
  Decimal age1Balance;
  Decimal age2Balance;
  Decimal age3Balance;
  Decimal ytdFinanceCharges;
  Decimal currentFinanceCharge;
  Decimal reserved2;

  // Every working value to its default.  today is the run date mm/dd/yy
  // (rep takes its first two characters); branch_number is the run
  // context's branchNumber.
  void CustomerDefaults(std::string_view today, std::string_view branch_number);

  // Builds the names of row 1 of table, opens index and data file on
  // customerChannel (idx.IdxOpen; its status is in idx.IdxStatus), then
  // CustomerDefineFields.
  Status CustomerOpen(IdxState& idx, const FileTable& table);

  // Lays the fields over customerChannel's record buffer.  Status::Invalid
  // when the channel is not open or its record length is below 248.
  Status CustomerDefineFields();

  // Reads record n into the working values.  A record beyond the end of the
  // file gives Status::NotFound with every value empty or 0.
  Status CustomerRead(int n);

  // Stores the working values and writes record n under the whole-file lock.
  // Status::Busy (nothing written) when the lock cannot be taken.
  Status CustomerWrite(int n);
  // The same for a caller that already holds the whole-file lock (the add
  // step, which tests the keys, writes and indexes under one lock).
  Status CustomerWriteHeld(int n);

  // For a caller that moves the record bytes itself (the file recovery,
  // which reads and writes a whole file at once): CustomerDecode takes the
  // record in the channel's buffer into the working values as CustomerRead
  // does after reading it; CustomerEncode stores the working values into
  // the buffer as CustomerWrite does before writing, without writing, and
  // the buffer becomes the record last written.  Status::Invalid when the
  // file is not open with its fields defined.
  Status CustomerDecode();
  Status CustomerEncode();

  // Every working value by its field name, in record order (the dates
  // marked as month-day-year).
  std::vector<NamedField> Fields();

  // True when the record last read is sound: printable text in bytes 0 to
  // 181 and every amount a valid number.
  bool CustomerSound() const;

 private:
  static constexpr int kTextFields = 25;
  static constexpr int kAmountFields = 15;

  std::string* TextMember(int i);
  // Stores the working values into the record buffer; false when the file
  // is not open with its fields defined.
  bool StoreFields();
  void NoteWritten();
  Decimal* AmountMember(int i);

  FileLayer& files_;
  NetState& net_;

  std::array<Field, kTextFields> text_fields_;
  std::array<Field, kAmountFields> amount_fields_;
  Field filler_;

  // The record as last read (empty after CustomerDefaults), and the values
  // then read for the fields that are carried when unchanged.
  std::string image_;
  std::string reserved1_read_;
  std::array<Decimal, kAmountFields> amounts_read_{};
};

// What the billing roll reads and sets of a customer, taken straight from
// a record's bytes and put back into them, every other byte left as it is
// (the roll reads and rewrites every account customer of the file).
struct CustomerRollValues {
  std::string status, code, customerType, billingCycle;  // as CustomerRead reads them
  Decimal currentPayments, previousBalance, currentBalance, currentCharges;
  Decimal age1Balance, age2Balance, age3Balance, currentFinanceCharge;
  std::string cycleRollDate;  // 6 bytes, stored
};
// False when the record is shorter than 248 bytes.
bool ReadCustomerRollValues(std::string_view record, CustomerRollValues* v);
// The roll date, and each amount that differs from the one read (`read`),
// into the record's bytes.
void WriteCustomerRollValues(const CustomerRollValues& v, const CustomerRollValues& read,
                             std::string* record);

}  // namespace qz

#endif  // QZ_DATA_RECORDS_CUSTOMER_H_
