// Helpers of the value-list record modules.
#include "data/records/value_list.h"

#include <string>

namespace qz {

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
  if (s.IsNotFound()) ClearValueRefs(refs);
  return s;
}

}  // namespace qz
