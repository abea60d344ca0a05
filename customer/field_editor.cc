// The field editor shared by add and change: asks one customer field by its
// number as the field table says, with the change rules for the code and the
// name, and the checks of a new code or name key against the index.
#include <string>

#include "ar/names_keys.h"
#include "customer/field_table.h"
#include "customer/maint.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// Field 1 of the change operation: a new phone code, or (after "+") a new
// last and first name that make the code a name code.
void ChangeCodeField(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  while (true) {
    ClearArea(ui, 21, 1, 21, 80);
    // Escape is not offered here: its help text is blanked in the colour the
    // help bar leaves selected.
    ShowHelpCode(m, 7);
    PrintAt(ui, 22, 71, "        ");
    if (m.LookupByPhone()) {
      ShowNote(ui,
               " Enter 7 Digits Then Optional 3 Character Suffix  -  Eg.  2113333, 2113333ABC ");
      ShowPrompt(ui, "New Phone Code");
      EnterField(ui, {.col = 17, .row = 24, .type = "A", .length = 10, .key_select = "02"});
    } else {
      ShowNote(ui,
               " Last Then First Name Separated By A Comma  -OR-  If Business, Enter Name Only ");
      ShowPrompt(ui, "New Last,First Name");
      EnterField(ui, {.col = 23, .row = 24, .type = "A", .length = 31, .key_select = "02"});
    }
    ui.FieldResult = UpperText(ui.FieldResult);
    if (ui.FieldResult == "PLUS") {
      m.SetLookupByPhone(!m.LookupByPhone());
      continue;
    }
    ClearArea(ui, 21, 1, 21, 80);
    if (!ValidateEntry(m, 2)) continue;
    std::string new_key, new_last, new_first;
    if (m.LookupByPhone()) {
      idx.IdxKeyNo = "1";
      CustomerKeyOf(ui.FieldResult, new_key);
    } else {
      SplitName(ui.FieldResult, new_last, new_first);
      idx.IdxKeyNo = "2";
      NameKeyOf(new_last, new_first, new_key);
    }
    const bool taken = NewKeyTaken(m, new_key);
    if (!taken) {
      m.customer.code = new_key;
      if (!m.LookupByPhone()) {
        m.customer.lastName = new_last;
        m.customer.firstName = new_first;
      }
    }
    // The name area and the code as they now are (unchanged after a conflict).
    PrintAt(ui, 4, 10, std::string(30, ' '));
    PrintAt(ui, 5, 10, std::string(15, ' '));
    PrintAt(ui, 4, 10, m.customer.lastName);
    PrintAt(ui, 5, 10, m.customer.firstName);
    ShowCustomerCode(m);
    if (!taken) return;
  }
}

}  // namespace

void SetLastField(CustomerMaint& m) {
  m.LastField = m.IsAccount() ? kHighestCustomerField : kLastCashField;
}

bool NewKeyTaken(CustomerMaint& m, const std::string& new_key) {
  IdxState& idx = m.p.idx;
  idx.IdxKeyOp("S", kCustomerChannel, new_key);
  const bool taken = idx.IdxStatus == 0 && idx.IdxRecord != m.SavedRecord;
  if (taken) ShowHelpCode(m, 4);
  idx.IdxKeyNo = "1";
  idx.IdxKeyOp("S", kCustomerChannel, m.OldCode);
  return taken;
}

void EditCustomerField(CustomerMaint& m, int number) {
  Ui& ui = m.p.ui;
  CustomerRecord& c = m.customer;
  if (number == 1) {
    if (m.MenuOption == kOptionChange) {
      ChangeCodeField(m);
    } else {
      ShowCustomerCode(m);
    }
    return;
  }
  const CustomerFieldDef& f = CustomerField(number);
  if (f.number == 0) return;
  bool name_rule = m.MenuOption == kOptionChange && (number == 2 || number == 3);
  if (name_rule && !IsNumericCode(c.code)) {
    SoundBell(ui);
    ShowMessage(ui, " * Select Field 1 To Change Name * ");
    WaitForEsc(ui);
    return;
  }
  while (true) {
    ShowMessage(ui, f.help);
    FieldRequest request;
    request.col = f.col;
    request.row = f.row;
    request.type = f.type;
    request.length = f.length;
    request.decimals = f.decimals;
    EnterField(ui, request);
    std::string answer = ui.FieldResult;
    if (!TakeFieldAnswer(f, m.p.run.branchNumber(), &answer)) {
      if (f.bell) SoundBell(ui);
      continue;
    }
    if (name_rule) {
      std::string last = number == 2 ? answer : c.lastName;
      std::string first = number == 3 ? answer : c.firstName;
      std::string key;
      NameKeyOf(last, first, key);
      m.p.idx.IdxKeyNo = "2";
      if (NewKeyTaken(m, key)) continue;
    }
    StoreFieldAnswer(f, c, answer);
    if (f.echo_value) {
      SetColor(ui, 1);
      PrintAt(ui, f.row, f.col, answer);
    }
    return;
  }
}

void ReopenCustomerFile(CustomerMaint& m) {
  Program& p = m.p;
  p.net.UpdateFileSize(kCustomerChannel);
  p.files.CloseFile(kCustomerChannel);
  p.idx.IdxFileOp("K", kCustomerChannel);
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  p.net.ClearFile(names.dataFileName);
  m.customer.CustomerOpen(m.p.idx, m.p.run.FileTable);
  p.net.UpdateFileSize(kCustomerChannel);
}

}  // namespace qz
