// Creation of the store's files empty: the initial content of every kind of
// file and the sequence that makes each file complete (see store_files.h).
#include "setup/store_files.h"

#include <filesystem>

#include "data/index.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/ticket.h"
#include "platform/decimal.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {

namespace {

// Creates the store's files in their starting state and keeps the workstation file. Initialize
// finds the plan for a choice, checks the names and rows involved, asks before erasing a data file
// that holds something, and runs the creator for that kind of file: text lines, numbered records,
// an indexed file or a group. EmptyFileContent supplies the starting values. The creators work on
// names_, which group creators reload for each further file after calling Finish on the one
// before. Nearly everything goes through one channel, so a file must be closed before the next is
// opened.
constexpr int kChannel = 1;
constexpr int kQuickLoadChannel = 20;

std::vector<Value> Repeat(const Value& v, int n) { return std::vector<Value>(n, v); }

void Append(std::vector<Value>* to, const std::vector<Value>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

// Which file-table row a choice creates and the shortest record its layout
// fits in.  Whether the file has an index is the keyed-file table's.
struct ChoicePlan {
  int choice;
  int row;  // 0: the company file, which is not in the file table
  // A minimum of 1 adds no limit of its own, since CheckRow already refuses a length of 0 or less;
  // a larger one keeps a row from cutting off part of the record layout.
  int min_length;
};

const ChoicePlan kChoicePlans[] = {
    {kChoiceCompany, 0, 1},
    {kChoiceOperators, kRowOperators, 1},
    {kChoiceRetailControl, kRowRetailControl, 1},
    {kChoiceArControl, kRowArControl, 1},
    {kChoiceTaxTable, kRowTaxTable, 1},
    {kChoiceCreditLimitTable, kRowCreditLimitTable, 1},
    {kChoiceTermsTable, kRowTermsTable, 1},
    {kChoiceMessageTable, kRowMessageTable, 1},
    {kChoiceCustomer, kRowCustomer, kCustomerRecordLength},
    {kChoiceDepartments, kRowDepartments, 1},
    {kChoicePriceList, kRowPriceList, 1},
    {kChoiceSalesMaster, kRowSalesMaster, 1},
    {kChoiceTicket, kRowTicket, kTicketRecordLength},
    {kChoiceDaily, kRowDaily, 1},
    {kChoiceSummary, kRowSummary, 1},
    {kChoicePickupJournal, kRowPickupJournal, kPickupJournalRecordLength},
    {kChoiceArCurrentItems, kRowArCurrentItems, 1},
    {kChoiceArPostings, kRowArPostings, 1},
};

// Returns a pointer into the constant table, or null for a number without a plan, which Initialize
// turns into a refusal before touching a file.
const ChoicePlan* PlanOf(int choice) {
  for (const ChoicePlan& s : kChoicePlans) {
    if (s.choice == choice) return &s;
  }
  return nullptr;
}

}  // namespace

// The list is built once and shared by reference. It is kept apart from kChoicePlans, so a choice
// added to one must be added to the other by hand.
const std::vector<int>& FileChoices() {
  static const std::vector<int> choices = {1,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19};
  return choices;
}

// Each inner vector is one line of a text file or one record of a value file, in file order.
// Whether a value is text or a number is part of the layout, so "" and 0 can not be swapped. Just
// the retail control file depends on station_count; the other callers pass 0 or a count that is
// ignored.
std::vector<std::vector<Value>> EmptyFileContent(int choice, int station_count) {
  std::vector<std::vector<Value>> out;
  switch (choice) {
    case kChoiceCompany:
      out.push_back(Repeat(Value(""), 21));
      break;
    case kChoiceOperators:
      for (int n = 1; n <= 40; ++n) out.push_back({Value(""), Value(n <= 3 ? n : 0)});
      break;
    case kChoiceRetailControl:
      for (int s = 1; s <= station_count; ++s) {
        for (int i = 0; i < 25; ++i) out.push_back({Value(-1)});
        for (int i = 0; i < 25; ++i) out.push_back({Value("")});
      }
      break;
    case kChoiceArControl:
      // One block of 25 lines, whatever the number of stations.
      for (int i = 0; i < 5; ++i) out.push_back({Value(-1)});
      for (int i = 0; i < 20; ++i) out.push_back({Value("")});
      break;
    case kChoiceTaxTable:
      for (int k = 1; k <= 20; ++k) {
        std::vector<Value> r;
        // Three groups of text, number, number and a closing text make 10 values a record.
        for (int g = 0; g < 3; ++g) Append(&r, {Value(""), Value(0), Value(0)});
        r.push_back(Value(""));
        out.push_back(r);
      }
      break;
    case kChoiceCreditLimitTable:
      for (int k = 1; k <= 20; ++k) out.push_back({Value(""), Value(0), Value(""), Value("")});
      break;
    case kChoiceTermsTable:
      for (int k = 1; k <= 10; ++k) {
        out.push_back({Value(""), Value(""), Value(0), Value(0), Value(""), Value(""), Value(0)});
      }
      break;
    case kChoiceMessageTable:
      for (int k = 1; k <= 30; ++k) out.push_back(Repeat(Value(""), 4));
      break;
    case kChoiceDepartments:
      // text, text, decimal, text ("1"), twelve decimals, integer, text,
      // text, decimal.
      for (int k = 1; k <= 20; ++k) {
        // The three parts add up to 4 + 12 + 4 = 20 values, which must fit the record length of
        // the row or the write fails.
        std::vector<Value> r = {Value(""), Value(""), Value(0), Value("1")};
        Append(&r, Repeat(Value(0), 12));
        Append(&r, {Value(0), Value(""), Value(""), Value(0)});
        out.push_back(r);
      }
      break;
    case kChoicePriceList:
      for (int k = 1; k <= 100; ++k) {
        // Each record carries its own number k as second value. The whole is 3 + 10 * 2 + 10 = 33
        // values.
        std::vector<Value> r = {Value("D"), Value(k), Value("*")};
        for (int p = 0; p < 10; ++p) Append(&r, {Value(""), Value(0)});
        Append(&r, Repeat(Value(0), 10));
        out.push_back(r);
      }
      break;
    case kChoiceSalesMaster:
      for (int k = 1; k <= 200; ++k) out.push_back(Repeat(Value(0), 12));
      break;
    // Choices whose files start without prepared content come here and give an empty list.
    default:
      break;
  }
  return out;
}

std::vector<std::vector<Value>> EmptyQuickLoadContent() {
  std::vector<std::vector<Value>> out;
  // The count matches the 100 records of the price list, which CreatePriceList writes just before.
  for (int k = 1; k <= 100; ++k) out.push_back({Value("D"), Value(""), Value(0), Value(0)});
  return out;
}

std::vector<Value> NewStationRecord() {
  return {Value("9"), Value(""), Value(""), Value(""), Value(""), Value("")};
}

// ---------------------------------------------------------------------------

bool StoreFiles::CheckName(const std::string& dos_name, CreationResult* result) {
  // Two checks must pass, and the reason reported is that of the first one that failed: the form
  // of the name, then where it leads on this machine.
  const Status named = CheckDosName(dos_name);
  if (!named.ok() || !ResolveDosName(dos_name).ok) {
    const std::string why = named.ok() ? ResolveDosName(dos_name).error : named.message();
    result->kind = CreationResult::kRefused;
    result->message = "File name " + dos_name + " refused: " + why;
    return false;
  }
  // A drive mapped to a directory that is not there: said, nothing made.
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    const std::string dir = DriveDirectory(dos_name[0]);
    // With the error code the directory test gives false instead of throwing when the lookup
    // itself fails, so that case ends in the same refusal.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      result->kind = CreationResult::kRefused;
      result->message = "File " + dos_name + ": drive " + dos_name.substr(0, 1) +
                        " is the directory " + dir +
                        ", which does not exist; make it, or set QZ_DRIVES to the store's "
                        "directories";
      return false;
    }
  }
  // A file whose recovery was cut off is left for file recovery to put back.
  Status unfinished = env_.files.CheckRecoveryFinished(dos_name);
  if (!unfinished.ok()) {
    result->kind = CreationResult::kRefused;
    result->message = unfinished.message();
    return false;
  }
  return true;
}

