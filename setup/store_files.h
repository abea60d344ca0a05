// The files of a store as file initialization creates them, and the one
// place that knows what an empty file of each kind holds.
//
// FILESET (setup/fileset.h) and mkstore (setup/store_maker.h) both create
// files only through StoreFiles::Initialize, so a file made by either holds
// the same bytes.  Each initialization choice (1, 3 to 19) names one file of
// the file table (or the company file) and creates it empty:
//
//   choice  file                  row  kind        initial content
//   1       company "QzB1.Mas"    -    text        one line of 21 empty texts
//   3       operators             11   text        40 lines (empty, n): n = 1, 2, 3, then 0
//   4       retail control        12   text        per station 25 lines -1, 25 lines empty
//   5       A/R control           19   text        5 lines -1, 20 lines empty
//   6       tax table             14   values      20 records (empty, 0, 0) x 3, empty
//   7       credit-limit table    15   values      20 records empty, 0, empty, empty
//   8       terms table           16   values      10 records empty, empty, 0, 0, empty, empty, 0
//   9       message table         17   values      30 records of four empty texts
//   10      customer master       1    indexed     index of 2 keys, no record
//   11      departments           13   values      20 records of 20 values, "1" in value 4
//   12      price list            3    values      100 records "D", k, "*", 10 x (empty, 0), 10 x 0
//           + quick-load "QzP0.Trn"    values      100 records of 48 bytes "D", empty, 0, 0
//   13      sales master          18   values      200 records of twelve 0
//           + second sales file   20   values      the same
//   14      ticket master         2    indexed     index "17\3\A", no record; then 15 and 16
//   15      daily transactions    4    indexed     index of 1 key; record 1 the defaults
//                                                   record with the key of eight tildes
//   16      summary transactions  5    values      empty file, no index
//   17      pick-up journal       6    fixed       record 1: integer 2, the rest blank or 0
//   18      A/R current items     8    indexed     index of 1 key, no record
//   19      A/R postings          9    indexed     index of 1 key, no record
//
// Record 1 of a new pick-up journal holds the integer 2 first, every text
// blank and every other number 0 (its layout is its record module's,
// data/records/pickup_journal.h).  The value-list and text files use the
// encodings of data/record_file.h.
//
// The numbers written as 0 are integers (value-list readers take them into
// decimals as well).  A created file is complete before Initialize returns:
// the index created, the data file opened and closed, each of its files
// (data, index, map) marked shareable ("SNNN") and cleared from the
// station's file log.  The station file "Qz2.Mas" (64-byte value records:
// record 1 = total, value 2, value 3; record s + 1 = "9" and five empty
// texts for station s) is written by WriteStationFile.
//
// Before anything is erased the whole choice is checked: a file-table row
// that describes no file (record length not above 0), a keyed file without
// a usable key length, a record too short for its layout, a name that
// platform/paths refuses, or a file whose recovery did not finish makes
// Initialize refuse the choice and change nothing.
#ifndef QZ_SETUP_STORE_FILES_H_
#define QZ_SETUP_STORE_FILES_H_

#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/pickup_journal.h"

