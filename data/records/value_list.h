// Helpers of the value-list record modules (daily and summary transactions,
// A/R items and postings, the A/R tables): clearing a module's working values
// and reading a record so that values past the stored ones read as empty.
#ifndef QZ_DATA_RECORDS_VALUE_LIST_H_
#define QZ_DATA_RECORDS_VALUE_LIST_H_

#include <vector>

#include "data/record_file.h"
#include "platform/status.h"

namespace qz {

// Every variable to empty text or 0.
void ClearValueRefs(const std::vector<ValueRef>& refs);

// ClearValueRefs, then GetValues of record n: values past the stored ones,
// and a record beyond the end of the file (Status::NotFound), read as empty
// or 0.
Status ReadValueList(FileLayer& files, int channel, int n, const std::vector<ValueRef>& refs);

}  // namespace qz

#endif  // QZ_DATA_RECORDS_VALUE_LIST_H_
