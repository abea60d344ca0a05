// Menu option 4: browse, select a customer with Tab (taking its record
// lock), check that nothing refers to it any more (drop-in tickets, A/R
// postings, A/R current items), confirm, and delete: both index entries are
// removed and the record is kept in the file marked "D".
#include <string>

#include "ar/names_keys.h"
#include "customer/customer_steps.h"
#include "customer/maint.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// The customer cannot be deleted: says why and waits for the user.
void RefuseDelete(CustomerMaint& m, const char* message) {
  Ui& ui = m.p.ui;
  SoundBell(ui);
  ShowMessage(ui, message);
  ShowPrompt(ui, "Press <Enter>");
  EnterField(ui, {.col = 15, .row = 24, .type = "A", .length = 1, .key_select = "1"});
}

// The first reference that still holds the customer, or nullptr.
const char* FindReference(CustomerMaint& m) {
  std::string none_code, none_key;
  if (PropagateCodeChange(m, "", m.OldNameKey, none_code, none_key, false, false, kOptionDelete)
          .found)
    return " * DROP INS Exist For This Customer - Must Void or Pick Up * ";
  if (UpdatePostingCodes(m, kOptionDelete, "").found)
    return " * A/R POSTINGS Exist For This Customer * ";
  if (UpdateCurrentItemCodes(m, kOptionDelete, "").found)
    return " * A/R CURRENT ITEMS Exist For This Customer * ";
  return nullptr;
}

// Removes both keys and writes the record marked "D"; false when the index
// refused the removal (nothing is written then).
bool RemoveCustomer(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  CustomerRecord& c = m.customer;
  idx.IdxKeyNo = m.SavedKeyNo;
  idx.IdxRecord = m.SavedRecord;
  c.status = "D";
  std::string name_key, code_key;
  CustomerKeyOf(c.lastName + "," + c.firstName, name_key);
  if (!IsNumericCode(c.code)) {
    code_key = name_key;
  } else {
    CustomerKeyOf(c.code, code_key);
  }
  c.code = code_key;
  int16_t status = 0;
  DeleteOutcome done = DeleteCustomerRecord(c, m.p.files, idx.kit, m.p.net, m.SavedRecord, code_key,
                                            name_key, &status);
  if (done == DeleteOutcome::kIndexRefused) {
    // The index layer's own message first.
    idx.IdxStatus = status;
    idx.IdxCommandText = "D";
    idx.IdxReportError();
  }
  if (done != DeleteOutcome::kDeleted) {
    SoundBell(ui);
    ShowMessage(ui, " * " + code_key + " Not Deleted * ");
    WaitForEsc(ui);
    return false;
  }
  ReopenCustomerFile(m);
  return true;
}

}  // namespace

void DeleteCustomers(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  while (true) {
    ShowTitleBar(ui, "Customer Maintenance", " DELETE CUSTOMER ", m.p.run.Today);
    if (!PositionFirst(m)) {
      ShowNoCustomersOnFile(m);
      return;
    }
    ReadAndDrawCustomer(m);
    while (true) {
      if (!SelectCustomer(m, " * Record Locked At This Time * ")) return;
      if (const char* why = FindReference(m)) {
        RefuseDelete(m, why);
        RestoreSelection(m);
        continue;
      }
      if (!AskYesNo(m, "Delete ?", 14)) {
        RestoreSelection(m);
        continue;
      }
      RemoveCustomer(m);
      break;  // start again at the first customer
    }
  }
}

}  // namespace qz
