// Key forms: name split, name key, customer search key and A/R item key.
#include "data/records/keys.h"

#include <utility>

#include "data/records/record_text.h"

namespace qz {
namespace {

// Turns typed names, codes and item parts into index keys. CustomerKeyOf keeps a text that starts
// with a number as a code and sends any other through SplitName, NameKeyOf and CleanKeyText.
// Several of these also rewrite their arguments, so the caller's strings change along with the
// key.
bool IsKeyCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '1' && c <= '9') || c == ' '; }

}  // namespace

void SplitName(const std::string& name, std::string& last, std::string& first) {
  const std::size_t comma = name.find(',');
  if (comma == std::string::npos) {
    first.clear();
    last = UpperText(TrimmedText(name));
    return;
  }
  // Taken apart before assigning: name may be one of the outputs.
  std::string before = TrimmedText(name.substr(0, comma));
  std::string after = name.substr(comma + 1);
  last = std::move(before);
  first = std::move(after);
}

void CleanKeyText(std::string& text, std::string& result) {
  text = UpperText(text);
  for (char& c : text) {
    if (!IsKeyCharacter(c)) c = ' ';
  }
  result = text;
}

void NameKeyOf(std::string& last, std::string& first, std::string& key) {
  last = UpperText(last);
  first = UpperText(first);
  // "WASHINGTON" and "GEORGE" give "WASHINGGEO".
  std::string raw = PaddedText(last, 7) + PaddedText(first, 3);
  CleanKeyText(raw, key);
}

void CustomerKeyOf(const std::string& typed, std::string& key) {
  const std::string t = UpperText(TrimmedText(typed));
  if (LeadValue(t, 7) > 0) {
    // Cuts but does not pad: a code of 7 characters gives a key of 7.
    key = t.substr(0, 10);
    return;
  }
  std::string last;
  std::string first;
  SplitName(t, last, first);
  std::string name_key;
  NameKeyOf(last, first, name_key);
  CleanKeyText(name_key, key);
}

void ItemKeyOf(std::string& code, std::string& type, std::string& document, std::string& key) {
  code = LeftJustified(code, 10);
  type = LeftJustified(type, 1);
  // Right-justified so that document numbers sort by value: "99" comes before "100" because a
  // blank sorts below a digit.
  document = RightJustified(document, 9);
  key = code + type + document;
}

}  // namespace qz
