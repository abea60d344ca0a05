// A new customer from named values, through the add operation's steps (see
// load_customer.h).
#include "customer/load_customer.h"

#include <map>
#include <set>

#include "ar/names_keys.h"
#include "customer/field_table.h"
#include "customer/new_customer.h"
#include "data/index_kit.h"
#include "data/records/named_fields.h"
#include "data/records/record_text.h"

namespace qz {
namespace {

// ok stays false and the keys stay empty. The working customer may already be partly filled by
// then, so callers must check ok before saving it.
LoadedCustomer Refuse(std::string reason) {
  LoadedCustomer r;
  r.reason = std::move(reason);
  return r;
}

// A customer record holds printable ASCII only.
bool Printable(const std::string& value) {
  // Works whether char is signed or not: a byte above 0x7f is either negative, and so below 0x20,
  // or greater than 0x7e.
  for (char c : value)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// The field's help text without its surrounding blanks, for a reason.
std::string HelpOf(const CustomerFieldDef& f) { return TrimmedText(f.help); }

// True when value is what the working value already holds: the same text
// (blanks aside) or the same number.
bool SameAsHeld(const NamedField& field, const std::string& value) {
  const Value held = field.ref.Get();
  if (held.kind() == Value::kText) return TrimmedText(held.text()) == TrimmedText(value);
  // Numbers are compared by value, so "0.00" matches a held zero. Text that is not a number cannot
  // match a numeric field.
  Decimal d;
  if (!Decimal::Parse(value, &d)) return false;
  return held.kind() == Value::kDecimal ? d == held.decimal()
                                        : d == Decimal::FromInt(held.int_value());
}

}  // namespace

LoadColumn ClassifyLoadColumn(CustomerMaint& m, std::string_view name) {
  const std::vector<NamedField> fields = m.customer.Fields();
  // Real fields are looked up first, so a field whose own name ended in the date suffix would
  // still count as a field.
  if (FindNamedField(fields, name) != nullptr) return LoadColumn::kField;
  for (const char* lead : kExportLeadColumns)
    if (name == lead) return LoadColumn::kExportOnly;
  const std::string_view suffix = kIsoDateSuffix;
  // The name must be longer than the suffix so that something is left to look up. What is left has
  // to be a date field; the suffix on any other name gives kUnknown.
  if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    const NamedField* date = FindNamedField(fields, name.substr(0, name.size() - suffix.size()));
    if (date != nullptr && date->date != DateForm::kNone) return LoadColumn::kExportOnly;
  }
  return LoadColumn::kUnknown;
}

LoadedCustomer PrepareNewCustomer(CustomerMaint& m, const NamedValues& row) {
  CustomerRecord& c = m.customer;
  m.MenuOption = kOptionAdd;
  // Done before any value is taken, so a row starts from the defaults and not from what the
  // previous row left in m.customer.
  DefaultCustomer(m);

  std::map<std::string, std::string> values;
  for (const auto& [name, value] : row) {
    switch (ClassifyLoadColumn(m, name)) {
      case LoadColumn::kUnknown:
        return Refuse("unknown column " + name);
      case LoadColumn::kExportOnly:
        // Skipped before the character check, so the content of an export-only column cannot get a
        // row refused.
        continue;
      case LoadColumn::kField:
        break;
    }
    if (!Printable(value)) return Refuse(name + " holds a character other than printable ASCII");
    // If a column name occurs twice in the row, the later value wins.
    values[name] = value;
  }
  auto value_of = [&](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  // Fields dealt with by the steps below. Whatever is in values but not in here is checked at the
  // end.
  std::set<std::string> taken;

  // The lookup prompt: a phone code, or a name.  A row may carry the code of
  // a customer filed by name (an exported file does): it must be the name
  // key of its names.
  const std::string code = TrimmedText(value_of("code"));
  const bool by_phone = IsNumericCode(code);
  taken.insert("code");
  if (by_phone) {
    if (!ValidNewCustomerEntry(code, true)) {
      return Refuse("code " + code +
                    " is not a phone code (7 digits, the first not 0, then an optional "
                    "3-character suffix)");
    }
    CustomerKeyOf(code, c.code);
    // The loop below starts at field 1, finds nothing to ask there, and goes on to the last and
    // first name as ordinary fields.
    m.FirstField = 1;
  } else {
    const std::string last = TrimmedText(value_of("lastName"));
    const std::string first = TrimmedText(value_of("firstName"));
    // The loop below starts at field 4 for a customer added by name, so the name lengths are
    // checked here, while the two parts are still separate.
    for (int n : {2, 3}) {
      std::string why;
      const CustomerFieldDef& f = CustomerField(n);
      if (!FitsFieldEntry(f, n == 2 ? last : first, &why)) {
        return Refuse(std::string(CustomerFieldName(n)) + " " + why);
      }
    }
    // "SMITH" and "JOHN" give "SMITH,JOHN"; without a first name the last name stands alone, as
    // for a business.
    const std::string typed = first.empty() ? last : last + "," + first;
    if (!ValidNewCustomerEntry(typed, false)) {
      return Refuse("name \"" + typed + "\" is not a valid name (" + HelpOf(CustomerField(2)) +
                    ")");
    }
    SplitName(typed, c.lastName, c.firstName);
    NameKeyOf(c.lastName, c.firstName, c.code);
    if (!code.empty() && code != TrimmedText(c.code)) {
      return Refuse("code " + code + " is neither a phone code nor the name key " + c.code +
                    " of the name");
    }
    m.FirstField = 4;
    taken.insert("lastName");
    taken.insert("firstName");
  }

  // The fields in number order, as the add operation asks them.
  for (int n = m.FirstField; n <= kHighestCustomerField; ++n) {
    // Worked out again for each field because field 9 decides it. Once "A" is stored there the
    // limit rises from 18 to 33. For a cash customer fields 19 to 33 are passed over without
    // entering taken, so their values reach the last check.
    SetLastField(m);
    if (n > m.LastField) continue;
    const CustomerFieldDef& f = CustomerField(n);
    if (f.number == 0) continue;
    const std::string name = CustomerFieldName(n);
    std::string answer = value_of(name);
    taken.insert(name);
    std::string why;
    // An empty answer stands for Enter, so it skips this check and is left to TakeFieldAnswer.
    if (!answer.empty() && !FitsFieldEntry(f, answer, &why)) {
      return Refuse(name + " \"" + answer + "\" " + why);
    }
    // TakeFieldAnswer overwrites answer, and the reason should quote what the row held.
    const std::string given = answer;
    if (!TakeFieldAnswer(f, m.p.run.branchNumber(), &answer)) {
      return Refuse(name + " \"" + given + "\" is not valid (" + HelpOf(f) + ")");
    }
    StoreFieldAnswer(f, c, answer);
  }

  // Values of fields the add operation did not ask.
  const std::vector<NamedField> fields = c.Fields();
  // Nothing is stored here. For a cash customer whose currentBalance is zero, "0.00" is accepted
  // as already held, while "25.00" refuses the row.
  for (const auto& [name, value] : values) {
    if (taken.count(name) != 0 || TrimmedText(value).empty()) continue;
    const NamedField* field = FindNamedField(fields, name);
    if (field == nullptr || SameAsHeld(*field, value)) continue;
    // CustomerFieldNumber gives 0 for a record field that is not on the screen, so such a field
    // falls through to the general reason below.
    if (CustomerFieldNumber(name) > kLastCashField && !m.IsAccount()) {
      return Refuse(name + " is an account field, and the customer is a cash customer");
    }
    return Refuse(name + " is not set when a customer is added");
  }

  LoadedCustomer r;
  r.ok = true;
  r.code = c.code;
  // Taken from the finished record, because with a phone code the names are only stored in the
  // loop above.
  r.name_key = CustomerNameKey(c);
  return r;
}

std::string KeyOnFile(CustomerMaint& m, const std::string& code, const std::string& name_key) {
  IdxState& idx = m.p.idx;
  // Statuses from kIdxNoMatch to kIdxNoLiveRecord mean the key is not there; any other status
  // except kIdxOk is a failed search. It reads IdxStatus when called, so it judges the latest
  // search.
  auto unsearchable = [&] {
    return idx.IdxStatus != kIdxOk &&
           !(idx.IdxStatus >= kIdxNoMatch && idx.IdxStatus <= kIdxNoLiveRecord);
  };
  // IdxKeyNo selects the key that IdxKeyOp searches, so it is set before each search.
  idx.IdxKeyNo = "1";
  idx.IdxKeyOp("S", kCustomerChannel, code);
  if (idx.IdxStatus == kIdxOk) return "a customer with code " + code + " is already on file";
  if (unsearchable()) {
    return "the customer index could not be searched (index status " +
           std::to_string(idx.IdxStatus) + ")";
  }
  // Reached only when the code is free. IdxKeyNo is left at "2" afterwards, so later index calls
  // must set the key they need.
  idx.IdxKeyNo = "2";
  idx.IdxKeyOp("S", kCustomerChannel, name_key);
  if (idx.IdxStatus == kIdxOk) {
    return "the name key " + name_key + " is already in use by customer record " +
           std::to_string(idx.IdxRecord);
  }
  if (unsearchable()) {
    return "the customer index could not be searched (index status " +
           std::to_string(idx.IdxStatus) + ")";
  }
  return "";
}

}  // namespace qz