namespace qz {

class NetState;
class IdxState;

// The initialization choices (the numbers of the FILESET menu).
constexpr int kChoiceCompany = 1;
constexpr int kChoiceOperators = 3;
constexpr int kChoiceRetailControl = 4;
constexpr int kChoiceArControl = 5;
constexpr int kChoiceTaxTable = 6;
constexpr int kChoiceCreditLimitTable = 7;
constexpr int kChoiceTermsTable = 8;
constexpr int kChoiceMessageTable = 9;
constexpr int kChoiceCustomer = 10;
constexpr int kChoiceDepartments = 11;
constexpr int kChoicePriceList = 12;
constexpr int kChoiceSalesMaster = 13;
constexpr int kChoiceTicket = 14;
constexpr int kChoiceDaily = 15;
constexpr int kChoiceSummary = 16;
constexpr int kChoicePickupJournal = 17;
constexpr int kChoiceArCurrentItems = 18;
constexpr int kChoiceArPostings = 19;

// Every choice that creates a file, in menu order.
const std::vector<int>& FileChoices();

inline constexpr const char kCompanyFileName[] = "QzB1.Mas";
inline constexpr const char kStationFileName[] = "Qz2.Mas";
constexpr int kStationRecordLength = 64;
constexpr int kDailyKeyLength = 8;

// The initial content of a text or value-list file: its lines, or its
// records 1, 2, ... in order.  Choices whose file starts without content
// (the indexed files, the summary transactions) give an empty list.  The
// daily transactions start with the defaults record of their record module
// (DailyDefaults, key of eight tildes); the pick-up journal's record 1 is
// written through its record module (data/records/pickup_journal.h).
std::vector<std::vector<Value>> EmptyFileContent(int choice, int station_count);
// Records 1..100 of a new price-list quick-load file.
std::vector<std::vector<Value>> EmptyQuickLoadContent();
// Record s + 1 of the station file for a new station s.
std::vector<Value> NewStationRecord();

// The part of the user in a creation.  FILESET asks on the screen; mkstore
// answers on its own.
class CreationHooks {
 public:
  virtual ~CreationHooks() = default;
  // `dos_name` exists and is not empty.  True: it is erased and the choice
  // goes on; false: the choice stops and leaves the file as it is.
  virtual bool ConfirmErase(int choice, const std::string& dos_name) = 0;
  // The retail control file is about to be written: the number of
  // workstations to write it for (FILESET runs its station dialog here).
  // 0 stops the choice (nothing written).
  virtual int StationCountForRetailControl() = 0;
};

struct CreationResult {
  enum Kind {
    kCreated,  // every file of the choice made
    kSkipped,  // the user kept the existing file
    kRefused,  // the choice could not be made; nothing was changed
    kFailed,   // a file could not be made (index or file layer error)
  };
  Kind kind = kCreated;
  std::string message;  // what went wrong, for kRefused and kFailed
  // The index layer has already shown the failure on the message bar.
  bool shown = false;
};

// What a creation works with: the program's files, network and index layer,
// and its file table.
struct SetupEnv {
  FileLayer& files;
  NetState& net;
  IdxState& idx;
  const FileTable& table;
};

class StoreFiles {
 public:
  StoreFiles(const SetupEnv& env, CreationHooks& hooks) : env_(env), hooks_(hooks) {}

  // Runs choice 1 or 3 to 19, ending with the finish step.  Any other
  // number is refused.
  CreationResult Initialize(int choice);

  // The names of the file-table row built last (dataFileName ...).
  const FileNames& names() const { return names_; }

  // Record 1 of the station file when the file holds it: *found false (and
  // three empty texts) when it does not.  The total is given only when the
  // file is longer than two records (128 bytes): a file of one workstation
  // shows its total empty, so that setting it again asks for the retail
  // control file; values 2 and 3 are read whenever record 1 is there, so
  // that a new total never writes them back empty.
  Status ReadStationHeader(std::string* total, std::string* value2, std::string* value3,
                           bool* found);
  // Writes record 1 = (total, value2, value3) and records 2 to count + 1 as
  // new station records, closes the file, marks it shareable and clears it.
  // Records beyond count + 1 stay as they are.
  Status WriteStationFile(const std::string& total, const std::string& value2,
                          const std::string& value3, int count);

 private:
  // Checks the names and sizes of one row before anything is changed.
  bool CheckRow(int row, bool keyed, int min_record_length, CreationResult* result);
  bool CheckName(const std::string& dos_name, CreationResult* result);
  // The erase question: true to go on (file absent, empty, or erased).
  bool AskErase(int choice, const std::string& dos_name);
  // Erases the file when it exists, without asking.
  void EraseIfPresent(const std::string& dos_name);
  // The finish step: close everything, mark data, index and map shareable
  // and clear them from the log.
  void Finish();
  void ShareAndClear(const std::string& dos_name);

  CreationResult WriteTextFile(int choice, const std::string& dos_name);
  CreationResult WriteValueFile(int channel, const std::string& dos_name, int record_length,
                                const std::vector<std::vector<Value>>& records);
  CreationResult CreateIndexed(const std::string& create_command);
  CreationResult CreateDaily();
  CreationResult CreateTicketGroup();
  CreationResult CreateSalesPair();
  CreationResult CreatePriceList();
  CreationResult CreatePickupJournal();
  CreationResult CreateRetailControl();
  CreationResult Failure(const std::string& what, const Status& s);
  CreationResult IndexFailure(const std::string& what);

  SetupEnv env_;
  CreationHooks& hooks_;
  FileNames names_;
  int station_count_ = 0;
};

}  // namespace qz

#endif  // QZ_SETUP_STORE_FILES_H_
