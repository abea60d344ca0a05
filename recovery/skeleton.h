// The one recovery skeleton (checks, examine, keep aside, rebuild or
// repair, finish; see recovery/recovery.h) and the steps the files' rules
// use inside it: the reject file, the keyed rebuild.  Each file's rules are
// a FilePlan (and, for a keyed file, KeyedRules) made in keyed_files.cc,
// ticket_master.cc and in_place.cc.  The reject file's layout is at the
// top of engine.cc, which writes it.
#ifndef QZ_RECOVERY_SKELETON_H_
#define QZ_RECOVERY_SKELETON_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_names.h"
#include "data/keyed_files.h"
#include "platform/status.h"
#include "recovery/recovery.h"

namespace qz {

class BulkIndexLoad;
class KeepAside;

// A data file as read once by the recovery.
struct FileImage {
  std::string bytes;
  int length = 0;         // record length
  int n = 0;              // records the recovery works on (at most the limit)
  int beyond = 0;         // whole records past the limit
  std::vector<char> bad;  // bad[r]: record r is in the bad list (1..n)
  int bad_count = 0;
  // Record r's bytes as they stand in the file (short for a torn last
  // record, empty past the end).
  std::string_view Record(int r) const;
  // Record r's bytes, a torn one filled up with zeros to the record length.
  std::string Padded(int r) const;
};

// One recovery run: the outcome it builds and the steps the rules share.
class RecoveryRun {
 public:
  RecoveryRun(RecoveryStore& store, RecoveryObserver& observer);

  RecoveryStore& store;
  RecoveryObserver& observer;
  RecoveryOutcome outcome;

  void Say(RecoveryMessage::Kind kind, const std::string& text);
  // The file is there, or "File NAME Not Found - Nothing Changed" is said.
  bool FileThere(const std::string& data_file_name);
  // The exclusive-use check: sole use of the file, or the message that another
  // station is using it.
  bool ExclusiveUse(const std::string& data_file_name);
  void Shareable(const std::vector<std::string>& names);
  // Reads the file: n from its size rounded to whole records, at most
  // `limit` (0: none).
  bool Load(const std::string& data_file_name, int record_length, int limit, FileImage* image);
  // The bad list by the byte rule; a torn last record is always bad.
  void Examine(FileImage& image, const std::function<bool(std::string_view)>& damaged,
               bool examine);
  // Adds the reject entry of record r of `image` to reject file `which`.
  void Reject(size_t which, const FileImage& image, int r);
  std::vector<std::string> rejects;  // the entries, one text per reject file
  KeepAside* kept = nullptr;         // the old state, from step 3 on
};

// What the skeleton needs of a file.
struct FilePlan {
  std::string primary;  // the data file (names the keep-aside set)
  int record_length = 0;
  int limit = 0;                          // records a keyed file can number (0: none)
  std::vector<std::string> hold;          // files taken for sole use (those that exist)
  std::vector<std::string> keep;          // files kept aside (primary first)
  std::vector<std::string> reject_files;  // [0]: the primary's
  std::vector<std::string> shareable;     // made shareable at the end
  bool examine = true;
  std::function<bool(std::string_view)> damaged;
  // The customers and current items are not recovered while a billing
  // cycle roll is unfinished: it is finished from record numbers a rebuild
  // would move.
  bool after_roll = false;
  // Optional, after the examination and while the old state is kept aside
  // (on another thread): what the rules can work out from the record bytes
  // alone, ahead of step 4.  It neither reports nor touches a file.
  std::function<void(const FileImage&)> prepare;
  // Step 4, over the examined image: "" or why it failed.
  std::function<std::string(RecoveryRun&, FileImage&)> change;
};

void RunSkeleton(RecoveryRun& run, FilePlan& plan);

// A record of a keyed file, as its rule sees it.
enum class RecordVerdict {
  kKeep,     // carried, with its keys
  kDeleted,  // marked deleted: dropped, not in the reject file
  kInvalid,  // fails the file's rule: dropped, in the reject file
};

// The keyed rebuild's rules of one file.
struct KeyedRules {
  FileNames names;
  int channel = 1;
  const KeyedFileInfo* keyed = nullptr;
  // Opens the data file on the channel (with its fields).
  std::function<Status()> open;
  // Whole-file mode: the rebuild puts each record's bytes in the channel's
  // record buffer before `read`, and `read`, `write` and `filler` leave the
  // record to write there; the file is written once, whole.  Otherwise
  // `read` reads record r through the file layer and `write`/`filler`
  // write under the number given.
  bool whole_file = false;
  // Records ahead of the loop (the daily transactions' record 1); the loop
  // starts at first_record.  A record written there unread whose bytes
  // differ from what it held goes to the reject file, and is no dropped
  // record.
  std::function<Status(BulkIndexLoad&)> before;
  int first_record = 1;
  // Optional: see FilePlan::prepare.
  std::function<void(const FileImage&)> prepare;
  // Optional, whole-file mode, after prepare: whether record r will be
  // kept.  From the first record that will not be, every later one moves:
  // that part of the file is kept aside while the index is built.
  std::function<bool(int r)> kept_hint;
  std::function<RecordVerdict(int r, std::string* keys)> read;
  std::function<Status(int record)> write;
  std::function<Status(int record)> filler;
};

// The keyed FilePlan of `rules` (sole use of the data file; the data, index
// and map files and the index journal kept aside).
FilePlan KeyedPlan(KeyedRules& rules, bool examine, std::function<bool(std::string_view)> damaged,
                   bool after_roll);

// The files' plans (keyed_files.cc, ticket_master.cc, in_place.cc).
void RecoverCustomers(RecoveryRun& run, const RecoveryRequest& request);
void RecoverTickets(RecoveryRun& run, const RecoveryRequest& request);
void RecoverDaily(RecoveryRun& run, const RecoveryRequest& request);
void RecoverPostings(RecoveryRun& run, const RecoveryRequest& request);
void RecoverCurrentItems(RecoveryRun& run, const RecoveryRequest& request);
void RecoverPriceList(RecoveryRun& run, const RecoveryRequest& request);
void RecoverSummary(RecoveryRun& run, const RecoveryRequest& request);

// Calls judge(r) for every record 1..n of the image not in the bad list,
// spread over a few threads for a large file; judge must only read the
// image and write what belongs to r.
void JudgeRecords(const FileImage& image, const std::function<void(int r)>& judge);

// A byte below 32 or above 126 among bytes from..to (1-based, inclusive).
bool Unprintable(std::string_view record, int from, int to);
// Whether the examination runs (*examine): the request's choice, or the
// observer's answer to "skip the examination?".  False when the answer was
// kCancel (outcome.cancelled is set).
bool ExaminationWanted(RecoveryRun& run, const RecoveryRequest& request, bool* examine);

}  // namespace qz

#endif  // QZ_RECOVERY_SKELETON_H_
