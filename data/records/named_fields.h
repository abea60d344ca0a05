// The working values of a record module by their field names, for the tools
// that carry records out of a store and into it (qzdump, qzload).  Each record
// module lists its own fields, in record order, so that no tool holds a copy
// of a layout: a tool reads a record through the module and then takes every
// value by name, or sets values by name and writes through the module.
#ifndef QZ_DATA_RECORDS_NAMED_FIELDS_H_
#define QZ_DATA_RECORDS_NAMED_FIELDS_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_file.h"

namespace qz {

// How a text field holds a date, when it does.
enum class DateForm {
  kNone,
  kMonthDayYear,  // six digits mmddyy
  kYearMonthDay,  // six digits yymmdd
};

struct NamedField {
  std::string name;  // the field name, e.g. "lastName", "ticketLineInts.3.6"
  ValueRef ref;      // the module's working value
  DateForm date = DateForm::kNone;
};

// The columns an export writes ahead of a record's fields (record number,
// deleted and damaged flags, the bytes of a damaged record in hex), and the
// suffix of the column that follows a date field with its ISO form.  A
// loader reading an export back ignores them.
inline constexpr std::array<const char*, 4> kExportLeadColumns = {"recordNumber", "deleted",
                                                                  "damaged", "rawHex"};
inline constexpr char kIsoDateSuffix[] = "Iso";

// The field of that name; nullptr when there is none.
inline const NamedField* FindNamedField(const std::vector<NamedField>& fields,
                                        std::string_view name) {
  for (const NamedField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Pairs names (in order) with refs; both lists have the same length.
std::vector<NamedField> NameRefs(const char* const* names, const std::vector<ValueRef>& refs);

}  // namespace qz

#endif  // QZ_DATA_RECORDS_NAMED_FIELDS_H_
