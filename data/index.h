// KT$IDX, the index layer: the only code that talks to the index kit.  It
// turns each request into one command string, sends it through the kit's
// command entry, reports the kit's errors to the program's reporter
// (data/report.h), and hands back the record number, the status and, on
// request, the found key's text.  It never stops the program: a stop it
// reports is the reporter's to carry out, and the command fails with its
// status should the reporter go on.
//
// All results are in the IdxState object, which the program owns (one for
// all files) and passes by reference:
//
//   IdxState idx(reporter, files, net);
//   idx.IdxOpen(1, names);                 // names from BuildFileNames
//   idx.IdxKeyNo = "1";
//   idx.IdxKeyOp("S", 1, "5551234   ");
//   if (idx.IdxStatus == 0) idx.IdxGetKeyText(1, 10);  // -> idx.IdxKeyText
//
// The slot of a file's index is always the channel of its data file.
#ifndef QZ_DATA_INDEX_H_
#define QZ_DATA_INDEX_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "data/index_kit.h"
#include "data/report.h"

namespace qz {

// The layer's own status, beside the kit's: a command that would hand out,
// or handed back, a record number above 32766 (which no data file can
// hold).  The command is not carried out (an insert) or its record is not
// handed on (IdxRecord 0).
constexpr int16_t kIdxRecordLimit = 146;

class FileLayer;
class NetState;
struct FileNames;

class IdxState {
 public:
  // reporter hears the kit's errors; files opens the data file in IdxOpen;
  // net takes UpdateFileSize before every key operation.
  IdxState(DataReporter& reporter, FileLayer& files, NetState& net);
  IdxState(const IdxState&) = delete;
  IdxState& operator=(const IdxState&) = delete;

  // Shared state of the layer.
  std::string IdxCommandText;  // the command last sent
  int16_t IdxStatus = 0;       // status of the last command; 0 = success
  int16_t IdxRecord = 0;       // record number of the last command
  std::string IdxKeyNo;        // key number for searches and steps ("" = "1")
  std::string IdxKeyText;      // key text fetched by IdxGetKeyText
  int16_t IdxKeyOffset = 0;    // key offset returned by the last command

  IndexKit kit;

  // "Y\2", then "O" of the index on the channel, then the data file opened on
  // the channel with its record length (even when the index did not open).
  // A data file whose recovery did not finish is reported and neither it
  // nor its index is opened (FileLayer::CheckRecoveryFinished).
  void IdxOpen(int channel, const FileNames& names);
  void IdxOpen(int channel, const std::string& index_file_name, const std::string& data_file_name,
               int record_length);

  // "I": slot, keys.  "D": IdxRecord, "Y", slot, keys.  Others (S, G):
  // letter, IdxKeyNo, slot, key.  UpdateFileSize runs first.  An insert that
  // would hand out a record number above 32766 is reported as a stop with
  // the overflow message and fails with kIdxRecordLimit before anything is
  // inserted; so does any command whose record is above 32766.
  void IdxKeyOp(std::string_view letter, int channel, std::string_view key);
  // letter, slot (K closes the slot).
  void IdxFileOp(std::string_view letter, int channel);
  // letter (A, E), IdxKeyNo, IdxRecord (0 becomes 1), slot, key.
  void IdxStepOp(std::string_view letter, int channel, std::string_view key);
  // letter, key number text, third field (F: the slot); the key number text
  // becomes IdxKeyNo.
  void IdxPositionOp(std::string_view letter, std::string_view key_no, std::string_view third);
  // "R", key number, record, slot, old key, new key; key_no becomes IdxKeyNo.
  void IdxReplaceKey(int16_t key_no, int16_t record, int channel, std::string_view old_key,
                     std::string_view new_key);
  // Walks every entry of key number key_no whose key begins with prefix, in
  // key order: a "G" search for the prefix, then "A" steps.  visit(record,
  // key) gets each entry's record number and whole key text (zero bytes
  // dropped) and returns false to stop the walk.  Errors are shown as for
  // every command; afterwards the shared state is what the last command left.
  // The index may change inside visit: the walk goes on from the entry it
  // visited last.
  void IdxForEachWithPrefix(
      int channel, int key_no, std::string_view prefix,
      const std::function<bool(int16_t record, const std::string& key)>& visit);
  // IdxKeyText = the non-zero bytes of `length` key bytes from `position`
  // (1-based) of the entry the last command returned.
  void IdxGetKeyText(int position, int length);
  // Sends IdxCommandText as it is.
  void IdxCommand();
  // Reports the message of IdxStatus (if any): statuses 23 and 24 as a
  // stop, the others as errors.  The kit's fault text (a refused damaged or
  // misnamed pair's file and fault) goes with it as the report's detail.  A
  // full disk under an index the layer opened is reported as an error, then
  // as an input/output error naming that index.  The layer never stops the
  // program itself: the reporter decides (data/report.h), and the command's
  // status stays the failure's.
  void IdxReportError();

  // The message IdxReportError reports for a status and command letter
  // ("" for success and nothing-found).
  static std::string ErrorMessage(int status, char letter);

 private:
  void Send(std::string command);
  void RunCommand();
  // Reports text as a stop (ReportKind::kFatal).
  void Stop(const std::string& text, const std::string& detail = "");

  DataReporter& reporter_;
  FileLayer& files_;
  NetState& net_;
  std::array<std::string, 21> index_names_;  // the index IdxOpen opened on each channel
  int channel_ = 0;                          // the channel of the last key or file operation
};

}  // namespace qz

#endif  // QZ_DATA_INDEX_H_
