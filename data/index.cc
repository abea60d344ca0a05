// KT$IDX, the index layer: command strings for the kit, its errors to the
// program's reporter, the record-number limit of the data files.
#include "data/index.h"

#include <cctype>

#include "data/file_names.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/rewrite_journal.h"
#include "platform/text.h"

namespace qz {
namespace {

// Builds the kit's command strings, with backslashes between their parts, and keeps each command's
// results for the next call. Most operations go through Send to RunCommand, which runs the text,
// reports an error and refuses a record number above the limit. IdxRecord, IdxKeyNo and
// IdxKeyOffset are shared state, so the order of calls matters: a delete acts on the record the
// last command left, and IdxGetKeyText must run before another command moves the offset. Most
// errors are only reported, so callers have to look at IdxStatus.
constexpr const char* kOverflowMessage = " * Index Overflow - Record 32766 Exceeded * ";

// A number without a text of its own, such as 17, gives an empty string; ErrorMessage still shows
// the number.
const char* StatusText(int status) {
  switch (status) {
    case 4:
      return "Wrong Key For Integer File";
    case 5:
      return "Generic Integer";
    case 6:
      return "Key Not Found On Delete";
    case 7:
      return "Wrong # Primary Keys";
    case 8:
      return "Bad Command String";
    case 9:
      return "Key Space Full";
    case 10:
      return "Key Too Large";
    case 11:
      return "Access of UnOpened File";
    case 22:
      return "File Not Created on Open";
    case 23:
      return "Out Of Directory Space";
    case 24:
      return "Diskette Full";
    case 25:
      return "Write Error";
    case 26:
      return "File Not Present When Closed";
    case 27:
      return "Read Error - End of File";
    default:
      return "";
  }
}

}  // namespace

IdxState::IdxState(DataReporter& reporter, FileLayer& files, NetState& net)
    : reporter_(reporter), files_(files), net_(net) {}

void IdxState::Stop(const std::string& text, const std::string& detail) {
  reporter_.Report({ReportKind::kFatal, IdxStatus, text, detail});
}

std::string IdxState::ErrorMessage(int status, char letter) {
  if (status == kIdxRecordLimit) return kOverflowMessage;
  if (status < 1 || (status >= 12 && status <= 16)) return "";
  std::string head = std::string(" * Command:") + letter + "    " + " " + std::to_string(status);
  if (status > 27) return head + ":Index Code Bad* ";
  return head + ":Index " + StatusText(status) + " * ";
}

void IdxState::IdxReportError() {
  char letter = IdxCommandText.empty() ? ' ' : IdxCommandText[0];
  std::string message = ErrorMessage(IdxStatus, letter);
  if (message.empty()) return;
  // The kit names the file and the fault of a pair it refused.
  const std::string& detail = kit.LastFault();
  if (IdxStatus == kIdxDiskFull && channel_ >= 1 && channel_ <= 20 &&
      !index_names_[channel_].empty()) {
    reporter_.Report({ReportKind::kError, IdxStatus, message, detail});
    reporter_.Report(IoErrorReport(
        Status::Failure(Status::kIoError, index_names_[channel_], "write", "disk full")));
    return;
  }
  if (IdxStatus == kIdxNoDirSpace || IdxStatus == kIdxDiskFull) {
    Stop(message, detail);
    return;
  }
  reporter_.Report({ReportKind::kError, IdxStatus, message, detail});
}

void IdxState::IdxCommand() {
  channel_ = 0;  // a command text of the caller's: its file is not known here
  RunCommand();
}

void IdxState::RunCommand() {
  IdxRecord = 0;
  IdxStatus = 0;
  IdxKeyOffset = 0;
  int16_t status = 0, record = 0, offset = 0;
  kit.Command(IdxCommandText, status, record, offset);
  IdxStatus = status;
  IdxKeyOffset = offset;
  IdxReportError();
  int value = static_cast<uint16_t>(record);
  if (value > kKeyedFileRecordLimit) {
    // No caller is handed a record number the data files cannot hold.
    IdxStatus = kIdxRecordLimit;
    Stop(kOverflowMessage);
    return;
  }
  IdxRecord = static_cast<int16_t>(value);
}

void IdxState::Send(std::string command) {
  IdxCommandText = std::move(command);
  RunCommand();
}

void IdxState::IdxOpen(int channel, const FileNames& names) {
  IdxOpen(channel, names.indexFileName, names.dataFileName, names.recordLength);
}

void IdxState::IdxOpen(int channel, const std::string& index_file_name,
                       const std::string& data_file_name, int record_length) {
  // A half-rebuilt file is refused before its index is touched.
  Status st = files_.CheckRecoveryFinished(data_file_name);
  if (!st.ok()) {
    reporter_.Report({ReportKind::kError, 0, " * " + st.message() + " * "});
    return;
  }
  Send("Y\\2");
  channel_ = channel;
  Send("O\\" + index_file_name + "\\" + std::to_string(channel));
  // The name is kept for IdxReportError. A failed open clears it, so no earlier file on this
  // channel is blamed for a later error.
  if (channel >= 1 && channel <= 20)
    index_names_[channel] = IdxStatus == kIdxOk ? index_file_name : "";
  // The data file is opened even when the index did not open.
  st = files_.OpenRecordFile(channel, data_file_name, record_length);
  if (!st.ok()) reporter_.Report({ReportKind::kError, 0, " * " + st.message() + " * "});
  // A rewrite a stopped station left half done (data/rewrite_journal.h) is
  // taken back before the file is used, so that no later write of the
  // record is undone by a late play-back.
  if (st.ok() && IdxStatus == kIdxOk && FileExists(RewriteJournalName(data_file_name))) {
    // The lock lasts to the end of this block and so covers the whole roll-back. Without the lock
    // nothing is rolled back and no error is reported.
    RewriteLock lock(net_, channel);
    Status back = lock.held() ? RollBackRewrite(files_, channel, kit) : Status::OK();
    if (!back.ok()) reporter_.Report({ReportKind::kError, 0, " * " + back.message() + " * "});
  }
}

void IdxState::IdxKeyOp(std::string_view letter, int channel, std::string_view key) {
  channel_ = channel;
  net_.UpdateFileSize(channel);
  std::string op = UpperText(letter);
  std::string slot = std::to_string(channel);
  if (op == "I") {
    // The data files hold at most 32766 records: an insert that would hand
    // out a higher number stops the program before anything is inserted,
    // so no entry of such a record ever reaches the index.
    int16_t status = 0, record = 0, offset = 0;
    kit.Command("Q\\" + slot, status, record, offset);
    if (status == kIdxOk && static_cast<uint16_t>(record) > kKeyedFileRecordLimit) {
      IdxCommandText = "I\\" + slot + "\\" + std::string(key);
      IdxRecord = 0;
      IdxKeyOffset = 0;
      IdxStatus = kIdxRecordLimit;
      Stop(kOverflowMessage);
      return;
    }
    Send("I\\" + slot + "\\" + std::string(key));
  } else if (op == "D") {
    Send("D\\" + std::to_string(static_cast<uint16_t>(IdxRecord)) + "\\Y\\" + slot + "\\" +
         std::string(key));
  } else {
    std::string keyno = IdxKeyNo.empty() ? "1" : IdxKeyNo;
    Send(op + "\\" + keyno + "\\" + slot + "\\" + std::string(key));
  }
}

void IdxState::IdxFileOp(std::string_view letter, int channel) {
  channel_ = channel;
  Send(UpperText(letter) + "\\" + std::to_string(channel));
}

void IdxState::IdxStepOp(std::string_view letter, int channel, std::string_view key) {
  channel_ = channel;
  // RunCommand leaves 0 when a command gives no record, and the step then starts from record 1.
  if (IdxRecord == 0) IdxRecord = 1;
  std::string keyno = IdxKeyNo.empty() ? "1" : IdxKeyNo;
  Send(UpperText(letter) + "\\" + keyno + "\\" + std::to_string(static_cast<uint16_t>(IdxRecord)) +
       "\\" + std::to_string(channel) + "\\" + std::string(key));
}

void IdxState::IdxPositionOp(std::string_view letter, std::string_view key_no,
                             std::string_view third) {
  // The third part is the caller's own text, so no channel is known for an error message.
  channel_ = 0;
  IdxKeyNo = std::string(key_no);
  Send(UpperText(letter) + "\\" + std::string(key_no) + "\\" + std::string(third));
}

void IdxState::IdxReplaceKey(int16_t key_no, int16_t record, int channel, std::string_view old_key,
                             std::string_view new_key) {
  channel_ = channel;
  // The number stays in IdxKeyNo after the call, and later searches and steps use it until it is
  // changed.
  IdxKeyNo = std::to_string(key_no);
  Send("R\\" + std::to_string(key_no) + "\\" + std::to_string(static_cast<uint16_t>(record)) +
       "\\" + std::to_string(channel) + "\\" + std::string(old_key) + "\\" + std::string(new_key));
}

// Ends at the first key that does not begin with the prefix, at a status other than OK, or when
// visit returns false. Stopping at the first mismatch relies on keys with the same prefix lying
// together.
void IdxState::IdxForEachWithPrefix(
    int channel, int key_no, std::string_view prefix,
    const std::function<bool(int16_t record, const std::string& key)>& visit) {
  const std::string keyno = std::to_string(key_no);
  IdxKeyNo = keyno;
  IdxKeyOp("G", channel, prefix);
  const int length = kit.KeyLength(channel);
  while (IdxStatus == kIdxOk) {
    IdxGetKeyText(1, length);
    // Key and record are copied because visit may run index commands on this same object, which
    // overwrite both.
    const std::string key = IdxKeyText;
    if (std::string_view(key).substr(0, prefix.size()) != prefix) return;
    const int16_t record = IdxRecord;
    if (!visit(record, key)) return;
    // Put back after visit, so the step goes on from the entry just visited whatever visit did
    // with the shared state.
    IdxKeyNo = keyno;
    IdxRecord = record;
    IdxStepOp("A", channel, key);
  }
}

void IdxState::IdxGetKeyText(int position, int length) {
  int offset = static_cast<uint16_t>(IdxKeyOffset);
  int16_t segment = 0;
  kit.Storage(segment);
  const uint8_t* work = kit.WorkingStorage(segment);
  // Cleared before the null test, so a missing work area gives an empty text and not the previous
  // key.
  IdxKeyText.clear();
  if (work == nullptr) return;
  for (int i = 0; i < length; ++i) {
    // position counts from 1: offset 100, position 1 and length 3 read bytes 100 to 102.
    long at = static_cast<long>(offset) + position - 1 + i;
    if (at < 0 || at >= kIdxWorkSize) continue;  // outside the storage: nothing
    // Zero bytes are left out, so the text can be shorter than length.
    if (work[at] != 0) IdxKeyText.push_back(static_cast<char>(work[at]));
  }
}

}  // namespace qz
