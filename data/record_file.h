// FileLayer: the program's table of open files ("channels") and every file
// operation the suite uses: record files read and written by record number,
// fields laid over a channel's record buffer, value-list records, and text
// control files read and written value by value.  Plus the free helpers for
// file existence, size and erasure, justified field stores, trims and the
// 2-byte integer form.
//
// Names are DOS names ("F:QZC1.DAT", "Qz1.Mas"), turned into host paths by
// ResolveDosName (platform/paths.h).  Every failure comes back as a Status:
// mistakes of the caller or of the data (a refused name, a damaged file, a
// record that does not fit) as kInvalid, kDamaged, kTooLong, kNotFound or
// kBusy; an operation the system refused (disk full, permission, a short
// write) as kIoError naming the DOS name, the operation and the reason
// ("F:QZC1.DAT: write: disk full").  Such a failure is also told, as it
// happens, to the reporter the program installed (SetReporter): an
// interactive program stops there with "Input/output error on FILE: REASON"
// (frame/screen_reporter.h); a caller that goes on must act on the kind.
// The file layer itself never stops the program.
//
// Record file: records of one fixed length L, record n (from 1) at byte
// offset (n - 1) * L.  Writing record n of a shorter file extends it (the
// gap reads as zero bytes).  Reading a record that lies wholly beyond the end
// gives a buffer of zero bytes and Status::NotFound; a partial last record is
// read as far as it goes, the rest zero.
//
// Value-list record: the values in order, each self-describing, then blanks
// up to L.  Every byte of a written record is printable ASCII, so the
// recovery program's byte examination sees a good record as good.
//   text     'T' <length in decimal> ':' <the bytes>      T5:Smith  T0:
//   integer  'I' <decimal, -32768..32767> ';'              I-1;  I0;
//   decimal  'N' <Decimal::ToText> ';'                     N1234.56;
// A record whose values do not fit in L is refused (Status::TooLong) and
// nothing is written.  Reading stops at the first blank or zero byte where a
// value should start; variables past the stored values get an empty text or
// zero (so a never-written record reads as empty).  An integer or decimal
// reads into either number kind (a decimal into an integer only when it is
// whole and in range); a number reads into a text as its decimal text; a
// text that is not a number read into a number, or bytes that do not
// parse, is Status::Damaged.
//
// Text control file: lines of values separated by commas, texts in double
// quotes, numbers unquoted in plain decimal, CRLF line ends.  The reader also
// takes unquoted texts (trailing blanks dropped), LF or CR line ends and a
// final Ctrl-Z, and reads across lines: each value ends at a comma or a line
// end, so a reader may take fewer values than a line holds and continue with
// the next value on the next call.  Reading past the end, or a quoted text
// where a number is wanted, is Status::Damaged naming the file.  A text that
// holds a double quote or a line end cannot be written (Status::Invalid).
#ifndef QZ_DATA_RECORD_FILE_H_
#define QZ_DATA_RECORD_FILE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/report.h"
#include "platform/decimal.h"
#include "platform/status.h"
#include "platform/text.h"

namespace qz {

struct ChannelFile;

// A named field laid over a channel's record buffer by DefineFields.  It
// stays bound to the channel (through closes and reopens) until it is
// defined again; a field that reaches beyond the current buffer reads the
// bytes that exist and ignores stores beyond them.
class Field {
 public:
  Field() = default;
  bool defined() const { return buffer_ != nullptr; }
  int offset() const { return offset_; }
  int width() const { return width_; }
  // The stored bytes, exactly width() of them ("" when not defined).
  std::string Get() const;
  // Stores bytes as they are: cut to width(), or padded with blanks.
  void Set(std::string_view bytes);

 private:
  friend class FileLayer;
  std::string* buffer_ = nullptr;
  int offset_ = 0;
  int width_ = 0;
};

struct FieldSpec {
  Field* field;
  int width;
};

// A value of a value list or a text control file line.
class Value {
 public:
  enum Kind { kText, kInt, kDecimal };
  Value() = default;  // empty text
  Value(const char* text) : text_(text) {}
  Value(std::string_view text) : text_(text) {}
  Value(const std::string& text) : text_(text) {}
  Value(int v) : kind_(kInt), int_(v) {}
  Value(const Decimal& d) : kind_(kDecimal), dec_(d) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int int_value() const { return int_; }
  const Decimal& decimal() const { return dec_; }

