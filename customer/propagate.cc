// Carrying a customer's changed code or name key into the records that
// refer to it -- retail tickets (keys 2 and 3 of the ticket index), A/R
// postings and A/R current items (their 20-character item key) -- and the
// reference checks of the delete operation, which ask the same files whether
// anything still refers to the customer.
//
// Every record of a pass is collected before any of them is rewritten, so
// that stepping through the index is not disturbed by the replacements.
// Each record is then rewritten with its keys (data/rewrite_journal.h), as
// a part of the change's one step of the station journal: the first record
// that can not be rewritten (its key not where the index should have it, a
// write that fails) stops the carrying, and the caller undoes the whole
// change.  The work lists grow as needed: a customer with any number of
// tickets, postings or current items has all of them carried over.
#include <string>
#include <vector>

#include "ar/names_keys.h"
#include "customer/maint.h"
#include "data/keyed_files.h"
#include "data/records/record_text.h"
#include "data/rewrite_journal.h"
#include "print/print_using.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

constexpr int kTicketLinesPerPage = 14;
constexpr size_t kItemCodeWidth = 10;

const char kTicketLine[] =
    "    \\    \\   \\     \\ "
    "  \\        \\   \\        \\  "
    "   \\        \\   \\        \\ ";

void CloseTicketFile(CustomerMaint& m) {
  Program& p = m.p;
  p.files.CloseFile(kTicketChannel);
  p.idx.IdxFileOp("K", kTicketChannel);
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowTicket, &names);
  p.net.ClearFile(names.dataFileName);
}

void StartTicketListing(Ui& ui) {
  ClearToBottom(ui, 2, 1);
  ClearArea(ui, 3, 1, 3, 80);
  PrintAt(ui, 3, 28, " RETAIL TICKETS UPDATED ");
  PrintAtColor(ui, 4, 3,
               "  Ticket   Status     Old Code 1   Old Code 2  "
               "  New Code 1   New Code 2  ",
               2);
  SetColor(ui, 1);
}

CarryOutcome Failed(Status s, int16_t index_status = 0) {
  CarryOutcome o;
  o.status = std::move(s);
  o.index_status = index_status;
  return o;
}

// Carries the new code and name key into each listed ticket: the record and
// its keys 2 and 3 are rewritten under the ticket file's lock, so a ticket
// is never left filed under a key it does not hold.
CarryOutcome RewriteTickets(CustomerMaint& m, const std::vector<int16_t>& records,
                            const std::string& new_code, const std::string& new_name_key,
                            bool code_changed, bool name_changed) {
  Program& p = m.p;
  TicketRecord& t = m.ticket;
  for (int16_t rec : records) {
    RewriteLock lock(p.net, kTicketChannel);
    if (!lock.held())
      return Failed(Status::Busy("the ticket file lock was not granted: " + p.net.LastError()));
    Status read = t.TicketRead(rec);
    if (!read.ok()) return Failed(read);
    const std::vector<std::string> old_keys = kTicketFile.keys(t);
    if (code_changed) t.ticketCode1 = new_code;
    if (name_changed) t.ticketCode2 = new_name_key;
    const std::vector<std::string> new_keys = kTicketFile.keys(t);
    std::vector<KeyChange> changes;
    for (int k = 2; k <= 3; ++k) {
      if (old_keys[k - 1] != new_keys[k - 1])
        changes.push_back({k, old_keys[k - 1], new_keys[k - 1]});
    }
    std::string code1 = t.ticketCode1, number = t.ticketNumber, code2 = t.ticketCode2;
    TicketKeyText(0, t.ticketStatus, code1, number, code2, t.ticketKeySuffix);
    // The messages show the code and the number in their key forms.
    if (code_changed) ShowMessage(p.ui, " TCK-2>" + code1 + " " + number + " Indexed ");
    if (name_changed) ShowMessage(p.ui, " TCK-3>" + code2 + " " + number + " Indexed ");
    RewriteResult r = RewriteRecord(p.files, p.idx.kit, kTicketChannel, rec, changes,
                                    [&] { return t.TicketWrite(rec); });
    if (!r.ok())
      return Failed(
          Status::Invalid("ticket " + TrimmedText(t.ticketNumber) + ": " + r.status.message()),
          r.index_status);
  }
  return CarryOutcome();
}

// The A/R item files differ only in their row, their record module and
// their messages.
struct ArItemFile {
  int row;
  ArItemRecord* record;
  const char* per_record;
  const char* changed;
  const char* none;
};

