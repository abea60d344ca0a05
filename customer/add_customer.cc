// Menu option 2: new customers, one after the other.  The code or name is
// tested against the index first, the fields are asked in number order (the
// account fields for account customers only), and nothing is written before
// the user chooses to save.
#include <string>

#include "ar/names_keys.h"
#include "customer/field_table.h"
#include "customer/maint.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// True (and " * Customer Already On File * " shown) when the code or the
// name key is in the customer index.
bool AlreadyOnFile(CustomerMaint& m, const std::string& code, const std::string& name_key) {
  IdxState& idx = m.p.idx;
  idx.IdxKeyNo = "1";
  idx.IdxKeyOp("S", kCustomerChannel, code);
  bool taken = idx.IdxStatus == 0;
  if (!taken) {
    idx.IdxKeyNo = "2";
    idx.IdxKeyOp("S", kCustomerChannel, name_key);
    taken = idx.IdxStatus == 0;
  }
  if (taken) ShowHelpCode(m, 4);
  return taken;
}

// Inserts both keys of the customer in the buffer and writes it under the
// record number the index hands out.  The code and the name key were tested
// before the fields were asked; another station may have added the same
// customer since, so they are tested again right before the insert, and a
// customer now on file is not added a second time.  A refused insert writes
// nothing and says why.
void SaveNewCustomer(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  CustomerRecord& c = m.customer;
  std::string name_key;
  NameKeyOf(c.lastName, c.firstName, name_key);
  if (AlreadyOnFile(m, c.code, name_key)) return;
  idx.IdxKeyOp("I", kCustomerChannel, c.code + "\\" + name_key);
  if (idx.IdxStatus != 0) {
    SoundBell(ui);
    ShowMessage(ui,
                " * Customer Not Added - Index Status " + std::to_string(idx.IdxStatus) + " * ");
    WaitForEsc(ui);
    return;
  }
  int16_t rec = idx.IdxRecord;
  Status written = c.CustomerWrite(rec);
  if (!written.ok()) {
    // Give the keys back so that the index names no unwritten customer.
    idx.IdxRecord = rec;
    idx.IdxKeyOp("D", kCustomerChannel, c.code + "\\" + name_key);
    SoundBell(ui);
    ShowMessage(ui, " * Customer Not Added - " + written.message() + " * ");
    WaitForEsc(ui);
    return;
  }
  ReopenCustomerFile(m);
}

enum class Lookup { kEscape, kTakeFields };

// Steps 3 to 8: the code or name of the new customer, until one that is not
// on file is given or the user leaves.
Lookup AskNewCustomer(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  CustomerRecord& c = m.customer;
  while (true) {
    ShowKeyHelp(m, 2);
    DefaultCustomer(m);
    AskLookup(m);
    if (ui.FieldResult == "ESC") return Lookup::kEscape;
    bool invalid = false;
    ValidateEntry(m, 2, invalid);
    if (invalid) continue;
    bool found = false;
    std::string answer = ui.FieldResult;
    SearchCustomer(m, answer, SearchPurpose::kNew, found);
    if (found) continue;
    if (m.LookupByPhone()) {
      CustomerKeyOf(answer, c.code);
      ShowCustomerCode(m);
      m.FirstField = 1;
    } else {
      m.FirstField = 4;
      SplitName(answer, c.lastName, c.firstName);
      NameKeyOf(c.lastName, c.firstName, c.code);
      ShowCustomerCode(m);
      SetColor(ui, 1);
      PrintAt(ui, 4, 10, c.lastName);
      PrintAt(ui, 5, 10, c.firstName);
    }
    return Lookup::kTakeFields;
  }
}

void AskAllFields(CustomerMaint& m) {
  CustomerRecord& c = m.customer;
  for (int n = m.FirstField; n <= kHighestCustomerField; ++n) {
    if (n == 4 && m.LookupByPhone()) {
      // The name key must not be in use either.
      m.SetLookupByPhone(false);
      bool found = false;
      SearchCustomer(m, c.lastName + "," + c.firstName, SearchPurpose::kNew, found);
      m.SetLookupByPhone(true);
      if (found) n = 2;
    }
    SetLastField(m);
    if (m.IsAccount() && n == 10) {
      DrawCustomerBoxes(m, CustomerLayout::kAccountPart);
      DrawCustomerCaptions(m, CustomerLayout::kAccountPart);
    }
    if (n <= m.LastField) EditCustomerField(m, n);
  }
}

}  // namespace

void AddCustomers(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  while (true) {
    ShowTitleBar(ui, "Customer Maintenance", " ADD CUSTOMER ", m.p.run.Today);
    DefaultCustomer(m);
    DrawCustomerBoxes(m, CustomerLayout::kByType);
    DrawCustomerCaptions(m, CustomerLayout::kByType);
    if (AskNewCustomer(m) == Lookup::kEscape) return;
    ShowKeyHelp(m, 0);
    AskAllFields(m);
    while (true) {
      ShowMessage(ui, " <R>=Redo  <S>=Save  <Esc>=Cancel ");
      ShowPrompt(ui, "Select Option");
      ui.KeySelect = "1";
      EnterField(ui, 16, 24, "A", 1, 0);
      // Redo takes "R" in either case; saving takes the capital "S" only.
      std::string answer = ui.FieldResult;
      if (answer == "ESC") return;
      if (answer == "R" || answer == "r") break;
      if (answer == "S") {
        SaveNewCustomer(m);
        break;
      }
      SoundBell(ui);
    }
  }
}

}  // namespace qz
