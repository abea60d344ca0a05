// KT$NET: the station's network services -- record locks by name, the file
// log, shareable files, the station number and the server clock -- kept on
// byte locks of the shared files themselves (platform/ofd_lock.h).
//
// Record lock names.  A name is (file, record number); its text is the 16
// characters "dFILENAMEextRNRN": the drive letter, the 8-character name and
// 3-character extension of the file open on the channel, then the record
// number as four upper-case hex digits, low byte first (record 1 -> "0100",
// 300 -> "2C01", 0 -> "0000", the whole-file name).  The lock itself is one
// exclusive byte at RecordLockOffset(n) of that very file, found by the
// file's identity, so every spelling of a file names the same lock.
//
// The station's logical record log lives in NetState: LogRecord adds a name,
// LockRecordSet locks every logged name, ClearRecord / ClearRecordSet unlock
// and forget.  LockRecordSet(0) locks all or nothing at once (status 1 when
// any name is held by another station; what this call took is given back);
// LockRecordSet(1) waits, taking the names in one fixed order (file
// identity, then record) so that two stations never deadlock on their sets.
//
// Shareable files.  While a station has a record file open it holds the
// file's presence byte shared (the record-file layer calls NoteFileOpened /
// NoteFileClosed).  SetFileAttributes "NNNN" turns the hold exclusive without
// waiting -- status 1 while another station has the file open -- and "SNNN"
// gives it back.  Opening a file that another station made non-shareable
// fails with kFileInUse ("in use by another station").
//
// Without a network (QZ_STATION unset) the station is 1 and every NetState
// call succeeds for it, so a single station always works; the locks are
// taken all the same.  A lone station never conflicts with itself, while two
// programs started on one store without station numbers still keep out of
// each other's records: LockRecordSet answers 1 (or waits) for a name the
// other holds, and "NNNN" answers 1 while the other has the file open.
// Other refusals (a closed channel, a bad argument) answer 0 there.
//
// Statuses: each operation returns its status, 0 for success or 1 for
// failure (9 while it is under way, never seen by a caller).
// A lock request that fails for another reason than a lock of another
// station (the file cannot be opened for locking, the system refuses the
// request) answers 1 even without a network -- a write must never go ahead
// unguarded -- and is told to the program's reporter (SetReporter) as an
// input/output error naming the file (ReportKind::kIoError); a station
// wired without its channels is told as a stop (ReportKind::kFatal).
// LastFailure tells such a failure from a lock another station holds.
//
// Typical use:
//   NetState net = NetState::FromEnvironment().net;
//   net.UseFileLayer(files);               // channels of data/record_file.h
//   int status = net.LogRecord(1, record);
//   if (status == 0) status = net.LockRecordSet(0);   // 1: " * Record Locked * "
//   ...
//   net.ClearRecordSet();
#ifndef QZ_DATA_LOCKING_H_
#define QZ_DATA_LOCKING_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/index_lock.h"
#include "data/record_file.h"
#include "data/report.h"
#include "platform/ofd_lock.h"

namespace qz {

// What the locking layer needs of the file open on a channel.
struct ChannelFile {
  std::string dos_name;   // the name it was opened under ("F:QZC1.DAT")
  std::string host_path;  // where it is on this machine
  // The identity of the file the channel's descriptor has open, when the
  // channel knows it: its lock descriptor is then found without looking the
  // path up again on every lock and unlock.
  bool has_identity = false;
  FileIdentity identity{};
};
// Fills *file for an open channel; false when the channel is not open.
using ChannelLookup = std::function<bool(int channel, ChannelFile* file)>;

// Hears one of NormalizeFileName's complaints.
using ComplaintSink = std::function<void(const std::string& text)>;

// Turns a DOS file name into the 14-character form "D:NNNNNNNN.EEE" (upper
// case, space padded, the current drive put in front when there is none).
// A name shorter than 2 characters after trimming, or with an empty name
// part, is complained about ("Bad Length FCB Passed In >" + name, "Illegal
// FCB Passed In >" + result) and processing goes on.
void NormalizeFileName(std::string& name, const ComplaintSink& complain);

// The 38-byte file control block of a normalised name: drive number (A = 1),
// 8 name bytes, 3 extension bytes (an underscore sent as a space), 26 zeros.
std::array<uint8_t, 38> BuildFileControlBlock(const std::string& normalized);

// The 16-character lock name of (file, record) from the file's DOS name.
std::string RecordLockName(const std::string& dos_name, uint16_t record);

// The station number from QZ_STATION: 0 when it is unset or empty (no
// network), 1..99 when set to such a number.  Anything else is bad input:
// Status::Invalid with the reason; the station is then taken as having no
// network.  "auto" (any case) is good input with station 0: start-up then
// takes a number from the station register (data/station_register.h).
Status ParseStationNumber(const char* text, int* station);
bool StationIsAuto(const char* text);

class NetState {
 public:
  // station 0: no network.  The lock table defaults to the process's own.
  explicit NetState(int station, OfdLockTable& table = OfdLockTable::ForProcess());
  // From QZ_STATION (and the drive map QZ_DRIVES).  On bad input the
  // status says why and there is no network: a program must not run on a
  // station number it cannot use (it would take another station's record
  // of the station file, or none at all), so its start-up stops on it
  // (frame/startup.h: NetStateFromEnvironmentOrStop).
  struct FromEnvironmentResult;
  static FromEnvironmentResult FromEnvironment();
  // Gives back every record lock this station still holds.
  ~NetState();
  NetState(NetState&&) = default;
  NetState& operator=(NetState&&) = default;
  NetState(const NetState&) = delete;
  NetState& operator=(const NetState&) = delete;

