// The key forms of the keyed files: the name key and search key of the
// customer index, the split of "LAST,FIRST" names they use, and the
// 20-character key of an A/R item.  Pure functions over strings; no file
// access.  The checks of typed names and codes are in ar/names_keys.h.
#ifndef QZ_DATA_RECORDS_KEYS_H_
#define QZ_DATA_RECORDS_KEYS_H_

#include <string>

namespace qz {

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

// Justifies code (left in 10), type (left in 1) and document (right in 9) in
// place, each trimmed first; key = the three joined (20 characters).
void ItemKeyOf(std::string& code, std::string& type, std::string& document, std::string& key);

}  // namespace qz

#endif  // QZ_DATA_RECORDS_KEYS_H_