// Builds the names in a local FileNames, so names_ stays as it is and rows other than the chosen
// one can be checked as well. The result is filled in just when the answer is false.
bool StoreFiles::CheckRow(int row, bool keyed, int min_record_length, CreationResult* result) {
  FileNames n;
  BuildFileNames(env_.table, row, &n);
  const std::string label = "File table row " + std::to_string(row);
  // The fault of the row is tested before anything in n is used, so the later checks work on a row
  // that reads properly.
  if (Status fault = CheckFileTableRow(env_.table, row); !fault.ok()) {
    result->kind = CreationResult::kRefused;
    result->message = fault.message();
    return false;
  }
  if (n.recordLength <= 0) {
    result->kind = CreationResult::kRefused;
    result->message = label + " describes no file";
    return false;
  }
  if (n.recordLength < min_record_length) {
    result->kind = CreationResult::kRefused;
    result->message = label + ": record length " + std::to_string(n.recordLength) + " is below " +
                      std::to_string(min_record_length);
    return false;
  }
  if (keyed) {
    // A key length of 0 or 121 is refused, as is a row without an index name. Rows of files
    // without an index skip this, whatever their key text says.
    int key_length = TypedNumber(n.keyLengthText);
    if (n.indexFileName.empty() || key_length < 1 || key_length > 120) {
      result->kind = CreationResult::kRefused;
      result->message = label + " gives no key length from 1 to 120";
      return false;
    }
  }
  if (!CheckName(n.dataFileName, result)) return false;
  if (keyed && (!CheckName(n.indexFileName, result) || !CheckName(n.mapFileName, result))) {
    return false;
  }
  return true;
}

