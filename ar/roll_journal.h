// The roll journal: where a station's billing-cycle roll stands, kept in a
// small file of that station so that a roll that was interrupted (killed,
// power lost, the terminal closed) can be finished without rolling any
// customer twice.  It exists from the moment a roll starts on its extract
// until the roll's last customer is done; a roll that ends normally leaves
// no journal.
//
// File: the customer data file's drive and colon + "QZROLL." + the station
// number (trimmed): F:QZROLL.3 beside the station's extract F:TSAC1.3.  Two
// slots of 128 bytes; write number k goes to slot k mod 2, the one the
// previous write did not use, so a write cut short leaves the other, older slot whole.  The reader
// takes the sound slot (magic and checksum right) with the higher sequence.
// Integers are unsigned, low byte first.
//
//   off  len  content
//     0    4  "QZRL"
//     4    4  sequence number of the write (the first write is 1)
//     8    1  selection: 'E' every account customer, 'C' one cycle code
//     9    2  cycle code, right-justified in 2 (blanks for 'E')
//    11    6  roll date mmddyy: the cycleRollDate given to every customer
//    17    2  customers in the extract
//    19    2  done: extract position (from 1) of the last customer whose
//             balances and items are both done; 0 before the first
//    21    1  phase of the customer at position done + 1:
//             '0' not begun; '1' its balances are being written (before and
//             after hold the rolled fields as read and as they are written);
//             '2' its balances are written, its items are being retired
//    22    2  record number of that customer
//    24    2  customers updated so far
//    26   34  before: the rolled fields as read
//    60   34  after: the rolled fields as written
//    94   30  zero
//   124    4  checksum: FNV-1a (32 bits) of bytes 0 to 123
//
// Rolled fields (34 bytes): previousBalance, currentPayments, currentCharges,
// currentFinanceCharge, age1Balance, age2Balance, age3Balance as 4-byte
// amounts (platform/decimal.h), then cycleRollDate (6 bytes).
//
// The file is mapped shared while the roll runs, and a write is a guarded
// copy into the mapping (platform/file_port.h): it is in the file the moment
// it is made (it survives the process being killed at any instant); with
// QZ_SYNC=1 each write is also forced to the disk, and the roll forces each
// customer's record to the disk before the journal moves past it, and each
// item's mark before its index entry is removed.  The file is created whole
// under its name (never through a link); failures come back as a Status.
#ifndef QZ_AR_ROLL_JOURNAL_H_
#define QZ_AR_ROLL_JOURNAL_H_

#include <cstdint>
#include <string>

#include "platform/decimal.h"
#include "platform/file_port.h"
#include "platform/status.h"

namespace qz {

class CustomerRecord;

// The fields of a customer that the roll changes.
struct RolledFields {
  Decimal previousBalance, currentPayments, currentCharges, currentFinanceCharge;
  Decimal age1Balance, age2Balance, age3Balance;
  std::string cycleRollDate;  // 6 characters

  static RolledFields Of(const CustomerRecord& c);
  bool operator==(const RolledFields& o) const;
  std::string Encode() const;  // 34 bytes
  static RolledFields Decode(const std::string& bytes);
};

enum class RollPhase : char { kNotBegun = '0', kWriting = '1', kRetiring = '2' };

struct RollJournal {
  uint32_t sequence = 0;
  char selection = 'E';
  std::string cycle_code = "  ";
  std::string roll_date;  // mmddyy
  uint16_t count = 0;
  uint16_t done = 0;
  RollPhase phase = RollPhase::kNotBegun;
  uint16_t record = 0;
  uint16_t updated = 0;
  RolledFields before, after;
};

constexpr int kJournalSlotSize = 128;
constexpr int kJournalFileSize = 2 * kJournalSlotSize;

// The 128 bytes of a slot, and the slot read back (false when it is not
// sound).
std::string EncodeJournalSlot(const RollJournal& j);
bool DecodeJournalSlot(const std::string& bytes, RollJournal* j);

// The journal file of a station (the roll's own format, which rolls no
// longer write: one left by an older roll is still finished).
std::string RollJournalName(const std::string& data_file_name, const std::string& tag);

// The roll's progress record in the station journal (data/journal.h): its
// name, "ROLL" + the station number, and its bytes.  It changes only with
// the commit of a group of customers, so after a kill it says exactly whom
// the roll rolled.  Integers unsigned, low byte first:
//
//   off  len  content
//     0    4  "QZRP"
//     4    1  selection: 'E' every account customer, 'C' one cycle code
//     5    2  cycle code, right-justified in 2 (blanks for 'E')
//     7    6  roll date mmddyy
//    13    2  customers in the extract
//    15    2  done: extract position (from 1) of the last customer whose step
//             is committed; 0 before the first
//    17    1  '0'; '2' when the customer at done + 1 has its balances on file
//             and its items are to be retired again (its retiring stopped at
//             a message)
//    18    2  record number of that customer
//    20    2  customers updated so far
// No record (or an empty one): no roll of the station is unfinished.
std::string RollProgressName(const std::string& tag);
std::string EncodeRollProgress(const RollJournal& j);
bool DecodeRollProgress(const std::string& bytes, RollJournal* j);

// The station whose roll is unfinished, looked for among the progress
// records of every station (in the station journal's directory, the current
// one) and the old journals beside the customer data file (the first found,
// by name), or "" when there is none.  A roll is unfinished while its record
// or journal has customers not yet done, as the roll program then offers to
// finish it from its extract's record numbers.  One whose every customer was
// done (only the tidying was cut short), or a journal damaged in both slots,
// will not be finished and does not count.
std::string UnfinishedRollStation(const std::string& customer_data_file_name);

class RollJournalFile {
 public:
  RollJournalFile() = default;
  RollJournalFile(const RollJournalFile&) = delete;
  RollJournalFile& operator=(const RollJournalFile&) = delete;

  // True when the file exists and holds a sound slot; *j gets the newest.
  static bool Load(const std::string& dos_name, RollJournal* j);
  // Starts a journal: any old file of the name is replaced by one holding
  // j (sequence 1), named only when whole.
  Status Create(const std::string& dos_name, RollJournal& j);
  // Goes on with a loaded journal.
  Status Resume(const std::string& dos_name, const RollJournal& j);
  // Writes j with the next sequence number into the other slot.
  Status Write(RollJournal& j);
  // The roll is over: the file is removed.
  void Remove();
  bool is_open() const { return file_.is_open(); }
  // QZ_SYNC=1: the roll forces its writes to the disk at each step.
  bool sync() const { return sync_; }

 private:
  Status Open();
  void Close();
  std::string dos_name_;
  std::string path_;
  File file_;
  Mapping map_;  // the file's two slots, mapped shared
  uint32_t sequence_ = 0;
  bool sync_ = false;
};

}  // namespace qz

#endif  // QZ_AR_ROLL_JOURNAL_H_
