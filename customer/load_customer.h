// A new customer from named values (a row of a loaded file) instead of the
// screen: the values go through the very steps the add operation takes with
// typed answers, so a loaded customer gets the same checks, defaults and
// key forms as one added at a station, and is then saved through the same
// add step (customer/new_customer.h).
//
//   CustomerMaint m(p);                      // customer file open on its channel
//   LoadedCustomer r = PrepareNewCustomer(m, {{"code", "5551234"}, {"lastName", "SMITH"}});
//   if (r.ok) r.reason = KeyOnFile(m, r.code, r.name_key);
//   if (r.ok && r.reason.empty()) AddNewCustomer(m.customer, p.files, p.idx.kit, p.net);
//
// How a row is taken, as the add operation takes the screen:
//   - the customer starts from its defaults (run date, this branch);
//   - a row with a code is added by phone: the code must pass the phone-code
//     check and becomes the customer code as typed at the lookup prompt;
//     a row without one is added by name: lastName and firstName make the
//     "LAST,FIRST" answer, which must pass the name check, and its name key
//     becomes the code;
//   - then every field the add operation asks, in number order (the
//     account fields for an account customer only), takes the row's value
//     as the typed answer (an absent value as an empty answer, that is
//     Enter): upper-cased, an empty answer replaced by the field's value
//     for Enter, and tested as at the screen.  A value is also refused when
//     the field's entry could not have taken it (too long, not a whole
//     number, an amount of more digits than the record keeps);
//   - a value for a field the add operation does not ask (the sales to
//     date, the roll dates, an account field of a cash customer) is refused
//     unless it is what the new customer holds anyway (blank, zero, the
//     default), so an exported customer file loads back;
//   - the columns an export writes beside the fields are ignored.
#ifndef QZ_CUSTOMER_LOAD_CUSTOMER_H_
#define QZ_CUSTOMER_LOAD_CUSTOMER_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "customer/maint.h"

namespace qz {

// A row: (field name, value) in the file's column order.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct LoadedCustomer {
  bool ok = false;
  std::string reason;  // why the row is refused
  std::string code;    // the keys it will be filed under
  std::string name_key;
};

// What a column name is to a loader: a customer field, a column an export
// writes beside the fields, or unknown.
enum class LoadColumn { kField, kExportOnly, kUnknown };
LoadColumn ClassifyLoadColumn(CustomerMaint& m, std::string_view name);

// Fills m.customer from the row as described above; the customer file is
// not touched.
LoadedCustomer PrepareNewCustomer(CustomerMaint& m, const NamedValues& row);

// Searches the customer index (open on its channel) for the code (key 1)
// and the name key (key 2): "" when neither is on file, else the reason
// (also when the index can not be searched).
std::string KeyOnFile(CustomerMaint& m, const std::string& code, const std::string& name_key);

}  // namespace qz

#endif  // QZ_CUSTOMER_LOAD_CUSTOMER_H_
