// Helpers of the value-list record modules.
#include "data/records/value_list.h"

#include <string>

#include "data/records/named_fields.h"

namespace qz {

// Clears, reads and names a record's values through typed references, so a record class only has
// to supply its list in record order.
void ClearValueRefs(const std::vector<ValueRef>& refs) {
  for (const ValueRef& r : refs) {
    switch (r.kind()) {
      case Value::kText:
        r.SetText(std::string());
        break;
      case Value::kInt:
        r.SetInt(0);
        break;
      case Value::kDecimal:
        r.SetDecimal(Decimal());
        break;
    }
  }
}

Status ReadValueList(FileLayer& files, int channel, int n, const std::vector<ValueRef>& refs) {
  ClearValueRefs(refs);
  Status s = files.GetValues(channel, n, refs);
  // Clears once more, so a missing record leaves no value behind whatever GetValues did before it
  // reported NotFound.
  if (s.IsNotFound()) ClearValueRefs(refs);
  return s;
}

std::vector<NamedField> NameRefs(const char* const* names, const std::vector<ValueRef>& refs) {
  std::vector<NamedField> out;
  // names carries no length and must hold at least refs.size() entries.
  for (size_t i = 0; i < refs.size(); ++i) out.push_back({names[i], refs[i]});
  return out;
}

}  // namespace qz
