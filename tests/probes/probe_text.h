// What the probes share: the built programs' paths and looks into the
// text a program printed.
#ifndef QZ_TESTS_PROBES_PROBE_TEXT_H_
#define QZ_TESTS_PROBES_PROBE_TEXT_H_

#include <string>

namespace qz::probe {

// The built program's path.
inline std::string Bin(const std::string& program) {
  return std::string(QZ_BIN_DIR) + "/" + program;
}

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How often part stands in text.
inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace qz::probe

#endif  // QZ_TESTS_PROBES_PROBE_TEXT_H_
