// Menu option 3: browse, select a customer with Tab (taking its record
// lock), change fields by number, save.  A save that changed the code or the
// name key replaces the keys in the customer index and carries the change
// into the customer's tickets and A/R items.
#include <string>

#include "ar/names_keys.h"
#include "customer/customer_steps.h"
#include "customer/field_table.h"
#include "customer/maint.h"
#include "data/journal.h"
#include "data/records/record_text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {

bool SelectCustomer(CustomerMaint& m, const char* locked_message) {
  Ui& ui = m.p.ui;
  while (true) {
    ShowKeyHelp(m, 2);
    m.p.net.ClearRecordSet();
    if (!LookupStep(m)) return false;
    if (ui.FieldResult != "TAB" || !m.have_position) continue;
    int status = m.p.net.LogRecord(kCustomerChannel, m.shown_record);
    if (status == 0) status = m.p.net.LockRecordSet(0);
    if (status != 0) {
      ShowMessageWait(ui, locked_message);
      continue;
    }
    if (m.customer.CustomerRead(m.shown_record).IsNotFound()) {
      // The index names a record beyond the end of the data file (a file
      // cut short or lost): there is no customer to change or delete.
      // File recovery rebuilds the index from the records that are there.
      m.p.net.ClearRecordSet();
      ShowMessageWait(ui, kMissingRecordMessage);
      continue;
    }
    ShowCustomerValues(m);
    FetchCurrentKey(m);
    m.SavedRecord = m.shown_record;
    m.SavedKeyNo = m.LookupByPhone() ? "1" : "2";
    m.SavedKey = m.CurrentKey;
    std::string last = m.customer.lastName, first = m.customer.firstName;
    NameKeyOf(last, first, m.OldNameKey);
    if (IsNumericCode(m.customer.code)) {
      CustomerKeyOf(m.customer.code, m.OldCode);
    } else {
      m.OldCode = m.OldNameKey;
    }
    return true;
  }
}

namespace {

// The changes: fields asked by number until Escape.
void ChangeFields(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  ShowKeyHelp(m, 4);
  SetLastField(m);
  while (true) {
    ShowCustomerValues(m);
    ShowPrompt(ui, "Enter Field Number");
    EnterField(ui, {.col = 22, .row = 24, .type = "PI", .length = 2, .key_select = "1"});
    if (ui.FieldResult == "ESC") return;
    if (!ValidateEntry(m, 4)) {
      ShowKeyHelp(m, 4);
      continue;
    }
    ClearToBottom(ui, 22, 1);
    int n = static_cast<int>(TextValue(ui.FieldResult));
    if (n > m.LastField) {
      ShowKeyHelp(m, 4);
      continue;
    }
    EditCustomerField(m, n);
    if (n == 9) {
      if (m.IsAccount()) {
        DrawCustomerBoxes(m, CustomerLayout::kAccountPart);
        DrawCustomerCaptions(m, CustomerLayout::kAccountPart);
      } else {
        DrawCustomerBoxes(m, CustomerLayout::kByType);
        DrawCustomerCaptions(m, CustomerLayout::kByType);
      }
    }
    SetLastField(m);
    ShowKeyHelp(m, 4);
  }
}

// The new code and name key were tested when they were entered; another
// station may have given one of them to another customer since, so they are
// tested again right before the save.  A key now held by another customer
// shows " * Customer Already On File * " and nothing is written.
bool KeyTakenMeanwhile(CustomerMaint& m, bool code_changed, bool name_changed,
                       const std::string& new_name_key) {
  if (code_changed) {
    m.p.idx.IdxKeyNo = "1";
    if (NewKeyTaken(m, m.customer.code)) return true;
  }
  if (name_changed) {
    m.p.idx.IdxKeyNo = "2";
    if (NewKeyTaken(m, new_name_key)) return true;
  }
  return false;
}

// A change that was undone as a whole: why, on the message bar.  A write
// the system refused goes to the program's reporter, which stops the
// program (its exit status says so), once the change is undone.
void ShowNotSaved(CustomerMaint& m, const Status& why) {
  if (why.IsIoError()) {
    m.p.reporter.Report(IoErrorReport(
        why.file().empty()
            ? Status::Failure(Status::kIoError, "customer change", why.operation(), why.reason())
            : why));
    return;
  }
  SoundBell(m.p.ui);
  ShowMessage(m.p.ui, " * Changes Not Saved - " + why.message() + " * ");
  WaitForEsc(m.p.ui);
}

}  // namespace