  bool HasNetwork() const { return station_ > 0; }
  int Station() const { return station_; }
  // QZ_STATION=auto: no number yet; start-up sets the one it was handed.
  bool WantsStationHandedOut() const { return wants_handed_out_; }
  void SetHandedOutStation(int station) {
    station_ = station;
    wants_handed_out_ = false;
  }
  OfdLockTable& Table() { return *table_; }

  // How channels are found.  With a network, LogRecord / ClearRecord answer
  // 1 and report a stop when none was given (nothing could be locked).
  void SetChannelLookup(ChannelLookup lookup) { lookup_ = std::move(lookup); }
  // The usual lookup: the program's open files (files must outlive this).
  void UseFileLayer(const FileLayer& files) {
    lookup_ = [&files](int channel, ChannelFile* file) {
      return files.LookupChannel(channel, file);
    };
  }
  // Where NormalizeFileName's complaints go, as reports of kind kComplaint,
  // and the lock failures above (nowhere by default).  The reporter must
  // outlive this object.
  void SetReporter(DataReporter* reporter) { reporter_ = reporter; }

  // The station's network operations.
  void NormalizeFileName(std::string& name) const;
  // Two decimal digits of the connection number in result[0..1] ("00"
  // without a network); result is lengthened to 2 when shorter.
  void GetStationNumber(std::string& result) const;
  // yymmddhhmmss + day of week (0 = Sunday) in result[0..12]; the system
  // clock, with QZ_DATE (mm-dd-yyyy) overriding the date.
  void GetServerDateTime(std::string& result) const;
  // flags[0] != 'N': shareable ("SNNN"); "NNNN" makes the file non-shareable
  // (status 1 while another station has it open, or when it does not exist).
  // The other attribute bits are accepted and not kept.
  int SetFileAttributes(const std::string& flags, const std::string& file_name);
  // Both always succeed and cost nothing: every write is visible to every
  // station at once, and no file log is kept (a hold ends with the close).
  int UpdateFileSize(int channel);
  int ClearFile(const std::string& file_name);
  // Status 1 when the channel is not open or the record is outside 0..65535.
  // Logging a name twice (under any spelling of the file) keeps one entry.
  int LogRecord(int channel, int record);
  // wait_flag 0: all or none, at once; 1: waits, in the fixed order.  Names
  // already held stay held.  Status 1 also for a flag other than 0 or 1.
  int LockRecordSet(int wait_flag);
  // Status 1 when the name is not in the log.
  int ClearRecord(int channel, int record);
  // ClearRecord of each record of the channel's file, the locks given back
  // with one request where no other lock of the program lies between them
  // (the roll's group of customers).  Status 1 when any was not in the log.
  int ClearRecords(int channel, std::span<const int> records);
  void ClearRecordSet();

  // The text of the last failure (for messages and tests).
  const std::string& LastError() const { return last_error_; }
  // The last failure: kBusy for a lock or file another station holds,
  // kIoError when the system refused the lock request (already reported),
  // kNotFound for a channel that is not open or a name not in the log,
  // kInvalid for a bad argument or a station without its channels.
  const Status& LastFailure() const { return last_failure_; }

  // Inspection for tests: the logged names, and whether each is locked.
  struct LoggedName {
    std::string name;  // RecordLockName
    bool locked = false;
  };
  std::vector<LoggedName> Log() const;

 private:
  struct Entry {
    FileIdentity id;
    uint16_t record = 0;
    std::string name;
    std::string host_path;
    bool locked = false;
    bool record_cleared = false;  // ClearRecords: to go from the log
  };
  // Finds the identity of the channel's file: NotFound when the channel is
  // not open, a reported failure when it cannot be locked at all.
  Status ChannelIdentity(int channel, ChannelFile* file, FileIdentity* id);
  // The start of a record-lock operation on a channel: nullopt (file and
  // id found, the caller goes on) or the status it answers at once -- 0 on
  // a lone station without channels or for a channel not open there, 1
  // for any other failure.
  std::optional<int> OnChannel(int channel, ChannelFile* file, FileIdentity* id);
  // Records a failure and tells the reporter of an input/output error
  // (kIoError) or a wiring fault (kInvalid, as a stop).
  void Fail(Status failure);
  void Unlock(Entry& e);

  int station_ = 0;
  bool wants_handed_out_ = false;
  OfdLockTable* table_;
  ChannelLookup lookup_;
  DataReporter* reporter_ = nullptr;
  std::vector<Entry> log_;
  std::string last_error_;
  Status last_failure_;
};

struct NetState::FromEnvironmentResult {
  NetState net;
  Status status;  // why the environment cannot be used, when it cannot
};

// The record-file layer's presence hold: call NoteFileOpened right after a
// record file is opened (on failure close it again: Status::Busy, "PATH is
// in use by another station", when another station made the file
// non-shareable; kIoError naming the path when the lock request failed),
// and NoteFileClosed with the same identity when it is closed.  Works on
// the process's lock table; taken with or without a network (a single
// station never conflicts with itself).  Tests that play several stations
// in one process pass each station's table.
Status NoteFileOpened(const std::string& host_path, FileIdentity* id,
                      OfdLockTable& table = OfdLockTable::ForProcess());
void NoteFileClosed(const FileIdentity& id, OfdLockTable& table = OfdLockTable::ForProcess());

}  // namespace qz

#endif  // QZ_DATA_LOCKING_H_