// True means the creator may go ahead: the size is 0, or the operator agreed and the old file is
// gone. The second test accepts an erase that reported an error when the file is no longer there.
bool StoreFiles::AskErase(int choice, const std::string& dos_name) {
  if (FileSize(dos_name) == 0) return true;
  if (!hooks_.ConfirmErase(choice, dos_name)) return false;
  return env_.files.EraseFile(dos_name).ok() || !FileExists(dos_name);
}

// For files that go along with the chosen one and are erased without a question of their own. An
// empty name or an absent file is passed over.
void StoreFiles::EraseIfPresent(const std::string& dos_name) {
  if (!dos_name.empty() && FileExists(dos_name)) (void)env_.files.EraseFile(dos_name);
}

void StoreFiles::ShareAndClear(const std::string& dos_name) {
  // The company file sets just the data name, so Finish also comes here with empty index and map
  // names.
  if (dos_name.empty()) return;
  env_.net.SetFileAttributes("SNNN", dos_name);
  env_.net.ClearFile(dos_name);
}

// Works on the names currently in names_, so a group creator must call it before loading the next
// row. The files are closed first, then their attributes are set.
void StoreFiles::Finish() {
  env_.files.CloseAllFiles();
  ShareAndClear(names_.dataFileName);
  ShareAndClear(names_.indexFileName);
  ShareAndClear(names_.mapFileName);
}

CreationResult StoreFiles::Failure(const std::string& what, const Status& s) {
  CreationResult r;
  r.kind = CreationResult::kFailed;
  r.message = what + ": " + s.message();
  return r;
}

// Reads the status and command text left by the last index call, so it must run before another
// index call replaces them.
CreationResult StoreFiles::IndexFailure(const std::string& what) {
  CreationResult r;
  r.kind = CreationResult::kFailed;
  char letter = env_.idx.IdxCommandText.empty() ? ' ' : env_.idx.IdxCommandText[0];
  const std::string shown = IdxState::ErrorMessage(env_.idx.IdxStatus, letter);
  r.message =
      what + ":" + (shown.empty() ? " status " + std::to_string(env_.idx.IdxStatus) : shown);
  // Set when the index layer has a text for the status, and the screen side then does not show the
  // message again. A bare status number leaves it false, so the caller shows it.
  r.shown = !shown.empty();
  return r;
}

