// QZR3, the summary transaction value list.  Layout in summary_transaction.h.
#include "data/records/summary_transaction.h"

#include "data/records/value_list.h"

namespace qz {

// Moves nine public members between a file channel and memory as one whole value list. Refs hands
// out writable references for clearing, reading and naming; Values copies the members in the same
// order for writing, so a written record reads back into the members it came from. Only a
// reference to files is kept, so it must outlive this object.
SummaryRecord::SummaryRecord(FileLayer& files) : files_(files) { SummaryClear(); }

void SummaryRecord::SummaryClear() { ClearValueRefs(Refs()); }

std::vector<ValueRef> SummaryRecord::Refs() {
  return {&summaryText1,   &summaryKey,     &summaryText3,   &summaryInt4,   &summaryText5,
          &summaryAmount6, &summaryAmount7, &summaryAmount8, &summaryAmount9};
}

std::vector<NamedField> SummaryRecord::Fields() {
  // Matched to Refs by position alone, so both lists must change together or a value gets its
  // neighbour's name.
  static const char* const kNames[] = {"summaryText1",   "summaryKey",     "summaryText3",
                                       "summaryInt4",    "summaryText5",   "summaryAmount6",
                                       "summaryAmount7", "summaryAmount8", "summaryAmount9"};
  return NameRefs(kNames, Refs());
}

std::vector<Value> SummaryRecord::Values() const {
  return {summaryText1,   summaryKey,     summaryText3,   summaryInt4,   summaryText5,
          summaryAmount6, summaryAmount7, summaryAmount8, summaryAmount9};
}

Status SummaryRecord::SummaryRead(int channel, int n) {
  return ReadValueList(files_, channel, n, Refs());
}

Status SummaryRecord::SummaryWrite(int channel, int n) {
  return files_.PutValues(channel, n, Values());
}

}  // namespace qz
