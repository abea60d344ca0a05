// Customer maintenance: the state every customer operation shares (the
// menu option, the search mode, the fields being asked, the customer that
// is selected, the position in the customer index) and the operations of
// the customer program: the menu, the lookup with its help bar and browse
// keys, display, add, change and delete, the field editor, the customer
// screen and the carrying of a changed code into tickets and A/R items.
//
// One CustomerMaint lives for the whole run of the program and is passed by
// reference; a test builds one over a fresh Program:
//   Program p(UiOptions::Headless("..."));
//   CustomerMaint m(p);
#ifndef QZ_CUSTOMER_MAINT_H_
#define QZ_CUSTOMER_MAINT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ar/names_keys.h"
#include "customer/customer_steps.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "frame/program.h"

namespace qz {

// Channels of customer maintenance.
constexpr int kCustomerChannel = 1;
constexpr int kTicketChannel = 2;
constexpr int kArItemChannel = 4;
constexpr int kCreditLimitChannel = 5;

// Menu options.
constexpr int kOptionDisplay = 1;
constexpr int kOptionAdd = 2;
constexpr int kOptionChange = 3;
constexpr int kOptionDelete = 4;
constexpr int kOptionBillingCenters = 5;

enum class SearchPurpose { kFind, kNew };

// What a drawing operation is asked for: the layout of the current customer
// type, or the account box alone over what the screen shows.
enum class CustomerLayout { kByType, kAccountPart };

struct CustomerMaint {
  explicit CustomerMaint(Program& program);
  CustomerMaint(const CustomerMaint&) = delete;
  CustomerMaint& operator=(const CustomerMaint&) = delete;

  Program& p;
  CustomerRecord customer;
  TicketRecord ticket;
  PostingRecord posting;
  CurrentItemRecord current_item;
  // The credit-limit table of the account customers shown, open on
  // kCreditLimitChannel from the first one until the option ends.
  CreditLimitTable credit_limits;

  int MenuOption = kOptionDisplay;
  int FirstField = 1;
  int LastField = 18;
  std::string CurrentKey;

  // The customer selected for change or delete, as it was at selection.
  int16_t SavedRecord = 0;
  std::string SavedKeyNo;
  std::string SavedKey;
  std::string OldNameKey;
  std::string OldCode;

  // The entry of the customer index the screen shows: valid once a
  // positioning command found an entry; a failed step leaves it unchanged.
  bool have_position = false;
  int16_t shown_record = 0;
  std::string shown_key;

