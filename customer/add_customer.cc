// Menu option 2: new customers, one after the other.  The code or name is
// tested against the index first, the fields are asked in number order (the
// account fields for account customers only), and nothing is written before
// the user chooses to save.
#include <string>

#include "ar/names_keys.h"
#include "customer/field_table.h"
#include "customer/maint.h"
#include "customer/new_customer.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

constexpr const char* kIndexOverflowMessage = " * Index Overflow - Record 32766 Exceeded * ";

// Saves the customer in the buffer through the add step: its code and name
// key are tested and it is written and indexed under the customer file's
// lock, so a customer another station added meanwhile is not added twice.
void SaveNewCustomer(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  NewCustomerResult r = AddNewCustomer(m.customer, m.p.files, idx.kit, m.p.net);
  switch (r.outcome) {
    case NewCustomerOutcome::kAdded:
      idx.IdxRecord = r.record;
      ReopenCustomerFile(m);
      return;
    case NewCustomerOutcome::kAlreadyOnFile:
      ShowHelpCode(m, 4);
      return;
    case NewCustomerOutcome::kOverflow:
      // A stop: the program's reporter shows it and ends the program.
      idx.IdxCommandText = "I";
      m.p.reporter.Report({ReportKind::kFatal, kIdxRecordLimit, kIndexOverflowMessage});
      return;
    case NewCustomerOutcome::kRefused:
      if (r.index_status != 0) {
        // The index layer's own message first (a full disk ends the program
        // after it).
        idx.IdxStatus = r.index_status;
        idx.IdxCommandText = std::string(1, r.index_letter);
        idx.IdxReportError();
      }
      if (r.index_status != 0) r.message = "Index Status " + std::to_string(r.index_status);
      break;
    case NewCustomerOutcome::kNotWritten:
      break;
  }
  SoundBell(ui);
  ShowMessage(ui, " * Customer Not Added - " + r.message + " * ");
  WaitForEsc(ui);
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
    if (!ValidateEntry(m, 2)) continue;
    std::string answer = ui.FieldResult;
    if (SearchCustomer(m, answer, SearchPurpose::kNew)) continue;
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
      const bool found = SearchCustomer(m, c.lastName + "," + c.firstName, SearchPurpose::kNew);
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
      EnterField(ui, {.col = 16, .row = 24, .type = "A", .length = 1, .key_select = "1"});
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
