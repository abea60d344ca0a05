// The seven file recoveries and the lost-ticket listing as engines over the
// store: each takes a request value, reports its progress, its messages and
// its one question to an observer it is given, and returns an outcome
// value.  Nothing here draws or exits; the recovery menu
// (recovery/filefix.h) and the batch command (recovery/batch.h) are the
// two front ends, each with its own observer.
//
//   RecoveryStore store = RecoveryStore::Of(program);
//   RecoveryRequest request{.file = RecoveryFile::kCustomers,
//                           .examination = Examination::kOn};
//   RecoveryOutcome out = RunRecovery(store, request, observer);
//   // out.kept, out.dropped, out.reject_file, out.messages ...
//
// Every recovery runs the same skeleton with its file's rules plugged in
// (recovery/skeleton.h):
//   1. checks: the file is there; sole use of it (the exclusive-use check;
//      another station's use ends the recovery unchanged, `in_use`); for
//      the customers and current items no billing-cycle roll unfinished;
//      a recovery of the file that was cut off is undone first;
//   2. examine: the file is read once; records with damaged bytes (the
//      file's byte rule), a torn last record, and every record past the
//      32,766 that a keyed file can number, are the bad list;
//   3. keep aside: the old state of every file the recovery changes is kept
//      (recovery/keep_aside.h) before the first change;
//   4. rebuild (keyed files: a new index, the good records packed to the
//      front under the numbers it gives, deleted fillers after them) or
//      repair (the files without an index, in place);
//   5. finish: the dropped records' bytes appended to the reject file, the
//      kept-aside state let go, the files shareable again, and the end
//      message " * N Records Kept, M Dropped * ".
// A failure in 4 or 5 puts the old state back and says so; a kill at any
// instant is undone by the next start of the program.
#ifndef QZ_RECOVERY_RECOVERY_H_
#define QZ_RECOVERY_RECOVERY_H_

#include <string>
#include <vector>

#include "data/file_names.h"

namespace qz {

class FileLayer;
class NetState;
class IdxState;
struct Program;

// The files of the recovery menu, numbered as its options.
enum class RecoveryFile {
  kCustomers = 1,
  kTickets = 2,
  kPriceList = 3,
  kDaily = 4,
  kPostings = 5,
  kCurrentItems = 6,
  kSummary = 7,
};

// The name of a file for the batch command and its lines: "customers",
// "tickets", "prices", "daily", "postings", "items", "summary".
const char* RecoveryFileName(RecoveryFile file);
// A name or option number as the batch command takes it; false when it is
// neither.
bool ParseRecoveryFile(const std::string& text, RecoveryFile* file);

// Whether the records are examined for damaged bytes (phase 1).
enum class Examination {
  kAsk,  // the observer is asked (customers and tickets; the others always examine)
  kOn,
  kOff,
};

struct RecoveryRequest {
  RecoveryFile file = RecoveryFile::kCustomers;
  Examination examination = Examination::kAsk;
  // The daily transactions: the closed ones (under the file's temporary
  // names) instead of the open ones, and the key that chose them (named by
  // the message of a missing file).
  bool closed = false;
  std::string chosen_by = "1";
  // Ask the observer to begin before anything is looked at (kBegin).
  bool confirm = false;
};

// The questions a recovery asks, and the answers.
enum class RecoveryQuestion {
  kBegin,            // begin the recovery?
  kSkipExamination,  // skip the record examination? (customers, tickets)
};
enum class RecoveryAnswer {
  kYes,
  kNo,
  kCancel,  // no answer came (the key script ran out): nothing is touched
};

// A message the observer shows (and the screen waits on with Escape).
struct RecoveryMessage {
  enum Kind {
    kRefusal,  // the recovery does not run: nothing changed (no bell)
    kFault,    // something went wrong or was refused; said with the bell
    kNote,     // the index layer's word on one record; the recovery goes on
    kEnd,      // how the recovery ended (the counts)
  };
  Kind kind = kFault;
  std::string text;  // as the message bar shows it, blanks included
};

// What a recovery is doing, for the progress shown.
enum class RecoveryPhase {
  kExamination,  // phase 1, over the file's records
  kRebuild,      // phase 2 of a keyed file or the price list
  kQuickLoad,    // the price list's quick-load file, in phase 2
};

class RecoveryObserver {
 public:
  virtual ~RecoveryObserver() = default;
  // The recovery of `file` starts (before any question).
  virtual void Started(RecoveryFile file) { (void)file; }
  // The answer to a question; the screen asks the user.  No to kBegin, or
  // kCancel to either, ends the recovery before it touches anything.
  virtual RecoveryAnswer Ask(RecoveryQuestion question) = 0;
  virtual void Phase(RecoveryPhase phase) { (void)phase; }
  // Record r of n of the current phase is done.
  virtual void Progress(int r, int n) {
    (void)r;
    (void)n;
  }
  virtual void Message(const RecoveryMessage& message) = 0;
  // The lost-ticket listing: its screen header is drawn again, "Printing..."
  // is shown, one line for a ticket.
  virtual void ListingHeader() {}
  virtual void ListingPrinting() {}
  virtual void ListingLine(const std::string& line) { (void)line; }
};

// What a recovery did.
struct RecoveryOutcome {
  bool finished = false;                  // ran to its end and changed the files
  bool in_use = false;                    // refused: another station uses the file
  bool missing = false;                   // refused: the chosen file does not exist
  bool nothing_there = false;             // the file has nothing to recover (said so)
  bool cancelled = false;                 // a question was answered so: nothing touched
  bool io_error = false;                  // the system refused a file operation (disk full)
  int records = 0;                        // records of the (first) file worked on
  int bad = 0;                            // records the examination found damaged
  int kept = 0;                           // records kept (indexed, or left in place)
  int dropped = 0;                        // records not kept: damaged, invalid, deleted, overflowed
  int overflowed = 0;                     // records past the 32,766 a keyed file can number
  int rejected = 0;                       // reject-file entries written
  std::string reject_file;                // where they went
  std::string message;                    // the last message shown
  std::vector<RecoveryMessage> messages;  // every message, in order
  // The lost-ticket listing.
  bool listed = false;
  int lost = 0;
  int good = 0;
  std::vector<std::string> listing_lines;  // the screen's lines, one per ticket
  std::string printed_to;                  // the printer file or command
};

// The parts of a program a recovery works with: no screen among them.
struct RecoveryStore {
  FileLayer& files;
  NetState& net;
  IdxState& idx;
  const FileTable& table;
  int station = 1;
  static RecoveryStore Of(Program& p);
};

// Runs the recovery of request.file.
RecoveryOutcome RunRecovery(RecoveryStore& store, const RecoveryRequest& request,
                            RecoveryObserver& observer);
// The lost-ticket listing to the station's printer (recovery/printer.h).
RecoveryOutcome ListLostTickets(RecoveryStore& store, RecoveryObserver& observer);
// Undoes every recovery that was cut off (its old state kept aside),
// unless another station has its file open (its next recovery does it);
// a failure is said through the observer.
void RestoreInterrupted(RecoveryStore& store, RecoveryObserver& observer);
// The reject file of a data file: its name with the extension "REJ".
std::string RejectFileName(const std::string& data_file_name);
// The end message: " * N Records Kept, M Dropped * ", with " - Kept In X"
// before the last " * " when entries went to the reject file X.
std::string EndMessage(const RecoveryOutcome& outcome);

}  // namespace qz

#endif  // QZ_RECOVERY_RECOVERY_H_