ChangeStepOutcome SaveChangeAsOneStep(CustomerMaint& m, const CustomerChange& change) {
  ChangeStepOutcome o;
  CustomerRecord& c = m.customer;
  // The customer, its keys and the carrying of its code into every ticket,
  // posting and current item are one step of the station journal: all of
  // it, or (after a refusal, a failed write or a kill) none of it.
  Journal& journal = StationJournal();
  o.done = journal.Begin();
  if (!o.done.ok()) return o;
  o.saved = SaveCustomerChange(c, m.p.files, m.p.idx.kit, m.p.net, change);
  if (o.saved.outcome != SaveOutcome::kSaved) {
    // Nothing of the change stays: done says why.
    o.done = journal.Abort(
        o.saved.failure.ok()
            ? Status::Invalid(o.saved.message.empty() ? "the change was refused" : o.saved.message)
            : o.saved.failure);
    return o;
  }
  if (change.code_changed || change.name_changed) {
    std::string new_code = c.code, new_name_key = change.new_name_key;
    o.carried = PropagateCodeChange(m, change.old_code, change.old_name_key, new_code, new_name_key,
                                    change.code_changed, change.name_changed, kOptionChange);
  }
  o.done = o.carried.ok() ? journal.Commit() : journal.Abort(o.carried.status);
  return o;
}

bool AskYesNo(CustomerMaint& m, const char* prompt, int col) {
  Ui& ui = m.p.ui;
  while (true) {
    ShowKeyHelp(m, 3);
    ShowPrompt(ui, prompt);
    EnterField(ui, col, 24, "L", 1, 0);
    if (!ValidateEntry(m, 3)) continue;
    std::string a = UpperText(ui.FieldResult);
    if (a == "N") return false;
    if (a == "Y") return true;
  }
}

void ChangeCustomers(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  CustomerRecord& c = m.customer;
  while (true) {
    ShowTitleBar(ui, "Customer Maintenance", " CHANGE CUSTOMER ", m.p.run.Today);
    if (!PositionFirst(m)) {
      ShowNoCustomersOnFile(m);
      return;
    }
    ReadAndDrawCustomer(m);
    bool restart = false;
    while (!restart) {
      if (!SelectCustomer(m, " * Record Locked * ")) return;
      std::string new_name_key;
      bool name_changed = false, code_changed = false, save = false;
      // A key taken meanwhile by another station's customer brings the user
      // back to the field numbers.
      do {
        ChangeFields(m);
        std::string last = c.lastName, first = c.firstName;
        NameKeyOf(last, first, new_name_key);
        name_changed = new_name_key != m.OldNameKey;
        bool old_phone = IsNumericCode(m.OldCode);
        bool new_phone = IsNumericCode(c.code);
        code_changed = (name_changed && c.code == new_name_key) ||
                       (old_phone && new_phone && m.OldCode != c.code) ||
                       (old_phone && !new_phone) || (!old_phone && new_phone);
        ClearToBottom(ui, 21, 1);
        save = AskYesNo(m, "Save Changes ?", 18);
      } while (save && KeyTakenMeanwhile(m, code_changed, name_changed, new_name_key));
      if (!save) {
        RestoreSelection(m);
        continue;
      }
      CustomerChange change;
      change.record = m.SavedRecord;
      change.old_code = m.OldCode;
      change.old_name_key = m.OldNameKey;
      change.new_name_key = new_name_key;
      change.code_changed = code_changed;
      change.name_changed = name_changed;
      ChangeStepOutcome step = SaveChangeAsOneStep(m, change);
      const SaveChangeResult& saved = step.saved;
      if (saved.outcome == SaveOutcome::kCodeTaken || saved.outcome == SaveOutcome::kNameTaken) {
        // Another station gave the key away between the test and the save.
        ShowHelpCode(m, 4);
        RestoreSelection(m);
        continue;
      }
      if (saved.outcome == SaveOutcome::kIndexError) {
        // The keys could not be moved: the record and the index are as they
        // were, and nothing is carried into the tickets or A/R items.  The
        // index layer's own message comes first.
        idx.IdxStatus = saved.index_status;
        idx.IdxCommandText = "R";
        idx.IdxReportError();
        SoundBell(ui);
        ShowMessage(ui, " * Index Change Error " + std::to_string(saved.keyno) + " * ");
        WaitForEsc(ui);
        RestoreSelection(m);
        continue;
      }
      if (saved.outcome != SaveOutcome::kSaved) {
        ShowNotSaved(m, step.done);
        RestoreSelection(m);
        continue;
      }
      if (!step.carried.ok() && step.carried.index_status != 0) {
        // A ticket, posting or item whose key is not where the index should
        // have it: the index layer's message; the change was undone.
        idx.IdxStatus = step.carried.index_status;
        idx.IdxCommandText = "R";
        idx.IdxReportError();
      }
      if (!step.done.ok()) ShowNotSaved(m, step.done);
      if (!code_changed && !name_changed) {
        RestoreSelection(m);
        continue;
      }
      ReopenCustomerFile(m);
      restart = true;
    }
  }
}

}  // namespace qz
