// Customer lookup and display: the help bar, the lookup prompt with its "+"
// switch between lookup by phone code and by name, the entry checks, the
// browse keys, the search with its fall-back to the nearest customer, and
// the display operation.
//
// The position in the customer index is kept in CustomerMaint (shown_record,
// shown_key) and only moved by a command that found an entry, so that PgDn on
// the last customer, PgUp on the first and a search past the end keep the
// customer on the screen and never read a record the index did not name.
#include <string>

#include "ar/names_keys.h"
#include "customer/maint.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

const char kBlankBar[] =
    "                                                                                ";

std::string KeyNoText(const CustomerMaint& m) { return m.LookupByPhone() ? "1" : "2"; }

// The entry the last index command returned becomes the shown position.
void TakePosition(CustomerMaint& m) {
  IdxState& idx = m.p.idx;
  idx.IdxGetKeyText(1, 10);
  m.shown_key = idx.IdxKeyText;
  m.shown_record = idx.IdxRecord;
  m.have_position = true;
}

// A failed command: the index layer's record number means nothing; the
// shown position stays.
void KeepPosition(CustomerMaint& m) { m.p.idx.IdxRecord = m.shown_record; }

// A typed search text may not carry the index command delimiter.
std::string SafeKeyText(std::string key) {
  for (char& c : key)
    if (c == '\\' || c == '\0') c = ' ';
  return key;
}

}  // namespace

void ShowNoCustomersOnFile(CustomerMaint& m) {
  DefaultCustomer(m);
  DrawCustomerBoxes(m, CustomerLayout::kByType);
  DrawCustomerCaptions(m, CustomerLayout::kByType);
  ShowMessageWait(m.p.ui, kNoCustomersMessage);
}

void ShowHelpCode(CustomerMaint& m, int code) {
  Ui& ui = m.p.ui;
  switch (code) {
    case 3:
    case 4:
      SoundBell(ui);
      ShowMessage(ui, code == 3 ? " * Invalid Entry * " : " * Customer Already On File * ");
      WaitForEsc(ui);
      ClearToBottom(ui, 22, 1);
      break;
    case 6:
      PrintAtColor(ui, 22, 31, " <Y>=Yes  <N>=No ", 2);
      break;
    case 7:
      PrintAtColor(ui, 22, 50, " <+>=Change Code ", 2);
      PrintAtColor(ui, 22, 71, " <Esc> ", 2);
      break;
    case 9:
      PrintAtColor(ui, 22, 34, " <Esc> = Stop Changing ", 2);
      break;
    case 10:
      PrintAtColor(ui, 22, 22, " <PgUp>=Prev ", 2);
      PrintAtColor(ui, 22, 36, " <PgDn>=Next ", 2);
      break;
    case 11:
      PrintAtColor(ui, 22, 7, " <Tab>=Select ", 2);
      PrintAtColor(ui, 22, 22, " <PgUp>=Prev ", 2);
      PrintAtColor(ui, 22, 36, " <PgDn>=Next ", 2);
      break;
    default:
      break;
  }
  SetColor(ui, 1);
}

void ShowKeyHelp(CustomerMaint& m, int state) {
  Ui& ui = m.p.ui;
  PrintAtColor(ui, 22, 1, kBlankBar, 2);
  if (state == 2) {
    ShowHelpCode(m, 7);
    if (m.MenuOption == kOptionDisplay) ShowHelpCode(m, 10);
    if (m.MenuOption == kOptionChange || m.MenuOption == kOptionDelete) ShowHelpCode(m, 11);
  } else if (state == 3) {
    ShowHelpCode(m, 6);
  } else if (state == 4) {
    ShowHelpCode(m, 9);
  }
  SetColor(ui, 1);
}

void AskLookup(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  while (true) {
    std::string select = "12300008";
    if (m.MenuOption == kOptionDisplay) select = "12000008";
    if (m.MenuOption == kOptionAdd) select = "12";
    ClearArea(ui, 21, 1, 21, 80);
    ShowHelpCode(m, 7);
    if (m.LookupByPhone()) {
      ShowPrompt(ui, "Enter Phone #");
      EnterField(ui, {.col = 16, .row = 24, .type = "A", .length = 10, .key_select = select});
    } else {
      ShowPrompt(ui, "Enter Last,First Name");
      EnterField(ui, {.col = 24, .row = 24, .type = "A", .length = 31, .key_select = select});
    }
    ui.FieldResult = UpperText(ui.FieldResult);
    if (ui.FieldResult == "PLUS") {
      m.SetLookupByPhone(!m.LookupByPhone());
      if (m.MenuOption != kOptionAdd) RepositionOnToggle(m);
      continue;
    }
    ClearArea(ui, 21, 1, 21, 80);
    return;
  }
}

bool ValidNewCustomerEntry(const std::string& typed, bool by_phone) {
  int16_t status = 0;
  if (by_phone) {
    std::string code = typed;
    CheckPhoneCode(0, code, status);
    // The code becomes an index key: the command delimiter cannot be in it.
    if (code.find('\\') != std::string::npos) status = kNameInvalid;
  } else {
    CheckName(0, typed, status);
  }
  return status == kNameValid;
}