  // The search mode lives in the run context so that it survives from one
  // menu option to the next.
  bool LookupByPhone() const { return p.run.searchMode == SearchMode::kByPhoneCode; }
  void SetLookupByPhone(bool by_phone) {
    p.run.searchMode = by_phone ? SearchMode::kByPhoneCode : SearchMode::kByName;
  }
  bool IsAccount() const;
};

// CustomerDefaults with the run date and this branch.
void DefaultCustomer(CustomerMaint& m);

// ---- The menu (never returns: ends through ChainTo) ----
[[noreturn]] void RunCustomerMenu(CustomerMaint& m);
// One menu option with its tidying (files closed, locks given back), for tests.
void RunCustomerOption(CustomerMaint& m, int option);
// The tidying at the end of an option: the customer file and its index
// closed, the station's locks released, the file cleared from its log.
void CloseCustomerOption(CustomerMaint& m);

// ---- Operations of the menu; each returns on Escape at its prompt ----
void DisplayCustomers(CustomerMaint& m);
void AddCustomers(CustomerMaint& m);
void ChangeCustomers(CustomerMaint& m);
void DeleteCustomers(CustomerMaint& m);

// ---- Lookup ----
void ShowHelpCode(CustomerMaint& m, int code);
void ShowKeyHelp(CustomerMaint& m, int state);
void AskLookup(CustomerMaint& m);
// Whether FieldResult is a valid entry of the kind (2: a phone code or name
// as LookupByPhone says, 3: not empty, 4: a number from 1 to 33); an invalid
// one shows help code 3 and gives false.
bool ValidateEntry(CustomerMaint& m, int kind);
// ValidateEntry kind 2 without the screen: the phone code (by phone) or the
// whole "LAST,FIRST" name typed for a new customer is valid.
bool ValidNewCustomerEntry(const std::string& typed, bool by_phone);
// Tab, PgDn or PgUp: true (handled; the pages move the position); any other
// key name is not handled (false).
bool BrowseKey(CustomerMaint& m, const std::string& key_name, const std::string& current_key);
// Purpose new: true when a customer holds the key (help code 4 shown).
// Purpose find: the position moves to the customer or the nearest one, and
// the answer is true.
bool SearchCustomer(CustomerMaint& m, const std::string& text, SearchPurpose purpose);
void RepositionOnToggle(CustomerMaint& m);
// First entry of the current key order; false (nothing on file) when the
// index holds no entry.
bool PositionFirst(CustomerMaint& m);
// Reads the customer at the shown position and draws the whole screen.
void ReadAndDrawCustomer(CustomerMaint& m);
// CurrentKey: the first ten characters of the shown entry's key.
void FetchCurrentKey(CustomerMaint& m);
// One step of a lookup loop, after the key help: asks for a phone number or
// name, browses or searches with it and draws the customer then shown.
// False after Escape; true otherwise, FieldResult holding the answer (empty
// when nothing was typed, and then nothing is searched or drawn).
bool LookupStep(CustomerMaint& m);
// An empty customer index: the screen says so (kNoCustomersMessage, waiting
// for Escape) and the operation goes back to the menu, where the user can add.
inline constexpr const char* kNoCustomersMessage = " * No Customers On File - Use Add Customer * ";
void ShowNoCustomersOnFile(CustomerMaint& m);
// Puts the position back on the selected customer (SavedKeyNo, SavedRecord,
// SavedKey) and the search mode on that key order.
void RestoreSelection(CustomerMaint& m);

// The lookup loop of change and delete: browse until Tab selects a customer
// and this station gets its record lock (false: Escape).  The selection is
// remembered in SavedRecord, SavedKeyNo, SavedKey, OldNameKey and OldCode.
// An entry naming a record beyond the end of the customer file is not
// selected: kMissingRecordMessage, waiting for Escape, and the lookup goes on.
inline constexpr const char* kMissingRecordMessage =
    " * Customer Record Not In File - Run File Recovery * ";
bool SelectCustomer(CustomerMaint& m, const char* locked_message);
// A yes/no question on the prompt line ("Save Changes ?", "Delete ?"),
// asked until the answer is Y (true) or N (false).
bool AskYesNo(CustomerMaint& m, const char* prompt, int col);

// ---- Field entry ----
void EditCustomerField(CustomerMaint& m, int number);
void ReopenCustomerFile(CustomerMaint& m);
// True when another customer than the selected one holds new_key under
// IdxKeyNo (help code 4 shown); the position goes back to OldCode.
bool NewKeyTaken(CustomerMaint& m, const std::string& new_key);
void SetLastField(CustomerMaint& m);

// ---- The customer screen ----
void DrawCustomerBoxes(CustomerMaint& m, CustomerLayout layout);
void DrawCustomerCaptions(CustomerMaint& m, CustomerLayout layout);
void ShowCustomerValues(CustomerMaint& m);
void ShowCustomerCode(CustomerMaint& m);

// ---- Propagation and reference checks ----
// What became of carrying a changed code into the records that refer to
// the customer: ok, or the first record that could not be rewritten (the
// caller then undoes the whole change, which these run inside of).  With
// option kOptionDelete nothing is carried: found tells whether a record
// still refers to the customer.
struct CarryOutcome {
  Status status;
  int16_t index_status = 0;  // a key replacement the index refused: its status
  bool found = false;        // kOptionDelete: a record refers to the customer
  bool ok() const { return status.ok(); }
};
CarryOutcome PropagateCodeChange(CustomerMaint& m, const std::string& old_code,
                                 const std::string& old_name_key, std::string& new_code,
                                 std::string& new_name_key, bool code_changed, bool name_changed,
                                 int option);
// Saves a change of the customer in m as one step: the record with its
// keys and, when a key changed, the carrying into its tickets, postings and
// items.  done is the step's end: ok when all of it is saved, else why none
// of it is (a refused save, the first record that could not be carried, a
// failed write).
struct ChangeStepOutcome {
  SaveChangeResult saved;
  CarryOutcome carried;
  Status done;
};
ChangeStepOutcome SaveChangeAsOneStep(CustomerMaint& m, const CustomerChange& change);
CarryOutcome UpdatePostingCodes(CustomerMaint& m, int option, const std::string& old_code);
CarryOutcome UpdateCurrentItemCodes(CustomerMaint& m, int option, const std::string& old_code);

}  // namespace qz

#endif  // QZ_CUSTOMER_MAINT_H_
