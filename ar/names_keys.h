// Name, code and key operations (Q$AR) shared by customer maintenance, file
// recovery and the billing-cycle roll: checks of typed names and phone codes,
// the split of "LAST,FIRST" names, the 10-character name key and search key
// of the customer index, the 20-character key of an A/R item, and the credit
// limit of a credit-limit code.  Status results: 0 valid, -1 invalid.
#ifndef QZ_AR_NAMES_KEYS_H_
#define QZ_AR_NAMES_KEYS_H_

#include <cstdint>
#include <string>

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

// Splits at the first comma: last = the part before it, trimmed; first = the
// rest, unchanged.  Without a comma, last = the whole name trimmed and upper-
// cased and first is empty.
void SplitName(const std::string& name, std::string& last, std::string& first);

// Upper-cases text in place and turns every character other than A to Z, 1
// to 9 and blank into a blank; text and result both receive the cleaned text.
void CleanKeyText(std::string& text, std::string& result);

// Upper-cases last and first in place; key = 7 characters of last and 3 of
// first, blank-filled, cleaned with CleanKeyText.
void NameKeyOf(std::string& last, std::string& first, std::string& key);

// The customer-index search key of a typed text: its first 10 characters
// (upper case, trimmed) when the first 7 have a numeric value above 0 (a
// code search), otherwise the name key of the text split as "LAST,FIRST".
void CustomerKeyOf(const std::string& typed, std::string& key);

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

// Justifies code (left in 10), type (left in 1) and document (right in 9) in
// place, each trimmed first; key = the three joined (20 characters).
void ItemKeyOf(std::string& code, std::string& type, std::string& document, std::string& key);

}  // namespace qz

#endif  // QZ_AR_NAMES_KEYS_H_
