// Name, code and key operations (Q$AR) shared by customer maintenance, file
// recovery and the billing-cycle roll: checks of typed names and phone codes
// and the credit limit of a credit-limit code, with the key forms of
// data/records/keys.h (name split, name key, customer search key, A/R item
// key).  Status results: 0 valid, -1 invalid.
#ifndef QZ_AR_NAMES_KEYS_H_
#define QZ_AR_NAMES_KEYS_H_

#include <cstdint>
#include <string>

#include "data/records/keys.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

class FileLayer;
class NetState;
struct FileTable;

constexpr int16_t kNameValid = 0;
constexpr int16_t kNameInvalid = -1;

// The characters a name may use: last names the first 32 (letters,
// apostrophe, slash, ampersand, hyphen, blank, full stop), first names all 41
// (also the digits 1 to 9).  The digit 0 is in neither.
extern const char kNameCharacters[];  // "ABCDEFGHIJKLMNOPQRSTUVWXYZ'/&- .123456789"
constexpr int kLastNameCharacterCount = 32;

// Checks a typed name.  Mode 1 checks a last name, any other mode above 0 a
// first name; mode 0 or below checks a whole "LAST,FIRST" name (which must
// not be blank).  A last name must not be empty, begin with a blank or begin
// with a number.
void CheckName(int16_t mode, const std::string& name, int16_t& status);

// Trims code in place.  Mode 1 accepts anything; otherwise the code must
// begin with a 7-digit phone number whose first digit is not 0, and may not
// hold a backslash or a control character (it becomes an index key).
void CheckPhoneCode(int16_t mode, std::string& code, int16_t& status);

// The credit limit of a credit-limit code: 999999 for code 0 or a blank
// code, without opening a file; otherwise the creditLimit of record n (the
// code's value rounded) of the credit-limit table (row 15), opened on
// channel for the look-up and closed and cleared from the station's file
// log again.  A record beyond the table reads as limit 0.  On a failure
// (the channel already in use, the table not openable, a code that is no
// record number) limit is 0 and the Status says why; the caller's files are
// left alone.
Status CreditLimitOf(FileLayer& files, NetState& net, const FileTable& table, int channel,
                     const std::string& code, Decimal& limit);

// The same look-up for a screen that shows customer after customer: the
// table is opened on channel at the first code that needs it and stays open
// until Close, so that each further look-up only reads its record.  Every
// look-up reads the record afresh.  The owner calls Close before the file
// layer goes (the file layer's own end closes the table too).
class CreditLimitTable {
 public:
  CreditLimitTable(FileLayer& files, NetState& net, const FileTable& table, int channel)
      : files_(files), net_(net), table_(table), channel_(channel) {}
  CreditLimitTable(const CreditLimitTable&) = delete;
  CreditLimitTable& operator=(const CreditLimitTable&) = delete;

  // As CreditLimitOf.
  Status LimitOf(const std::string& code, Decimal& limit);
  // Closes the table, when open, and clears it from the station's file log.
  void Close();

 private:
  FileLayer& files_;
  NetState& net_;
  const FileTable& table_;
  int channel_;
  bool open_ = false;
  std::string data_name_;
};

}  // namespace qz

#endif  // QZ_AR_NAMES_KEYS_H_
