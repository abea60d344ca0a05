// Name and code operations: name and phone-code checks and the credit limit
// of a credit-limit code.  The key forms are in data/records/keys.cc.
#include "ar/names_keys.h"

#include <cmath>
#include <cstring>

#include "data/file_names.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/ar_tables.h"
#include "data/records/record_text.h"

namespace qz {

const char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ'/&- .123456789";

namespace {

// The part rules: mode 1 a last name, any other mode a first name.
int16_t CheckNamePart(int16_t mode, const std::string& text) {
  std::size_t allowed = std::strlen(kNameCharacters);
  if (mode == 1) {
    std::string copy = text;
    std::string cleaned;
    CleanKeyText(copy, cleaned);
    if (TextValue(cleaned) > 0) return kNameInvalid;
    if (TrimmedText(cleaned).empty()) return kNameInvalid;
    if (cleaned[0] == ' ') return kNameInvalid;
    allowed = kLastNameCharacterCount;
  }
  const std::string_view set(kNameCharacters, allowed);
  for (char c : UpperText(text)) {
    if (set.find(c) == std::string_view::npos) return kNameInvalid;
  }
  return kNameValid;
}

}  // namespace

void CheckName(int16_t mode, const std::string& name, int16_t& status) {
  const std::string work = name;
  status = kNameValid;
  if (mode > 0) {
    status = CheckNamePart(mode, work);
    return;
  }
  if (TrimmedText(work).empty()) {
    status = kNameInvalid;
    return;
  }
  std::string last;
  std::string first;
  SplitName(work, last, first);
  status = CheckNamePart(1, last);
  if (status == kNameValid) status = CheckNamePart(2, first);
}

void CheckPhoneCode(int16_t mode, std::string& code, int16_t& status) {
  status = kNameValid;
  code = TrimmedText(code);
  if (mode == 1) return;
  if (code.empty()) {
    status = kNameInvalid;
    return;
  }
  const double value = LeadValue(code, 7);
  if (value < 1000000 || value > 9999999) status = kNameInvalid;
  // The code becomes an index key, which can hold neither the delimiter of
  // index commands nor control characters.
  for (char c : code) {
    if (c == '\\' || static_cast<unsigned char>(c) < 32) status = kNameInvalid;
  }
}

Status CreditLimitOf(FileLayer& files, NetState& net, const FileTable& table, int channel,
                     const std::string& code, Decimal& limit) {
  CreditLimitTable once(files, net, table, channel);
  Status s = once.LimitOf(code, limit);
  once.Close();
  return s;
}

Status CreditLimitTable::LimitOf(const std::string& code, Decimal& limit) {
  limit = Decimal();
  const double value = std::round(TextValue(TrimmedText(code)));
  if (value == 0) {
    limit = Decimal::FromInt(999999);
    return Status::OK();
  }
  if (value < 1 || value > FileLayer::kMaxRecord) {
    return Status::Invalid("credit limit code " + TrimmedText(code) + " is no table record");
  }
  const int n = static_cast<int>(value);
  // Still ours? Someone may have closed the channel and opened another
  // file on it since.
  if (open_ && !(files_.IsOpen(channel_) && files_.DosName(channel_) == data_name_)) open_ = false;
  if (!open_) {
    FileNames names;
    BuildFileNames(table_, kRowCreditLimitTable, &names);
    Status s = files_.OpenRecordFile(channel_, names.dataFileName, names.recordLength);
    if (!s.ok()) return s;
    open_ = true;
    data_name_ = names.dataFileName;
  }
  CreditLimitRecord record(files_);
  Status s = record.CreditLimitRead(channel_, n);
  if (s.ok()) limit = record.creditLimit;
  if (s.IsNotFound()) s = Status::OK();  // a record beyond the table: no limit set
  return s;
}

void CreditLimitTable::Close() {
  if (!open_) return;
  open_ = false;
  if (files_.IsOpen(channel_) && files_.DosName(channel_) == data_name_) files_.CloseFile(channel_);
  net_.ClearFile(data_name_);
}

}  // namespace qz