// Takes the number of stations from station_count_, which CreateRetailControl sets before calling.
// When a line fails, the channel is closed and the part already written is erased, so that a short
// file is not taken for a complete one.
CreationResult StoreFiles::WriteTextFile(int choice, const std::string& dos_name) {
  Status s = env_.files.OpenTextOutput(kChannel, dos_name);
  if (!s.ok()) return Failure(dos_name, s);
  for (const std::vector<Value>& line : EmptyFileContent(choice, station_count_)) {
    s = env_.files.WriteText(kChannel, line);
    if (!s.ok()) {
      (void)env_.files.CloseFile(kChannel);
      (void)EraseFile(dos_name);
      return Failure(dos_name, s);
    }
  }
  // The close is checked too, so a failure reported only at that point is not passed off as a
  // finished file.
  s = env_.files.CloseFile(kChannel);
  if (!s.ok()) return Failure(dos_name, s);
  return CreationResult();
}

// Records are numbered from 1, so records[0] becomes record 1. An empty list writes nothing and
// leaves the open to make the file, which is how the summary file is made.
CreationResult StoreFiles::WriteValueFile(int channel, const std::string& dos_name,
                                          int record_length,
                                          const std::vector<std::vector<Value>>& records) {
  Status s = env_.files.OpenRecordFile(channel, dos_name, record_length);
  if (!s.ok()) return Failure(dos_name, s);
  for (size_t k = 0; k < records.size(); ++k) {
    s = env_.files.PutValues(channel, static_cast<int>(k + 1), records[k]);
    if (!s.ok()) {
      // A record too short for its values: take away the part made.
      (void)env_.files.CloseFile(channel);
      (void)EraseFile(dos_name);
      return Failure(dos_name, s);
    }
  }
  s = env_.files.CloseFile(channel);
  if (!s.ok()) return Failure(dos_name, s);
  return CreationResult();
}

CreationResult StoreFiles::CreateIndexed(const std::string& create_command) {
  IdxState& idx = env_.idx;
  // The index layer takes its command through IdxCommandText and answers in IdxStatus, where 0
  // means success.
  idx.IdxCommandText = create_command;
  idx.IdxCommand();
  if (idx.IdxStatus != 0) return IndexFailure(names_.indexFileName);
  Status s = env_.files.OpenRecordFile(kChannel, names_.dataFileName, names_.recordLength);
  if (!s.ok()) {
    // The create left the index pair open, so it is closed here before the failure goes back.
    idx.IdxFileOp("K", kChannel);
    return Failure(names_.dataFileName, s);
  }
  idx.IdxFileOp("K", kChannel);
  if (idx.IdxStatus != 0) return IndexFailure(names_.indexFileName);
  env_.files.CloseFile(kChannel);
  return CreationResult();
}