 private:
  Kind kind_ = kText;
  std::string text_;
  int int_ = 0;
  Decimal dec_;
};

// Where a value read from a file goes: a text, a 16-bit integer (int16_t or
// int, kept within -32768..32767) or a decimal variable of the caller.
class ValueRef {
 public:
  ValueRef(std::string* s) : kind_(Value::kText), text_(s) {}
  ValueRef(int16_t* i) : kind_(Value::kInt), i16_(i) {}
  ValueRef(int* i) : kind_(Value::kInt), i32_(i) {}
  ValueRef(Decimal* d) : kind_(Value::kDecimal), dec_(d) {}

  Value::Kind kind() const { return kind_; }
  void SetText(std::string v) const { *text_ = std::move(v); }
  void SetInt(int16_t v) const {
    if (i16_) *i16_ = v;
    if (i32_) *i32_ = v;
  }
  void SetDecimal(const Decimal& d) const { *dec_ = d; }
  // The variable's current value.
  Value Get() const {
    switch (kind_) {
      case Value::kText:
        return Value(*text_);
      case Value::kInt:
        return Value(i16_ ? static_cast<int>(*i16_) : *i32_);
      case Value::kDecimal:
        return Value(*dec_);
    }
    return Value();
  }

 private:
  Value::Kind kind_;
  std::string* text_ = nullptr;
  int16_t* i16_ = nullptr;
  int* i32_ = nullptr;
  Decimal* dec_ = nullptr;
};

class FileLayer {
 public:
  static constexpr int kMaxChannel = 32;  // channels 1..kMaxChannel
  static constexpr int kMaxRecord = 32767;

  FileLayer();
  ~FileLayer();  // closes every open file
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // Where input/output errors are told as they happen (ReportKind::kIoError,
  // before the failing call returns its Status); nowhere when null.  The
  // reporter must outlive this object or be taken back.
  void SetReporter(DataReporter* reporter) { reporter_ = reporter; }
  // The input/output failures this layer has met so far (each told to the
  // reporter as it happened) and the latest of them.  A long piece of work
  // whose reporter lets it go on (a batch recovery) compares the count
  // before it commits, so that no failure a step let pass is committed.
  uint64_t IoFailureCount() const { return io_failures_; }
  const Status& LastIoFailure() const { return last_io_failure_; }

  // Opens (creating if absent) a record file for reading and writing; a file
  // that may only be read is opened for reading, and a write to it fails
  // with the permission error (kIoError).  Status::Invalid for a bad channel, a
  // channel already open, a record length outside 1..32767 or a refused
  // name; Status::Busy when another station made the file non-shareable.
  Status OpenRecordFile(int channel, std::string_view dos_name, int record_length);
  // A file whose recovery was cut off (its RecoveryListName, see
  // data/file_names.h, is there) is half rebuilt, and the next run of file
  // recovery puts its old state back over whatever was written meanwhile.
  // Such a file is refused, Status::Busy naming it and asking for file
  // recovery, to every station but the one recovering it (which holds it
  // non-shareable).  OpenRecordFile checks this itself; a caller that opens
  // the file's index, or erases the file, before opening it checks first.
  Status CheckRecoveryFinished(std::string_view dos_name) const;
  // EraseFile (below), with a kIoError told to the reporter.
  Status EraseFile(std::string_view dos_name);
  // Status::NotFound when the file does not exist.
  Status OpenTextInput(int channel, std::string_view dos_name);
  // Creates or empties the file.
  Status OpenTextOutput(int channel, std::string_view dos_name);
  // Closing a channel that is not open does nothing.  The channel is
  // closed whatever comes back; a failure the system gives for the close
  // (an earlier write that never reached the disk) is kIoError.
  Status CloseFile(int channel);
  // Every channel; the first failure.
  Status CloseAllFiles();

  // Lays fields over the channel's record buffer from offset `filler` on,
  // in order.  Status::Invalid (no field changed) when the channel is not an
  // open record file or the fields reach beyond its record length.
  Status DefineFields(int channel, const std::vector<FieldSpec>& fields, int filler = 0);

  Status GetRecord(int channel, int record);
  Status PutRecord(int channel, int record);
  Status GetValues(int channel, int record, const std::vector<ValueRef>& vars);
  Status PutValues(int channel, int record, const std::vector<Value>& values);
  // Every value stored in record n, in order, each of the kind it was
  // written as (what a reader that knows no layout can see).  Status::NotFound
  // beyond the end, Status::Damaged (and no values) when bytes do not parse.
  Status GetAllValues(int channel, int record, std::vector<Value>* values);