bool ValidateEntry(CustomerMaint& m, int kind) {
  Ui& ui = m.p.ui;
  bool invalid = false;
  const std::string& r = ui.FieldResult;
  if (kind == 2) {
    invalid = !ValidNewCustomerEntry(r, m.LookupByPhone());
  } else if (kind == 3) {
    invalid = r.empty();
  } else if (kind == 4) {
    double v = TextValue(r);
    invalid = !(v >= 1 && v <= 33);
  }
  if (invalid) ShowHelpCode(m, 3);
  return !invalid;
}

bool BrowseKey(CustomerMaint& m, const std::string& key_name, const std::string& current_key) {
  IdxState& idx = m.p.idx;
  if (key_name == "TAB") return true;
  if (key_name != "PGDN" && key_name != "PGUP") return false;
  if (!m.have_position) return true;
  idx.IdxKeyNo = KeyNoText(m);
  idx.IdxRecord = m.shown_record;
  idx.IdxStepOp(key_name == "PGDN" ? "A" : "E", kCustomerChannel, current_key);
  if (idx.IdxStatus == 0) {
    TakePosition(m);
  } else {
    KeepPosition(m);
  }
  return true;
}

bool SearchCustomer(CustomerMaint& m, const std::string& text, SearchPurpose purpose) {
  IdxState& idx = m.p.idx;
  std::string key;
  CustomerKeyOf(UpperText(text), key);
  key = SafeKeyText(key);
  idx.IdxKeyNo = KeyNoText(m);
  idx.IdxKeyOp("S", kCustomerChannel, key);
  if (purpose == SearchPurpose::kNew) {
    const bool found = idx.IdxStatus == 0;
    if (found) ShowHelpCode(m, 4);
    return found;
  }
  if (idx.IdxStatus == 0) {
    TakePosition(m);
    return true;
  }
  idx.IdxGetKeyText(1, static_cast<int>(key.size()));
  std::string fetched = idx.IdxKeyText;
  if (fetched == key) {
    TakePosition(m);
    return true;
  }
  // Not found: the nearest customer, before or after the typed key.
  idx.IdxStepOp(key > fetched ? "E" : "A", kCustomerChannel, key);
  if (idx.IdxStatus == 0) {
    TakePosition(m);
  } else {
    KeepPosition(m);
  }
  return true;
}

void RepositionOnToggle(CustomerMaint& m) {
  IdxState& idx = m.p.idx;
  std::string key;
  if (m.LookupByPhone()) {
    idx.IdxKeyNo = "1";
    key = m.customer.code;
  } else {
    idx.IdxKeyNo = "2";
    std::string last = m.customer.lastName, first = m.customer.firstName;
    NameKeyOf(last, first, key);
  }
  if (!m.have_position) return;
  idx.IdxKeyOp("S", kCustomerChannel, SafeKeyText(key));
  if (idx.IdxStatus == 0) {
    TakePosition(m);
  } else {
    // The customer is no longer under that key (changed elsewhere): go on
    // browsing from where its key would be.
    m.shown_key = key;
    KeepPosition(m);
  }
}

bool PositionFirst(CustomerMaint& m) {
  IdxState& idx = m.p.idx;
  m.have_position = false;
  idx.IdxPositionOp("F", KeyNoText(m), std::to_string(kCustomerChannel));
  if (idx.IdxStatus != 0) return false;
  TakePosition(m);
  return true;
}

void FetchCurrentKey(CustomerMaint& m) { m.CurrentKey = m.shown_key.substr(0, 10); }

void ReadAndDrawCustomer(CustomerMaint& m) {
  if (m.have_position) m.customer.CustomerRead(m.shown_record);
  m.p.idx.IdxRecord = m.shown_record;
  DrawCustomerBoxes(m, CustomerLayout::kByType);
  DrawCustomerCaptions(m, CustomerLayout::kByType);
  ShowCustomerValues(m);
}

void RestoreSelection(CustomerMaint& m) {
  IdxState& idx = m.p.idx;
  idx.IdxKeyNo = m.SavedKeyNo;
  idx.IdxRecord = m.SavedRecord;
  m.shown_record = m.SavedRecord;
  m.shown_key = m.SavedKey;
  m.have_position = true;
  m.SetLookupByPhone(m.SavedKeyNo != "2");
}

void DisplayCustomers(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  ShowTitleBar(ui, "Customer Maintenance", " DISPLAY CUSTOMER ", m.p.run.Today);
  if (!PositionFirst(m)) {
    ShowNoCustomersOnFile(m);
    return;
  }
  ReadAndDrawCustomer(m);
  while (true) {
    ShowKeyHelp(m, 2);
    if (!LookupStep(m)) return;
  }
}

bool LookupStep(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  AskLookup(m);
  if (ui.FieldResult == "ESC") return false;
  if (ui.FieldResult.empty()) return true;
  FetchCurrentKey(m);
  if (!BrowseKey(m, ui.FieldResult, m.CurrentKey)) {
    SearchCustomer(m, ui.FieldResult, SearchPurpose::kFind);
  }
  ReadAndDrawCustomer(m);
  return true;
}

}  // namespace qz
