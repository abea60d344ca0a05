// FILEFIX, the file recovery program: the recovery menu of seven files, the
// start prompt, and the recoveries themselves.  A keyed file is examined
// for damaged records (phase 1), its index is created anew, and the keys of
// every good record are entered again while the good records are packed to
// the front of the file (phase 2); the rest of the file becomes deleted
// filler records.  The price list and the summary transactions are repaired
// in place.  The ticket master also has the lost-ticket listing.
//
//   Program p(...);  StartRunOrStop(p, ProgramId::kFileFix);
//   RunFilefix(p);             // ends by handing over to MAINMENU
//
// Soundness beyond the screens:
//   - Sole use: a recovery makes its data file non-shareable first; while
//     another station has it open the recovery refuses, and while the
//     recovery runs any other station's open of it is refused.
//   - Restartable: before a recovery changes anything its files are kept
//     aside (recovery/keep_aside.h).  A recovery that is cut off is undone
//     by the next start of the program or of that recovery, and then runs as
//     if for the first time; a finished one leaves nothing behind.
//   - Nothing dropped silently: every record a recovery drops as damaged or
//     invalid, or whose key the index refuses (records already marked
//     deleted are not kept), is appended to the reject file beside the data
//     file (its name with the extension "REJ"), and the end of the recovery
//     says how many and where.  Reject file entries, one per record:
//       5 characters  the old record number, right-justified
//       1 character   a blank
//       L bytes       the record as it was, byte for byte (L = record length)
//       2 characters  CR LF
//   - A chosen file that does not exist is said so, and nothing changes.
//   - While a billing-cycle roll is unfinished at any station (its roll
//     journal, ar/roll_journal.h), the customers and the current items are
//     not recovered: the roll is finished from record numbers a rebuild
//     would move.  The station is named, and nothing changes.
//   - Fast: the new index is built in memory under one held lock
//     (recovery/bulk_index.h); it is byte for byte the index the inserts
//     sent one by one give.
#ifndef QZ_RECOVERY_FILEFIX_H_
#define QZ_RECOVERY_FILEFIX_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_names.h"
#include "data/keyed_files.h"
#include "frame/program.h"

namespace qz {

class BulkIndexLoad;
class KeepAside;

// The options of the recovery menu.
enum RecoveryOption {
  kRecoverCustomers = 1,
  kRecoverTickets = 2,
  kRecoverPriceList = 3,
  kRecoverDaily = 4,
  kRecoverPostings = 5,
  kRecoverCurrentItems = 6,
  kRecoverSummary = 7,
};

// What the last recovery did.
struct RecoveryOutcome {
  bool finished = false;  // the recovery ran to its end and changed the file
  bool in_use = false;    // refused by the exclusive-use check
  bool missing = false;   // refused: the chosen file does not exist
  int records = 0;        // record count n of the (last) file worked on
  int bad = 0;            // records the examination found damaged
  int dropped = 0;        // records not carried into the new index
  int rejected = 0;       // records written to the reject file
  std::string reject_file;
  std::string message;  // the last message shown on the message bar
  int lost = 0;         // the lost-ticket listing: drop-in tickets lost
  int good = 0;         // and found
};

// A record of the file being rebuilt, as the file's rule sees it.
enum class RecordVerdict {
  kKeep,     // carried, with its keys
  kDeleted,  // marked deleted: dropped, not kept
  kInvalid,  // fails the file's rule: dropped and kept in the reject file
};

// What a keyed rebuild needs of its file.
struct RebuildFile {
  FileNames names;                       // data, index and map file (temporary names put in)
  int channel = 1;                       // of the data file, and slot of its index
  const KeyedFileInfo* keyed = nullptr;  // the file's keys (data/keyed_files.h)
  bool examine = true;                   // run the record examination
  // Whether a record's bytes are damaged (the examination's rule).
  std::function<bool(std::string_view record)> damaged;
  // Opens the data file on the channel.
  std::function<Status()> open;
  // Before the loop: records written ahead of it (the daily transactions'
  // record 1); the loop starts at first_record.
  std::function<Status(BulkIndexLoad&)> before;
  int first_record = 1;
  // Reads record r and applies the rule; *keys are the keys to insert.
  std::function<RecordVerdict(int r, std::string* keys)> read;
  // Writes the working values under a record number.
  std::function<Status(int record)> write;
  // Writes a filler record under a record number.
  std::function<Status(int record)> write_filler;
  // Refused while a billing-cycle roll is unfinished at any station: the
  // roll is finished from its extract's record numbers, which a rebuild of
  // the customers or their current items would move.
  bool after_roll = false;
  // Whole-file mode: the rebuild moves the record bytes itself.  Before
  // `read` the record's bytes are in the channel's record buffer; `write`
  // and `write_filler` only leave the record to write there; the file is
  // written once, whole, at the end.
  bool whole_file = false;
};

class FileFix {
 public:
  explicit FileFix(Program& p);