CarryOutcome UpdateArItemCodes(CustomerMaint& m, const ArItemFile& file, int option,
                               const std::string& old_code) {
  Program& p = m.p;
  Ui& ui = p.ui;
  IdxState& idx = p.idx;
  CustomerRecord& c = m.customer;
  ArItemRecord& item = *file.record;
  CarryOutcome outcome;
  FileNames names;
  BuildFileNames(p.run.FileTable, file.row, &names);
  idx.IdxOpen(kArItemChannel, names);
  // Item keys begin with the customer code, left-justified in 10.
  const std::string code =
      LeftJustified(option == kOptionDelete ? c.code : old_code, kItemCodeWidth);
  std::vector<int16_t> records;
  idx.IdxForEachWithPrefix(kArItemChannel, 1, code, [&](int16_t rec, const std::string&) {
    if (option == kOptionDelete) {  // a delete asks only whether there is one
      outcome.found = true;
      return false;
    }
    records.push_back(rec);
    return true;
  });
  if (option != kOptionDelete) {
    for (int16_t rec : records) {
      // The record and its key under the file's lock.
      RewriteLock lock(p.net, kArItemChannel);
      if (!lock.held()) {
        outcome = Failed(Status::Busy("the lock of " + names.dataFileName +
                                      " was not granted: " + p.net.LastError()));
        break;
      }
      Status read = item.ItemRead(kArItemChannel, rec);
      if (!read.ok()) {
        outcome = Failed(read);
        break;
      }
      // The key is formed over the record's own texts, which ItemKeyOf
      // justifies in place: the rewritten item stores its code left-justified
      // in 10 and its document right-justified in 9, as its key has them.
      std::string old_key, new_key;
      ItemKeyOf(item.arCustomerCode, item.arItemType, item.arDocument, old_key);
      item.arCustomerCode = c.code;
      ItemKeyOf(item.arCustomerCode, item.arItemType, item.arDocument, new_key);
      std::string last = c.lastName, first = c.firstName;
      NameKeyOf(last, first, item.arNameKey);
      std::vector<KeyChange> changes;
      if (old_key != new_key) changes.push_back({1, old_key, new_key});
      ShowMessage(ui, std::string(file.per_record) + c.code + " " + item.arDocument + " Indexed ");
      RewriteResult r = RewriteRecord(p.files, idx.kit, kArItemChannel, rec, changes,
                                      [&] { return item.ItemWrite(kArItemChannel, rec); });
      if (!r.ok()) {
        outcome = Failed(Status::Invalid(names.dataFileName + " record " + std::to_string(rec) +
                                         ": " + r.status.message()),
                         r.index_status);
        break;
      }
    }
    if (outcome.ok()) ShowMessage(ui, records.empty() ? file.none : file.changed);
  }
  p.files.CloseFile(kArItemChannel);
  idx.IdxFileOp("K", kArItemChannel);
  p.net.ClearFile(names.dataFileName);
  return outcome;
}

}  // namespace

CarryOutcome PropagateCodeChange(CustomerMaint& m, const std::string& old_code,
                                 const std::string& old_name_key, std::string& new_code,
                                 std::string& new_name_key, bool code_changed, bool name_changed,
                                 int option) {
  Ui& ui = m.p.ui;
  IdxState& idx = m.p.idx;
  TicketRecord& t = m.ticket;
  const std::string changed_code = new_code, changed_name_key = new_name_key;
  // The listing (and the caller) see "Unchanged" for what did not change.
  if (!code_changed) new_code = "Unchanged";
  if (!name_changed) new_name_key = "Unchanged";
  const std::string& listed_code = new_code;
  const std::string& listed_name = new_name_key;
  t.TicketOpen(m.p.idx, m.p.run.FileTable);
  for (const char* pass : {"1", "2"}) {
    std::string prefix = std::string(pass) + old_name_key;
    if (option == kOptionDelete) {
      CarryOutcome outcome;
      idx.IdxForEachWithPrefix(kTicketChannel, 3, prefix, [&](int16_t, const std::string&) {
        outcome.found = true;
        return false;
      });
      CloseTicketFile(m);
      return outcome;
    }
    StartTicketListing(ui);
    int row = 5, col = 1;
    std::vector<int16_t> records;
    int listed = 0;
    idx.IdxForEachWithPrefix(kTicketChannel, 3, prefix, [&](int16_t rec, const std::string&) {
      t.TicketRead(rec);
      const char* status_text = t.ticketStatus == 1 ? "DROP IN" : "PICK UP";
      records.push_back(rec);
      if (++listed % kTicketLinesPerPage == 0) {
        ClearToBottom(ui, 5, 2);
        row = 5;
        col = 2;
      }
      if (row <= 20) {
        PrintAt(
            ui, row, col,
            FormatUsing(kTicketLine, {UsingArg::Text(t.ticketNumber), UsingArg::Text(status_text),
                                      UsingArg::Text(old_code), UsingArg::Text(old_name_key),
                                      UsingArg::Text(listed_code), UsingArg::Text(listed_name)}));
      }
      ++row;
      return true;
    });
    CarryOutcome carried =
        RewriteTickets(m, records, changed_code, changed_name_key, code_changed, name_changed);
    if (!carried.ok()) {
      CloseTicketFile(m);
      return carried;
    }
  }
  CloseTicketFile(m);
  if (m.IsAccount() && code_changed) {
    CarryOutcome carried = UpdatePostingCodes(m, kOptionChange, old_code);
    if (!carried.ok()) return carried;
    return UpdateCurrentItemCodes(m, kOptionChange, old_code);
  }
  return CarryOutcome();
}

CarryOutcome UpdatePostingCodes(CustomerMaint& m, int option, const std::string& old_code) {
  return UpdateArItemCodes(
      m, {kRowArPostings, &m.posting, " POST-1>", " Postings Changed ", " No Postings Found "},
      option, old_code);
}

CarryOutcome UpdateCurrentItemCodes(CustomerMaint& m, int option, const std::string& old_code) {
  return UpdateArItemCodes(m,
                           {kRowArCurrentItems, &m.current_item, " CURR-1>",
                            " Current Items Changed ", " No Current Items Found "},
                           option, old_code);
}

}  // namespace qz
