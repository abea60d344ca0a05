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

// What a field takes, in plain words, for a refusal.
std::string AllowedOf(const CustomerFieldDef& f, std::string_view branch_number) {
  std::string empty;
  if (f.empty == EmptyAnswer::kText && f.empty_text != nullptr && *f.empty_text != '\0') {
    empty = std::string("; empty is ") + f.empty_text;
  } else if (f.empty == EmptyAnswer::kThisBranch) {
    empty = "; empty is this branch" + (TrimmedText(branch_number).empty()
                                            ? std::string(", which the company file does not give")
                                            : " (" + TrimmedText(branch_number) + ")");
  }
  switch (f.test) {
    case FieldTest::kNone:
      return "any text";
    case FieldTest::kLastName:
      return "letters, blanks and the marks ' / & - . (no digits, not beginning with a blank)";
    case FieldTest::kFirstName:
      return "letters, the digits 1 to 9, blanks and the marks ' / & - .";
    case FieldTest::kCashOrAccount:
      return "C (a cash customer) or A (an account customer)";
    case FieldTest::kPickupOrDelivery:
      return "P (orders picked up) or D (orders delivered)" + empty;
    case FieldTest::kYesNo:
      return "Y or N";
    case FieldTest::kRange:
      return "a whole number from " + std::to_string(f.min) + " to " + std::to_string(f.max) +
             empty;
  }
  return "";
}

// A refused value of a column, in plain words.
std::string NotAllowed(const std::string& column, const std::string& value,
                       const std::string& allowed) {
  return column + " \"" + value + "\" is not allowed: it takes " + allowed;
}

// A last name may not hold a comma: at the screen "LAST,FIRST" is one answer
// and the comma separates the two names.
std::string CommaInLastName(const std::string& last) {
  std::string without;
  for (char c : last)
    if (c != ',') without.push_back(c);
  return "lastName \"" + last +
         "\" holds a comma, which separates the last name from the first name; write it "
         "without the comma (\"" +
         TrimmedText(without) + "\")";
}

// A phone code as the screen shows it, "555-4444" (with an optional suffix
// after it), is the code "5554444".
std::string CodeWithoutDash(const std::string& code) {
  auto digit = [&](size_t i) { return i < code.size() && code[i] >= '0' && code[i] <= '9'; };
  if (code.size() >= 8 && code[3] == '-' && digit(0) && digit(1) && digit(2) && digit(4) &&
      digit(5) && digit(6) && digit(7)) {
    return code.substr(0, 3) + code.substr(4);
  }
  return code;
}

// The answer a field takes when its column is absent: the value the new
// customer already holds (CustomerDefaults: type C, finance charges N, the
// run date's month as representative, this branch...).
std::string HeldAnswer(CustomerRecord& c, const std::string& name) {
  const std::vector<NamedField> fields = c.Fields();
  const NamedField* field = FindNamedField(fields, name);
  if (field == nullptr) return "";
  const Value held = field->ref.Get();
  if (held.kind() == Value::kText) return TrimmedText(held.text());
  if (held.kind() == Value::kDecimal) {
    return held.decimal() == Decimal() ? std::string() : held.decimal().ToText();
  }
  return held.int_value() == 0 ? std::string() : std::to_string(held.int_value());
}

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
  DefaultCustomer(m);

  std::map<std::string, std::string> values;
  for (const auto& [name, value] : row) {
    switch (ClassifyLoadColumn(m, name)) {
      case LoadColumn::kUnknown:
        return Refuse("unknown column " + name);
      case LoadColumn::kExportOnly:
        continue;
      case LoadColumn::kField:
        break;
    }
    if (!Printable(value)) return Refuse(name + " holds a character other than printable ASCII");
    values[name] = value;
  }
  auto value_of = [&](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  std::set<std::string> taken;

  // The lookup prompt: a phone code, or a name.  A row may carry the code of
  // a customer filed by name (an exported file does): it must be the name
  // key of its names.
  const std::string code = CodeWithoutDash(TrimmedText(value_of("code")));
  const bool by_phone = IsNumericCode(code);
  taken.insert("code");
  if (by_phone) {
    if (!ValidNewCustomerEntry(code, true)) {
      return Refuse("code \"" + code +
                    "\" is not allowed: it takes a phone code (7 digits, the first not 0, "
                    "written 5554444 or 555-4444, then an optional 3-character suffix), or "
                    "nothing for a customer filed by name");
    }
    CustomerKeyOf(code, c.code);
    m.FirstField = 1;
  } else {
    const std::string last = TrimmedText(value_of("lastName"));
    const std::string first = TrimmedText(value_of("firstName"));
    if (last.empty()) {
      return Refuse(values.count("lastName") != 0
                        ? "lastName is empty: a customer without a phone code is filed by name"
                        : "no code and no lastName: a customer is filed by its phone code or by "
                          "its name");
    }
    if (last.find(',') != std::string::npos) return Refuse(CommaInLastName(last));
    for (int n : {2, 3}) {
      const CustomerFieldDef& f = CustomerField(n);
      const std::string& part = n == 2 ? last : first;
      if (Status fits = FitsFieldEntry(f, part); !fits.ok()) {
        return Refuse(std::string(CustomerFieldName(n)) + " \"" + part + "\" " + fits.message());
      }
      if (n == 3 && part.find(',') != std::string::npos) {
        return Refuse(NotAllowed("firstName", part, AllowedOf(f, "") + " (no comma)"));
      }
      if (n == 3 && part.empty()) continue;
      int16_t status = 0;
      CheckName(n == 2 ? 1 : 2, part, status);
      if (status != kNameValid) {
        return Refuse(NotAllowed(CustomerFieldName(n), part, AllowedOf(f, "")));
      }
    }
    const std::string typed = first.empty() ? last : last + "," + first;
    if (!ValidNewCustomerEntry(typed, false)) {
      return Refuse("the name \"" + typed + "\" is not allowed: lastName takes " +
                    AllowedOf(CustomerField(2), "") + ", firstName " +
                    AllowedOf(CustomerField(3), ""));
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
    SetLastField(m);
    if (n > m.LastField) continue;
    const CustomerFieldDef& f = CustomerField(n);
    if (f.number == 0) continue;
    const std::string name = CustomerFieldName(n);
    // An absent column is the new customer's default, as an answer left as
    // the screen shows it; a column that is there but empty is Enter.
    std::string answer = values.count(name) != 0 ? value_of(name) : HeldAnswer(c, name);
    taken.insert(name);
    if (Status fits = answer.empty() ? Status::OK() : FitsFieldEntry(f, answer); !fits.ok()) {
      return Refuse(name + " \"" + answer + "\" " + fits.message());
    }
    const std::string given = answer;
    if (!TakeFieldAnswer(f, m.p.run.branchNumber(), &answer)) {
      return Refuse(NotAllowed(name, given, AllowedOf(f, m.p.run.branchNumber())));
    }
    StoreFieldAnswer(f, c, answer);
  }

  // Values of fields the add operation did not ask.
  const std::vector<NamedField> fields = c.Fields();
  for (const auto& [name, value] : values) {
    if (taken.count(name) != 0 || TrimmedText(value).empty()) continue;
    const NamedField* field = FindNamedField(fields, name);
    if (field == nullptr || SameAsHeld(*field, value)) continue;
    if (CustomerFieldNumber(name) > kLastCashField && !m.IsAccount()) {
      return Refuse(name + " is an account field, and the customer is a cash customer");
    }
    return Refuse(name + " is not set when a customer is added");
  }

  LoadedCustomer r;
  r.ok = true;
  r.code = c.code;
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