  // Undoes every recovery that was cut off (its keep-aside set found),
  // unless another station has its file open.  Run at start.
  void RestoreInterrupted();
  // The recovery menu; returns at Escape.
  void MenuLoop();
  // The recovery of a menu option, as after "Press <Tab> To Begin
  // Recovery".
  void RunRecovery(int option);

  // The recoveries.
  void RecoverCustomers();
  void TicketMenu();
  void RecoverTickets();
  void ListLostTickets();
  void RecoverPriceList();
  void RecoverDaily();
  void RecoverPostings();
  void RecoverCurrentItems();
  void RecoverSummary();

  const RecoveryOutcome& outcome() const { return outcome_; }

  // The exclusive-use check: makes the file non-shareable, or shows that
  // another station is using it and answers false.
  bool ExclusiveUse(const std::string& data_file_name);

  // The reject file of a data file.
  static std::string RejectFileName(const std::string& data_file_name);

 private:
  // Common steps.
  void Title(const std::string& centre);
  void WorkingNotice();
  void PhaseTwoHeading();
  void Progress(int r, int n);
  void Say(const std::string& message);  // message bar, then Escape
  bool FileThere(const std::string& data_file_name);
  // False (said) while a billing-cycle roll is unfinished.
  bool NoRollUnfinished();
  void Shareable(const std::vector<std::string>& names);
  // Restores a pending keep-aside set of `primary`; false (said) on failure.
  bool RestorePending(const std::string& primary);
  // Record count n and the file's bytes.
  bool LoadFile(const std::string& data_file_name, int record_length, std::string* image, int* n);
  // The bad list of the examination (phase 1) over the file's bytes.
  std::vector<int> Examine(const std::string& image, int n, int record_length,
                           const std::function<bool(std::string_view)>& damaged);
  static std::string RecordBytes(const std::string& image, int r, int record_length);
  // Adds the reject entry of record r.
  void Reject(std::string* rejects, const std::string& image, int r, int record_length);
  // Appends the reject entries; false (said) on failure.
  bool WriteRejects(const std::string& reject_file, const std::string& rejects);
  void ShowDropped();
  // The keyed rebuild, from the exclusive-use check to the finishing step.
  void RunKeyed(RebuildFile& file);
  void RecoverItems(RebuildFile& file, int row);
  // Undoes a recovery that could not finish and says why.
  void Abandon(KeepAside& kept, const std::vector<std::string>& files, const std::string& why);

  Program& p_;
  RecoveryOutcome outcome_;
  // What the progress line last drawn showed (-1: none on the screen).
  int64_t progress_key_ = -1;
  int progress_n_ = 0;
};

// Runs a menu of the recovery program's form: heading cells[0] and the
// items, boxed at column `left` with a blank row between items, "<Esc>" on
// the message bar and the prompt; ui.MenuRow is the choice, 0 after Escape.
void RunRecoveryMenu(Ui& ui, const std::vector<std::string>& cells, int left,
                     std::string_view prompt);

// The whole program after start-up: undo cut-off recoveries, the menu,
// then the hand-over to MAINMENU.  Never returns.
[[noreturn]] void RunFilefix(Program& p);

}  // namespace qz

#endif  // QZ_RECOVERY_FILEFIX_H_