// Needs names_ to hold the daily row already: Initialize loads it for the daily choice and
// CreateTicketGroup loads it after the tickets. It makes the index pair, opens it again with the
// data file, and then adds the one key and record a new file starts with.
CreationResult StoreFiles::CreateDaily() {
  // The closed copy of the daily transactions (recovery's work copy) goes
  // with the old file.  It lies where file recovery looks for it: the row's
  // names with a "T" after the drive (F:TQzR2.Trn, G:TQzR2.IDX, G:TQzR2.MAP),
  // which is the current directory when the drives are not mapped.
  FileNames plain;
  std::string t_data, t_index, t_map;
  // The row's ordinary names go into plain and are not used, so names_ keeps pointing at the real
  // daily files while the copies are erased.
  BuildTempFileNames(env_.table, kRowDaily, &plain, &t_data, &t_index, &t_map);
  if (FileSize(t_data) > 0) {
    EraseIfPresent(t_data);
    EraseIfPresent(t_index);
    EraseIfPresent(t_map);
  }

  IdxState& idx = env_.idx;
  idx.IdxCommandText =
      IndexCreateCommand(kDailyFile, names_.indexFileName, kChannel, names_.keyLengthText);
  idx.IdxCommand();
  if (idx.IdxStatus != 0) return IndexFailure(names_.indexFileName);
  // The new pair is left open by the create; open it again the usual way
  // (lock mode, index, data file).
  idx.IdxFileOp("K", kChannel);
  idx.IdxOpen(kChannel, names_);
  if (idx.IdxStatus != 0) {
    // The failure is built before the close, while the status still belongs to the open.
    CreationResult r = IndexFailure(names_.indexFileName);
    env_.files.CloseFile(kChannel);
    return r;
  }
  // An index status of 0 does not prove that the data file opened as well, so the channel is asked
  // separately.
  if (!env_.files.IsOpen(kChannel)) {
    idx.IdxFileOp("K", kChannel);
    return Failure(names_.dataFileName, Status::Invalid("can not be opened"));
  }
  // Record 1 is the defaults record, keyed with its own key (eight tildes,
  // after every real key).
  DailyRecord daily(env_.files);
  daily.DailyDefaults();
  // The key goes in first and the record is written just when that worked, so a failed key does
  // not leave a record that no key leads to.
  idx.IdxKeyOp("I", kChannel, daily.dailyKey);
  if (idx.IdxStatus != 0) {
    CreationResult r = IndexFailure(names_.indexFileName);
    idx.IdxFileOp("K", kChannel);
    env_.files.CloseFile(kChannel);
    return r;
  }
  // The status is kept while the index and the data file are closed, so both are closed whether or
  // not the write worked.
  Status s = daily.DailyWrite(kChannel, 1);
  idx.IdxFileOp("K", kChannel);
  env_.files.CloseFile(kChannel);
  if (!s.ok()) return Failure(names_.dataFileName, s);
  return CreationResult();
}

// One choice makes three files: tickets, daily transactions and summary. The operator is asked
// about the ticket file alone; the old daily and summary files are erased without a further
// question. The first failure stops the sequence, and files finished by then stay.
CreationResult StoreFiles::CreateTicketGroup() {
  CreationResult r = CreateIndexed(IndexCreateCommand(kTicketFile, names_.indexFileName, kChannel));
  if (r.kind != CreationResult::kCreated) return r;
  Finish();

  BuildFileNames(env_.table, kRowDaily, &names_);
  EraseIfPresent(names_.dataFileName);
  r = CreateDaily();
  if (r.kind != CreationResult::kCreated) return r;
  Finish();

  BuildFileNames(env_.table, kRowSummary, &names_);
  EraseIfPresent(names_.dataFileName);
  // The last file of the group is not finished here, because Initialize calls Finish while names_
  // still holds the summary row.
  return WriteValueFile(kChannel, names_.dataFileName, names_.recordLength, {});
}

CreationResult StoreFiles::CreateSalesPair() {
  CreationResult r = WriteValueFile(kChannel, names_.dataFileName, names_.recordLength,
                                    EmptyFileContent(kChoiceSalesMaster, 0));
  if (r.kind != CreationResult::kCreated) return r;
  // The first file is finished like every other one before the second.
  Finish();
  BuildFileNames(env_.table, kRowSecondSales, &names_);
  // The answer given for the first sales file covers this one, so it goes without a question.
  EraseIfPresent(names_.dataFileName);
  return WriteValueFile(kChannel, names_.dataFileName, names_.recordLength,
                        EmptyFileContent(kChoiceSalesMaster, 0));
}

CreationResult StoreFiles::CreatePriceList() {
  CreationResult r = WriteValueFile(kChannel, names_.dataFileName, names_.recordLength,
                                    EmptyFileContent(kChoicePriceList, 0));
  if (r.kind != CreationResult::kCreated) return r;
  const std::string quick = QuickLoadFileName(names_.dataFileName);
  r = WriteValueFile(kQuickLoadChannel, quick, kQuickLoadRecordLength, EmptyQuickLoadContent());
  if (r.kind != CreationResult::kCreated) return r;
  // Finish knows just the names in names_, and the quick-load file is not among them, so it is
  // shared here.
  ShareAndClear(quick);
  return r;
}

