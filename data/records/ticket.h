// QZR1, the retail ticket master record: the working values of one ticket
// (a 96-byte head and ten 16-byte item lines), the ticket keys, and reading
// and writing a record.  A write takes the lock of the ticket's own record
// for the write alone.  Most fields belong to the retail programs: this
// suite only carries them.
//
// Record layout, 256 bytes (offsets from 0).  Integers are 2 bytes, two's
// complement, low byte first; amounts the 4-byte form of platform/decimal.h.
// Read: code = trimmed only when the first seven characters have a numeric
// value above 0; stored = taken with its blanks.
//
//   off  width  field            kind     set                    read
//     0    2    ticketStatus     integer                         (1 = drop-in)
//     2   10    ticketCode1      text     left                   code
//    12    6    ticketNumber     text     right                  stored
//    18   10    ticketCode2      text     left                   stored
//    28    2    ticketKeySuffix  integer
//    30   10    ticketText1      text     left                   stored
//    40    2    ticketInt1       integer
//    42   10    ticketText2      text     left                   stored
//    52    2    ticketInt2       integer
//    54   10    ticketText3      text     left                   stored
//    64    2    ticketInt3       integer
//    66    6    ticketCode3      text     right when its value   stored
//                                         is above 0, else left
//    72    8    ticketText4      text     left                   stored
//    80    4    ticketAmount1    amount
//    84    4    ticketAmount2    amount
//    88    4    ticketAmount3    amount
//    92    4    ticketAmount4    amount
//    96  160    item lines 1 to 10, line j at 96 + 16 * (j - 1):
//                 +0  2  LineInt(j, 1)     +2  2  LineInt(j, 2)
//                 +4  2  LineInt(j, 3)     +6  2  LineInt(j, 4)
//                 +8  4  LineAmount(j)    +12  2  LineInt(j, 6)
//                +14  2  LineInt(j, 7)
//               (LineInt(j, 5) is a working value only: it is not stored.)
//
// ticketLineTotal6 is not stored: the sum of LineInt(j, 6) over the ten
// lines, computed on every read.  The file is row 2 of the file table, with
// three index keys (see TicketKeys).  As for customers, a write starts from
// the record image of the last read, and an amount whose working value was
// not changed keeps its stored bytes.
#ifndef QZ_DATA_RECORDS_TICKET_H_
#define QZ_DATA_RECORDS_TICKET_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/named_fields.h"
#include "platform/decimal.h"
#include "platform/status.h"

namespace qz {

class NetState;
class IdxState;
struct FileTable;

constexpr int kTicketRecordLength = 256;
constexpr int kTicketLines = 10;
constexpr int kTicketLineInts = 7;
constexpr int16_t kTicketDropIn = 1;

// The ticket keys of mode 1 to 3, or with mode 0 all three joined by "\".
// S and X are the decimal texts of status and suffix without blanks, t the
// ticket number right-justified in 6, c1 and c2 the codes upper-cased and
// left-justified in 10 (each trimmed first):
//   1: S + t + X     2: S + c1 + t     3: S + c2
// code1, number and code2 are replaced by their justified forms.  Any other
// mode gives an empty key.
std::string TicketKeyText(int mode, int16_t status, std::string& code1, std::string& number,
                          std::string& code2, int16_t suffix);

class TicketRecord {
 public:
  // files holds the channel; net takes the write lock.  Both must outlive
  // this object.
  TicketRecord(FileLayer& files, NetState& net);
  TicketRecord(const TicketRecord&) = delete;
  TicketRecord& operator=(const TicketRecord&) = delete;

  // The channel of the ticket file (the programs use 2).
  int ticketChannel = 2;

  // Working values of the head.
  int16_t ticketStatus = 0;
  std::string ticketCode1;
  std::string ticketNumber;
  std::string ticketCode2;
  int16_t ticketKeySuffix = 0;
  std::string ticketText1;
  int16_t ticketInt1 = 0;
  std::string ticketText2;
  int16_t ticketInt2 = 0;
  std::string ticketText3;
  int16_t ticketInt3 = 0;
  std::string ticketCode3;
  std::string ticketText4;
  Decimal ticketAmount1;
  Decimal ticketAmount2;
  Decimal ticketAmount3;
  Decimal ticketAmount4;

  // Item lines: ticketLineInts[j - 1][k - 1] and ticketLineAmounts[j - 1].
  std::array<std::array<int16_t, kTicketLineInts>, kTicketLines> ticketLineInts{};
  std::array<Decimal, kTicketLines> ticketLineAmounts{};
  int ticketLineTotal6 = 0;  // sum of LineInt(j, 6), set by TicketRead

  // The key built by TicketKeys.
  std::string ticketKey;

  // Line j (1..10), integer k (1..7).
  int16_t& LineInt(int j, int k) { return ticketLineInts[j - 1][k - 1]; }
  Decimal& LineAmount(int j) { return ticketLineAmounts[j - 1]; }

  // Texts empty, integers and amounts 0, the line tables cleared.
  void TicketDefaults();

  // Builds the names of row 2 of table, opens index and data file on
  // ticketChannel (idx.IdxOpen; its status is in idx.IdxStatus), then
  // TicketDefineFields.
  Status TicketOpen(IdxState& idx, const FileTable& table);

  // The head fields, then each line's seven fields after a filler of
  // 96 + 16 * (j - 1) bytes.
  Status TicketDefineFields();

  // Reads record n and computes ticketLineTotal6.  A record beyond the end
  // of the file gives Status::NotFound with every value empty or 0.
  Status TicketRead(int n);

  // Stores the working values and writes record n under the lock of record
  // n.  Status::Busy (nothing written) when the lock cannot be taken.
  Status TicketWrite(int n);

  // ticketKey = TicketKeyText(...); see above.
  // Every stored working value by its field name, in record order: the
  // head, then for each line j "ticketLineInts.j.k" (k = 1 to 4, 6, 7) and
  // "ticketLineAmounts.j" in their places.
  std::vector<NamedField> Fields();

  // True when the record last read is sound: every amount a valid number.
  bool TicketSound() const;

  void TicketKeys(int mode, int16_t status, std::string& code1, std::string& number,
                  std::string& code2, int16_t suffix);

 private:
  FileLayer& files_;
  NetState& net_;

  // Head fields in record order (17), then line fields per line (7).
  std::array<Field, 17> head_;
  std::array<std::array<Field, kTicketLineInts>, kTicketLines> lines_;

  std::string image_;
  std::array<Decimal, 4> head_amounts_read_{};
  std::array<Decimal, kTicketLines> line_amounts_read_{};
};

}  // namespace qz

#endif  // QZ_DATA_RECORDS_TICKET_H_
