// KT$NET on byte locks: file-name normalisation, lock names, the station's
// logical record log and its locking, shareable files, the station number
// and the server clock.
#include "data/locking.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "data/journal.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "platform/text.h"

namespace qz {
namespace {

void PutTwoDigits(std::string& out, size_t pos, int value) {
  out[pos] = static_cast<char>('0' + (value / 10) % 10);
  out[pos + 1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void NormalizeFileName(std::string& name, const ComplaintSink& complain) {
  name = TrimmedText(name);
  if (name.size() < 2 && complain) complain("Bad Length FCB Passed In >" + name);
  name = UpperText(name);
  if (name.find(':') == std::string::npos) {
    name = std::string(1, static_cast<char>(std::toupper(GetCurrentDrive()))) + ":" + name;
  }
  if (name.find('.') == std::string::npos) name += ".   ";
  size_t p = name.find('.');
  name = PaddedText(name.substr(0, p), 10) + "." + PaddedText(name.substr(p + 1), 3);
  if (name[2] == ' ' && complain) complain("Illegal FCB Passed In >" + name);
}

std::array<uint8_t, 38> BuildFileControlBlock(const std::string& normalized) {
  std::array<uint8_t, 38> fcb{};
  std::string n = PaddedText(normalized, 14);
  fcb[0] = static_cast<uint8_t>(static_cast<unsigned char>(n[0]) - 64);
  for (int i = 0; i < 11; ++i) {
    char c = i < 8 ? n[2 + i] : n[11 + (i - 8)];
    fcb[1 + i] = static_cast<uint8_t>(c == '_' ? ' ' : c);
  }
  return fcb;
}

std::string RecordLockName(const std::string& dos_name, uint16_t record) {
  std::string n = dos_name;
  NormalizeFileName(n, nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned lo = record & 0xFFu, hi = record >> 8;
  std::string name;
  name += n[0];
  name += n.substr(2, 8);
  name += n.substr(11, 3);
  name += kHex[lo >> 4];
  name += kHex[lo & 0xF];
  name += kHex[hi >> 4];
  name += kHex[hi & 0xF];
  return name;
}

bool StationIsAuto(const char* text) { return text != nullptr && strcasecmp(text, "auto") == 0; }

Status ParseStationNumber(const char* text, int* station) {
  *station = 0;
  if (text == nullptr || *text == '\0' || StationIsAuto(text)) return Status::OK();
  std::string s(text);
  bool digits = s.size() <= 2 && std::all_of(s.begin(), s.end(), [](char c) {
                  return std::isdigit(static_cast<unsigned char>(c));
                });
  int n = digits ? std::atoi(s.c_str()) : 0;
  if (!digits || n < 1) {
    return Status::Invalid("QZ_STATION must be a station number from 1 to 99 or auto, not \"" + s +
                           "\"");
  }
  *station = n;
  return Status::OK();
}

NetState::NetState(int station, OfdLockTable& table) : station_(station), table_(&table) {}

NetState::FromEnvironmentResult NetState::FromEnvironment() {
  int station = 0;
  Status parsed = ParseStationNumber(std::getenv("QZ_STATION"), &station);
  if (!parsed.ok()) return {NetState(station), parsed};
  FromEnvironmentResult r{NetState(station), Status::OK()};
  // The drive map is the network's too: a mistyped entry would put a drive
  // on the current directory, where the program would read and create the
  // wrong files.
  const char* drives = std::getenv("QZ_DRIVES");
  if (drives != nullptr) r.status = CheckDriveMap(drives);
  r.net.wants_handed_out_ = StationIsAuto(std::getenv("QZ_STATION"));
  return r;
}

void NetState::Fail(Status failure) {
  last_error_ = failure.message();
  last_failure_ = failure;
  if (reporter_ == nullptr) return;
  if (failure.IsIoError()) {
    reporter_->Report(IoErrorReport(failure));
  } else if (failure.code() == Status::kInvalid) {
    reporter_->Report({ReportKind::kFatal, 0, failure.message()});
  }
}

NetState::~NetState() {
  for (Entry& e : log_) {
    Unlock(e);
    table_->Unpin(e.id);
  }
}

void NetState::NormalizeFileName(std::string& name) const {
  if (reporter_ == nullptr) {
    qz::NormalizeFileName(name, nullptr);
    return;
  }
  qz::NormalizeFileName(name, [this](const std::string& text) {
    reporter_->Report({ReportKind::kComplaint, 0, text});
  });
}

void NetState::GetStationNumber(std::string& result) const {
  if (result.size() < 2) result.resize(2, ' ');
  PutTwoDigits(result, 0, HasNetwork() ? station_ : 0);
}

void NetState::GetServerDateTime(std::string& result) const {
  if (result.size() < 13) result.resize(13, ' ');
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string date;
  if (SystemDate(&date).ok()) {  // QZ_DATE, when set, gives the date
    tm.tm_mon = std::stoi(date.substr(0, 2)) - 1;
    tm.tm_mday = std::stoi(date.substr(3, 2));
    tm.tm_year = std::stoi(date.substr(6, 4)) - 1900;
    tm.tm_isdst = -1;
    std::tm copy = tm;
    if (std::mktime(&copy) != -1) tm.tm_wday = copy.tm_wday;  // that date's day of the week
  }
  PutTwoDigits(result, 0, (tm.tm_year + 1900) % 100);
  PutTwoDigits(result, 2, tm.tm_mon + 1);
  PutTwoDigits(result, 4, tm.tm_mday);
  PutTwoDigits(result, 6, tm.tm_hour);
  PutTwoDigits(result, 8, tm.tm_min);
  PutTwoDigits(result, 10, std::min(tm.tm_sec, 59));
  result[12] = static_cast<char>('0' + tm.tm_wday);
}

int NetState::SetFileAttributes(const std::string& flags, const std::string& file_name) {
  std::string normalized = file_name;
  NormalizeFileName(normalized);
  const bool lenient = !HasNetwork();
  const bool shareable = !flags.empty() && flags[0] != 'N';
  // Only the shareable bit means anything between stations here; the
  // read-only, hidden and system bits are accepted and not kept.
  HostPath host = ResolveDosName(TrimmedText(file_name));
  if (!host.ok) {
    last_error_ = host.error;
    last_failure_ = Status::Invalid(last_error_);
    return lenient ? 0 : 1;
  }
  if (shareable) {
    table_->MakeShareable(host.path);
    return 0;
  }
  const Status made = table_->MakeExclusive(host.path);
  if (made.ok()) return 0;
  const bool busy = made.code() == Status::kBusy;
  last_error_ =
      TrimmedText(file_name) + (busy ? " is in use by another station" : ": " + made.reason());
  last_failure_ =
      busy ? Status::Busy(last_error_)
           : Status::Failure(Status::kIoError, TrimmedText(file_name), "lock", made.reason());
  // Another program really has the file open: that is refused even without
  // a network.  Anything else succeeds there, as a lone station always does.
  return (busy || !lenient) ? 1 : 0;
}

int NetState::UpdateFileSize(int /*channel*/) {
  // Every write reaches the shared file at once, so its size is always
  // current for every station: nothing to flush.
  return 0;
}

int NetState::ClearFile(const std::string& file_name) {
  std::string normalized = file_name;
  NormalizeFileName(normalized);
  // No file log is kept: a station's hold on a file ends when it closes it.
  return 0;
}

Status NetState::ChannelIdentity(int channel, ChannelFile* file, FileIdentity* id) {
  if (!lookup_) {
    // Without the program's channels no record could ever be locked and
    // every write would go unguarded: a wiring fault, reported as a stop.
    Fail(Status::Invalid("network locking has no file layer to find channel " +
                         std::to_string(channel)));
    return last_failure_;
  }
  if (!lookup_(channel, file)) {
    last_error_ = "channel " + std::to_string(channel) + " is not open";
    last_failure_ = Status::NotFound(last_error_);
    return last_failure_;
  }
  // The channel's own file, as its descriptor has it open, when the table
  // already has it pinned (the record-file layer's presence hold does):
  // no path lookup per lock.
  if (file->has_identity && table_->PinPinned(file->identity)) {
    *id = file->identity;
    return Status::OK();
  }
  // The channel's file is open, so failing to open it for locking is an
  // input/output error: going on would write without the lock.
  if (Status pinned = table_->Pin(file->host_path, id); !pinned.ok()) {
    Fail(pinned);
    return last_failure_;
  }
  return Status::OK();
}

std::optional<int> NetState::OnChannel(int channel, ChannelFile* file, FileIdentity* id) {
  // Without a network every call succeeds, so that a lone station always
  // works, but the locks are still real: two programs started on one store
  // without station numbers keep out of each other's records all the same.
  const bool lenient = !HasNetwork();
  if (lenient && !lookup_) return 0;
  Status found = ChannelIdentity(channel, file, id);
  if (found.ok()) return std::nullopt;
  // Only a channel that is not open passes on a lone station: a lock that
  // cannot be taken never lets a write go ahead unguarded.
  return lenient && found.IsNotFound() ? 0 : 1;
}

int NetState::LogRecord(int channel, int record) {
  if (record < 0 || record > 0xFFFF) {
    last_error_ = "record number " + std::to_string(record) + " out of range";
    last_failure_ = Status::Invalid(last_error_);
    return HasNetwork() ? 1 : 0;
  }
  ChannelFile file;
  FileIdentity id;
  if (std::optional<int> answer = OnChannel(channel, &file, &id)) return *answer;
  const uint16_t rec = static_cast<uint16_t>(record);
  for (const Entry& e : log_) {
    if (e.id == id && e.record == rec) {  // already logged (maybe under another spelling)
      table_->Unpin(id);
      return 0;
    }
  }
  log_.push_back(Entry{id, rec, RecordLockName(file.dos_name, rec), file.host_path, false});
  return 0;
}

void NetState::Unlock(Entry& e) {
  if (!e.locked) return;
  table_->Unlock(e.id, RecordLockOffset(e.record));
  e.locked = false;
}

int NetState::LockRecordSet(int wait_flag) {
  if (wait_flag != 0 && wait_flag != 1) {
    last_error_ = "lock wait flag must be 0 or 1";
    last_failure_ = Status::Invalid(last_error_);
    return HasNetwork() ? 1 : 0;
  }
  // One global order for every station: file identity, then record.
  std::vector<Entry*> order;
  for (Entry& e : log_) {
    if (!e.locked) order.push_back(&e);
  }
  std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
    return a->id != b->id ? a->id < b->id : a->record < b->record;
  });
  const LockWait wait = wait_flag == 1 ? LockWait::kWait : LockWait::kNoWait;
  for (size_t i = 0; i < order.size(); ++i) {
    Entry& e = *order[i];
    Status r = table_->Lock(e.id, RecordLockOffset(e.record), LockKind::kExclusive, wait);
    if (r.ok()) {
      e.locked = true;
      continue;
    }
    // A lock request that fails for any reason but another station's lock
    // is an input/output error: the caller would write unguarded.
    if (r.kind() != Status::kBusy) {
      Fail(Status::Failure(Status::kIoError, e.host_path, "lock", r.reason()));
    } else {
      last_error_ = e.name + " is locked by another station";
      last_failure_ = Status::Busy(last_error_);
    }
    for (size_t j = 0; j < i; ++j) Unlock(*order[j]);  // all or none
    return 1;
  }
  // A name given back by a station that died in a step: its journal is
  // played back before the caller reads under the lock.
  if (!order.empty()) {
    Status settled = SettleGoneStepsAfterLock(wait == LockWait::kWait);
    if (!settled.ok()) {
      Fail(settled);
      for (Entry* e : order) Unlock(*e);
      return 1;
    }
  }
  return 0;
}

int NetState::ClearRecord(int channel, int record) {
  ChannelFile file;
  FileIdentity id;
  if (std::optional<int> answer = OnChannel(channel, &file, &id)) return *answer;
  table_->Unpin(id);  // the lookup's own pin
  for (auto it = log_.begin(); it != log_.end(); ++it) {
    if (it->id == id && record >= 0 && it->record == record) {
      Unlock(*it);
      table_->Unpin(it->id);
      log_.erase(it);
      return 0;
    }
  }
  last_error_ = "record " + std::to_string(record) + " is not in this station's log";
  last_failure_ = Status::NotFound(last_error_);
  return HasNetwork() ? 1 : 0;
}

int NetState::ClearRecords(int channel, std::span<const int> records) {
  ChannelFile file;
  FileIdentity id;
  if (std::optional<int> answer = OnChannel(channel, &file, &id)) return *answer;
  std::vector<off_t> offsets;
  size_t found = 0;
  for (Entry& e : log_) {
    if (!(e.id == id) ||
        std::find(records.begin(), records.end(), static_cast<int>(e.record)) == records.end())
      continue;
    if (e.locked) offsets.push_back(RecordLockOffset(e.record));
    e.locked = false;
    e.record_cleared = true;
    ++found;
  }
  table_->UnlockEach(id, offsets);
  for (Entry& e : log_)
    if (e.record_cleared) table_->Unpin(e.id);
  std::erase_if(log_, [](const Entry& e) { return e.record_cleared; });
  table_->Unpin(id);  // the lookup's own pin
  if (found == records.size()) return 0;
  last_error_ = "a record of the set is not in this station's log";
  last_failure_ = Status::NotFound(last_error_);
  return HasNetwork() ? 1 : 0;
}

void NetState::ClearRecordSet() {
  for (Entry& e : log_) {
    Unlock(e);
    table_->Unpin(e.id);
  }
  log_.clear();
}

std::vector<NetState::LoggedName> NetState::Log() const {
  std::vector<LoggedName> out;
  for (const Entry& e : log_) out.push_back({e.name, e.locked});
  return out;
}

Status NoteFileOpened(const std::string& host_path, FileIdentity* id, OfdLockTable& table) {
  return table.NoteOpen(host_path, id);
}

void NoteFileClosed(const FileIdentity& id, OfdLockTable& table) { table.NoteClose(id); }

}  // namespace qz