CreationResult StoreFiles::CreatePickupJournal() {
  Status s = env_.files.OpenRecordFile(kChannel, names_.dataFileName, names_.recordLength);
  if (!s.ok()) return Failure(names_.dataFileName, s);
  PickupJournalRecord journal(env_.files);
  s = journal.PickupDefineFields(kChannel);
  journal.pickupInt1 = 2;
  // The first failure is carried along in s: a failed field definition skips the write, and the
  // channel is closed either way before s is looked at.
  if (s.ok()) s = journal.PickupWrite(kChannel, 1);
  env_.files.CloseFile(kChannel);
  if (!s.ok()) return Failure(names_.dataFileName, s);
  return CreationResult();
}

CreationResult StoreFiles::CreateRetailControl() {
  // The old file is already erased when the total is asked for. The total must be known before
  // writing, because EmptyFileContent makes one block for each station.
  station_count_ = hooks_.StationCountForRetailControl();
  if (station_count_ < 1) {
    CreationResult r;
    r.kind = CreationResult::kFailed;
    r.message = "No workstation total: retail control file not written";
    return r;
  }
  return WriteTextFile(kChoiceRetailControl, names_.dataFileName);
}

// The order is check, ask, create, finish. A refusal changes no file, a skipped choice means the
// old data file was not cleared for replacing, and a failure comes from a creator after the erase
// step.
CreationResult StoreFiles::Initialize(int choice) {
  CreationResult result;
  const ChoicePlan* plan = PlanOf(choice);
  if (plan == nullptr) {
    result.kind = CreationResult::kRefused;
    result.message = "Choice " + std::to_string(choice) + " has no file";
    return result;
  }
  const int row = plan->row;
  const bool keyed = KeyedFileOfRow(row) != nullptr;
  const int min_length = plan->min_length;

  // Everything the choice will touch is checked before anything changes.
  names_ = FileNames();
  if (choice == kChoiceCompany) {
    if (!CheckName(kCompanyFileName, &result)) return result;
  } else {
    if (!CheckRow(row, keyed, min_length, &result)) return result;
    // The ticket choice also replaces the daily and summary files, so their rows are checked now;
    // a fault in one of them would otherwise come up after the tickets are gone.
    if (choice == kChoiceTicket &&
        (!CheckRow(kRowDaily, true, 1, &result) || !CheckRow(kRowSummary, false, 1, &result))) {
      return result;
    }
    if (choice == kChoiceSalesMaster && !CheckRow(kRowSecondSales, false, 1, &result)) {
      return result;
    }
    // CreateDaily may erase the closed copies, so their names have to pass the same checks.
    if (choice == kChoiceDaily || choice == kChoiceTicket) {
      FileNames plain;
      std::string t_data, t_index, t_map;
      BuildTempFileNames(env_.table, kRowDaily, &plain, &t_data, &t_index, &t_map);
      if (!CheckName(t_data, &result) || !CheckName(t_index, &result) ||
          !CheckName(t_map, &result)) {
        return result;
      }
    }
    if (choice == kChoicePriceList) {
      // names_ is not loaded until the checks are over, so the price list's name is built in a
      // local.
      FileNames n;
      BuildFileNames(env_.table, kRowPriceList, &n);
      if (!CheckName(QuickLoadFileName(n.dataFileName), &result)) return result;
    }
  }

  if (choice == kChoiceCompany) {
    names_.dataFileName = kCompanyFileName;
  } else {
    BuildFileNames(env_.table, row, &names_);
  }

  // Finish also runs for a skipped file, so the old one is closed and shared again.
  if (!AskErase(choice, names_.dataFileName)) {
    result.kind = CreationResult::kSkipped;
    Finish();
    return result;
  }

  const std::string key_length = names_.keyLengthText;
  // There is no default because PlanOf has already turned away unknown numbers. A choice added to
  // kChoicePlans needs a case here as well; without one its old file would be erased and the
  // untouched result would be reported as created.
  switch (choice) {
    case kChoiceCompany:
    case kChoiceOperators:
    case kChoiceArControl:
      result = WriteTextFile(choice, names_.dataFileName);
      break;
    case kChoiceRetailControl:
      result = CreateRetailControl();
      break;
    case kChoiceTaxTable:
    case kChoiceCreditLimitTable:
    case kChoiceTermsTable:
    case kChoiceMessageTable:
    case kChoiceDepartments:
      result = WriteValueFile(kChannel, names_.dataFileName, names_.recordLength,
                              EmptyFileContent(choice, 0));
      break;
    case kChoiceSummary:
      result = WriteValueFile(kChannel, names_.dataFileName, names_.recordLength, {});
      break;
    case kChoiceCustomer:
      result = CreateIndexed(
          IndexCreateCommand(kCustomerFile, names_.indexFileName, kChannel, key_length));
      break;
    case kChoiceArCurrentItems:
      result = CreateIndexed(
          IndexCreateCommand(kCurrentItemFile, names_.indexFileName, kChannel, key_length));
      break;
    case kChoiceArPostings:
      result = CreateIndexed(
          IndexCreateCommand(kPostingFile, names_.indexFileName, kChannel, key_length));
      break;
    case kChoicePriceList:
      result = CreatePriceList();
      break;
    case kChoiceSalesMaster:
      result = CreateSalesPair();
      break;
    case kChoiceTicket:
      result = CreateTicketGroup();
      break;
    case kChoiceDaily:
      result = CreateDaily();
      break;
    case kChoicePickupJournal:
      result = CreatePickupJournal();
      break;
  }
  Finish();
  return result;
}

