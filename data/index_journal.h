// An index pair's part of the station journal (data/journal.h), and the
// pair's own file beside it ("NAME.JNL" for "NAME.IDX").
//
// Every command is a step of the station journal: before it overwrites
// anything the old bytes of what it will overwrite (nodes, the map header,
// the top of the released stack) and the old lengths of both files go into
// the station journal; then it writes the pair; then the step commits.  A
// create is journalled the other way round: a change the station journal
// completes (its entry says what is being created), so that a create killed
// part-way is finished by the next program.
//
// NAME.JNL carries the pair's change counter, which is odd while a command
// writes the pair and moves on with every change, so that a station reading
// without the lock can tell whether the pair changed under it.  Older
// programs also kept a command's old bytes, or a create's mark, in it: such
// a mark found there is played back (a create completed) or refused with a
// message, and nothing writes one any more (but a pair known only by host
// paths, which no station journal can name).
//
// The index and map files keep their layouts byte for byte; the journal is
// extra.  See index_journal.cc for its layout.
#ifndef QZ_DATA_INDEX_JOURNAL_H_
#define QZ_DATA_INDEX_JOURNAL_H_

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_port.h"
#include "platform/signals.h"
#include "platform/status.h"

namespace qz {

// The journal's DOS name for an index file's DOS name: the extension
// replaced by JNL ("G:CUST.IDX" -> "G:CUST.JNL").
std::string JournalNameFor(std::string_view index_name);

// What a play-back of an index journal did: the kit's status (0 when there
// was nothing to do, or it was done) and, when it failed, why.
struct IndexPlayBack {
  int16_t status = 0;
  std::string fault;
  bool ok() const { return status == 0; }
};

// The platform's write signal policy under the journal's old name.
using HeldSignals = WriteSignalHold;

class IndexJournal {
 public:
  IndexJournal() = default;
  ~IndexJournal() { Close(); }
  IndexJournal(const IndexJournal&) = delete;
  IndexJournal& operator=(const IndexJournal&) = delete;

  // Opens the journal at host_path, creating it when missing unless create
  // is false (call under the pair's command lock).  A failure says why it
  // cannot be opened (NotFound: missing and not to be created).
  Status Open(const std::string& host_path, bool create = true);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The status of a failed Open: 27, or 24 / 25 when it could not be written.
  int16_t open_status() const { return status_; }
  const std::string& path() const { return path_; }

  // The pair the journal belongs to (its descriptors stay the caller's).
  void Bind(int idx_fd, int map_fd);
  // The DOS names of the pair: with them, a command's old bytes go into
  // the station journal (data/journal.h), so that a command inside a
  // larger step (a customer and its keys) is undone with it; without them
  // (a pair opened by host paths alone) into this file.
  void SetNames(std::string index_name, std::string map_name);
  // Why the last Commit, Finish or PlayBack failed.
  const std::string& error() const { return error_; }
  // The map file was reopened (the same file under a new descriptor).
  void SetMapFd(int map_fd) { map_fd_ = map_fd; }

  // True when a journal is pending: an interrupted command left it.
  bool Pending() const;

  // Plays a pending journal back onto the pair and clears it.  A journal
  // that does not belong to the files as they are now (the pair was
  // replaced behind the kit's back) is dropped.  A failure leaves the
  // journal pending for the next command.
  IndexPlayBack PlayBack(bool sync);
  // Drops a pending journal without playing it back (the pair is about to
  // be created anew), and puts an odd counter right.
  void Drop();

  // Writing a command: Start, then Save the old bytes of every range the
  // command will overwrite inside the files' old lengths, then Commit
  // (which writes the journal and marks it pending), then the writes, then
  // Finish.  new_header is the map header the command will write.
  void Start(uint64_t idx_length, uint64_t map_length, const uint8_t* new_header);
  // old bytes of (file 0 = index, 1 = map) at offset: copied into the
  // journal at Commit, so they must stay unchanged until then.
  void Save(int file, uint64_t offset, const uint8_t* old_bytes, uint32_t length);
  int16_t Commit(bool sync);
  // A create: its properties.  Alone, a change the station journal
  // completes should the station die before Finish; inside a larger step,
  // both files covered whole and undone with it.
  int16_t CommitCreate(int key_length, int keys, char type, bool sync);
  // Clears the mark; the pair has all of the command's writes.
  int16_t Finish(bool sync);
  // True between a Commit and its Finish when the command's old bytes went
  // into the station journal: the pair's writes are then made durable by
  // that journal's commit (the outermost step's, once for every command of
  // it), not by the command.
  bool InStep() const { return in_step_; }
  // The pair's DOS names (empty for a pair opened by host paths alone).
  const std::string& index_name() const { return index_name_; }
  const std::string& map_name() const { return map_name_; }

  // The change counter: even at rest, odd while a command writes the pair.
  uint64_t Counter() const;
  // Moves the counter on to the next even value (the pair changed).
  void MoveOn();
  // Makes the counter odd (the pair is being written).
  void MarkWriting();

 private:
  struct Piece {
    int file;
    uint64_t offset;
    const uint8_t* bytes;
    uint32_t length;
  };
  int16_t Mark(bool sync);
  bool MarkSet() const;
  int16_t CommitHere(bool sync);
  int16_t FinishHere(bool sync);
  IndexPlayBack PlayBackHere(bool sync);
  int16_t WritePieces();
  int16_t Reserve(size_t bytes);
  void Clear();

  int fd_ = -1;
  int16_t status_ = 0;
  size_t written_ = 0;  // bytes from the start known written (no holes)
  int idx_fd_ = -1, map_fd_ = -1;
  std::string path_;
  Mapping map_;              // the first part mapped, shared and writable
  uint8_t* page_ = nullptr;  // the mapped first part, shared and writable
  std::atomic<uint64_t>* counter_ = nullptr;
  std::vector<Piece> pieces_;
  uint64_t idx_length_ = 0, map_length_ = 0;
  uint64_t idx_ino_ = 0, map_ino_ = 0;
  const uint8_t* new_header_ = nullptr;
  std::string index_name_, map_name_;
  bool in_step_ = false;
  // A step that holds its writes has been told to make the counter odd
  // while they go out, and to move it on at its end (shared with those
  // calls, which may outlive this journal).
  struct HeldNote {
    bool noted = false;
    IndexJournal* journal = nullptr;  // null once this journal is closed
  };
  std::shared_ptr<HeldNote> held_ = std::make_shared<HeldNote>();
  mutable uint64_t seen_undo_ = 0;  // the command's old bytes are in the station journal
  std::string error_;
};

// The journal of the map file at map_host_path: the entry of its directory
// named like it with the extension JNL, without regard to case, or that name
// as spelled when there is none.
std::string JournalPathBeside(const std::string& map_host_path);

// Plays back what an interrupted command left in the journal beside a pair,
// given by host paths (the caller holds the pair's command lock).
IndexPlayBack PlayBackJournalOf(const std::string& index_path, const std::string& map_path,
                                bool sync);

// Creates or completes a create of an empty pair in place: node 1 with the
// end marker, then the header, then both files cut to their lengths.
int16_t WriteEmptyPair(int idx_fd, int map_fd, int key_length, int keys, char type);

}  // namespace qz

#endif  // QZ_DATA_INDEX_JOURNAL_H_