  Status ReadText(int channel, const std::vector<ValueRef>& vars);
  Status WriteText(int channel, const std::vector<Value>& values);
  // The values of the rest of the current line, as texts (numbers in their
  // written form), for a reader that knows no layout.  Status::NotFound at
  // the end of the file.
  Status ReadTextLine(int channel, std::vector<std::string>* values);

  // Inspection of a channel.
  bool IsOpen(int channel) const;
  int Fd(int channel) const;  // -1 when not open (text input has none)
  std::string HostPath(int channel) const;
  std::string DosName(int channel) const;
  int RecordLength(int channel) const;  // 0 when not a record file
  // Whole records in the file (its size divided by the record length); 0
  // for a channel that is not a record file, and 0 (the failure told to the
  // reporter) when the system cannot give the file's size.
  int64_t RecordCount(int channel) const;
  // The record buffer (record-length bytes); empty for other channels.
  std::string& RecordBuffer(int channel);
  // For the locking layer: the DOS name and host path of an open channel.
  bool LookupChannel(int channel, ChannelFile* file) const;

  // What a record write is about to replace: the file's size and the bytes
  // of the record as they stand (only those inside the file).  A write that
  // must be undone (its index change was refused) is taken back with
  // RestoreRecord: the bytes rewritten and the file cut back to its size.
  struct RecordBackup {
    int record = 0;
    int64_t file_size = 0;
    std::string bytes;
  };
  Status BackUpRecord(int channel, int record, RecordBackup* backup) const;
  Status RestoreRecord(int channel, const RecordBackup& backup);

  // For a program that reads and rewrites many records of a file it keeps
  // open (the billing roll): the records the file holds now are read and
  // rewritten through a shared mapping of the file instead of a system call
  // each.  Other stations see each rewrite the moment it is made, as with a
  // write; records beyond the mapped size still go through the file.  Done
  // only for a file on a local file system with no unallocated stretch (so
  // that a rewrite never needs room the disk may not have); otherwise, or
  // when the mapping fails, the channel stays as it was.  Undone when the
  // channel closes, when a backed-up record is restored (which may shorten
  // the file), and when a mapped access finds the file cut shorter under
  // it by another station (that access then goes through the file).
  void MapRecords(int channel);
  bool RecordsMapped(int channel) const;

 private:
  struct Channel;
  Channel* Get(int channel);
  const Channel* Get(int channel) const;
  Status CheckRecord(const Channel* c, int channel, int record) const;
  // An input/output failure: told to the reporter, then handed back.
  Status Failed(Status failure) const;
  Status WriteAll(Channel* c, const char* data, size_t n, off_t offset, bool positional,
                  bool track_size);
  Status ReadAt(const Channel* c, char* data, size_t n, off_t offset, size_t* got) const;
  DataReporter* reporter_ = nullptr;
  mutable uint64_t io_failures_ = 0;
  mutable Status last_io_failure_;
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> channels_;
  // Record buffers live apart from the channels so that fields stay bound
  // to a channel number through closes and reopens.
  std::array<std::string, kMaxChannel + 1> buffers_;
};

// True when the named file exists (false for a refused name).
bool FileExists(std::string_view dos_name);
// Size in bytes; 0 when absent, empty or refused.
int64_t FileSize(std::string_view dos_name);
// Deletes the file.  Status::NotFound when it does not exist,
// Status::Invalid for a refused name; what the system refuses is kIoError.
// (FileLayer::EraseFile tells the program's reporter as well.)
Status EraseFile(std::string_view dos_name);

// Store text in a field left-justified (blanks after) or right-justified
// (blanks before); a longer text is cut to the width (the characters beyond
// it are dropped, for PutRight too).
void PutLeft(Field& field, std::string_view text);
void PutRight(Field& field, std::string_view text);

// The 2-byte form: two's complement, low byte first.  DecodeInt16 of a text
// shorter than 2 bytes takes the missing bytes as 0.
std::string EncodeInt16(int16_t value);
int16_t DecodeInt16(std::string_view bytes);

}  // namespace qz

#endif  // QZ_DATA_RECORD_FILE_H_