// ---------------------------------------------------------------------------

Status StoreFiles::ReadStationHeader(std::string* total, std::string* value2, std::string* value3,
                                     bool* found) {
  // The results are emptied first, so an early return can not hand back what the caller's strings
  // held before.
  total->clear();
  value2->clear();
  value3->clear();
  *found = false;
  // Record 1 is read whenever the file holds it, for values 2 and 3.
  const int64_t size = FileSize(kStationFileName);
  // A file too short for one record is no error: the values stay empty and found stays false.
  if (size < kStationRecordLength) return Status::OK();
  Status s = env_.files.OpenRecordFile(kChannel, kStationFileName, kStationRecordLength);
  if (!s.ok()) return s;
  s = env_.files.GetValues(kChannel, 1, {total, value2, value3});
  env_.files.CloseFile(kChannel);
  // A failed read may have filled some of the values, so they are emptied again.
  if (!s.ok()) {
    total->clear();
    value2->clear();
    value3->clear();
    return s;
  }
  // The total counts only in a file of more than two records' bytes: the
  // 128 bytes of one workstation show it empty.
  if (size <= 2 * kStationRecordLength) total->clear();
  *found = true;
  return Status::OK();
}

// Record 1 is the header and station n has record n + 1, so a count of 3 writes records 1 to 4.
// The station records in that range are set back to the starting record, whatever they held. The
// loop ends at the first failure, and the file is closed and shared before that status is
// returned.
Status StoreFiles::WriteStationFile(const std::string& total, const std::string& value2,
                                    const std::string& value3, int count) {
  Status s = env_.files.OpenRecordFile(kChannel, kStationFileName, kStationRecordLength);
  if (!s.ok()) return s;
  s = env_.files.PutValues(kChannel, 1, {Value(total), Value(value2), Value(value3)});
  for (int r = 2; s.ok() && r <= count + 1; ++r) {
    s = env_.files.PutValues(kChannel, r, NewStationRecord());
  }
  env_.files.CloseFile(kChannel);
  ShareAndClear(kStationFileName);
  return s;
}

}  // namespace qz
