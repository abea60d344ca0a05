// Text rules of the record modules (code read rule).
#include "data/records/record_text.h"

namespace qz {

std::string IntegerText(long n) { return std::to_string(n); }

bool IsNumericCode(std::string_view code) { return LeadValue(code, 7) > 0; }

std::string ReadCodeField(std::string_view stored) {
  if (IsNumericCode(stored)) return TrimmedText(stored);
  return std::string(stored);
}

}  // namespace qz
