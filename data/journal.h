// The store's one transaction unit: the station journal.
//
// A transaction changes any set of byte ranges in any files of the store,
// and the lengths of files, so that after a kill (or, with QZ_SYNC=1, a
// power cut) at any instant either all of it or none of it is there.  Before
// a range is overwritten its old bytes, and the old length of its file, go
// into the journal of the station; committing invalidates the journal.  A
// journal left pending by a station that is gone (its lock is free) is
// played back -- the old bytes and lengths put back -- by the next program
// of the store that opens a file or begins a transaction; a journal whose
// station still runs is left alone.
//
// Files are named in the journal by their DOS names (as the file layer and
// the index layer open them), so play-back reaches only files of the store,
// and never through a symbolic link.
//
// Several logical steps may share one commit: Begin/Commit nest, and only
// the outermost Commit commits.  An index command inside a customer add
// joins the add's transaction, and a roll may put several customers under
// one commit.  A transaction whose write failed is undone with Abort (the
// files are put back at once); the next Begin starts afresh.
//
// Progress records are small named records kept beside the journal and
// written inside a transaction, so they change exactly with the commit they
// belong to (the roll's position, the recovery's phase): after a kill they
// say what the last commit did.
//
//   Journal& j = StationJournal();
//   JournalFile f{fd, "F:QZC1.DAT"};
//   Status s = j.Begin();
//   if (s.ok()) s = j.Write(f, offset, bytes.data(), bytes.size());
//   if (s.ok()) s = j.PutProgress("ROLL", progress);
//   s = s.ok() ? j.Commit() : j.Abort(s);
//   Journal::Progress p = j.GetProgress("ROLL");   // p.status, p.bytes
//
// The journal's byte layout is at the top of journal.cc.
#ifndef QZ_DATA_JOURNAL_H_
#define QZ_DATA_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qz {

// A file a transaction writes: a descriptor open for reading and writing
// (the caller's; the journal never closes it) and the DOS name it was
// opened under.
struct JournalFile {
  int fd = -1;
  std::string name;
};

// What a play-back did (for the data check and the tests).
struct PlayBackOutcome {
  int journals = 0;                // pending journals of gone stations played back
  int entries = 0;                 // undo entries applied
  std::vector<std::string> files;  // DOS names of the files put back
};

class Journal {
 public:
  // The journal directory (the store's control directory) and, when above
  // 0, the slot to try first (the station number).  Nothing is opened
  // before the first use.
  explicit Journal(std::string dir = ".", int preferred_slot = 0);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Plays back every pending journal of a gone station in the directory,
  // without taking a slot (nothing is created).  Repeated calls cost
  // nothing until the directory or the process changes.
  Status Scan();
  // Takes a journal slot of its own (the first whose lock is free) and
  // plays back every pending journal of a gone station.  Called by the
  // first Begin or PlayBackGone; may be called early to learn of a refused
  // journal at start-up.
  Status Open();
  bool IsOpen() const;
  // The slot this journal took (0 before Open) and its file's host path.
  int slot() const;
  std::string path() const;

  // Plays back the pending journals of gone stations (a cheap look at the
  // shared registry, a scan of every journal file when `full` or before the
  // first Scan).  A journal
  // that is damaged (a bad checksum, cut short, a file it names that cannot
  // be opened) is refused: Status::Damaged naming it, and nothing written.
  Status PlayBackGone(bool full = false, PlayBackOutcome* outcome = nullptr);

  // --- a transaction -------------------------------------------------------
  // Begins one (or, inside one, a nested step that joins it).  The signals
  // that end a program wait until the outermost step ends, unless its
  // caller holds them off itself for the whole step (hold_signals false).
  // directory_known: the caller's files were opened since this journal last
  // looked at its directory (Scan, as an index pair's open does), so the
  // directory is taken to be the one it was (no look at it).
  Status Begin(bool hold_signals = true, bool directory_known = false);
  bool Active() const;
  // Notes that [offset, offset + length) of f is about to be overwritten:
  // its old bytes go into the journal (once per range and transaction).
  // Ready() must be called before the caller writes the range itself.
  Status Cover(const JournalFile& f, uint64_t offset, uint64_t length);
  // Cover with the old bytes and the file's length before the transaction
  // given by the caller, who holds them already (no read is made).
  Status CoverKnown(const JournalFile& f, uint64_t old_length, uint64_t offset,
                    std::string_view old_bytes);
  // Notes that the whole of f is about to be changed (its old bytes and
  // length are kept: a whole-file undo entry).
  Status CoverWhole(const JournalFile& f);
  // Notes that f did not exist before this transaction (play-back removes
  // it).  Call right after creating it, before writing it.
  Status Created(const JournalFile& f);
  // Notes that f is about to be changed in a way that, should the station
  // die before the commit, is completed rather than undone: play-back hands
  // payload (1 to 64 bytes) to the completer (SetJournalCompleter).  Only in
  // an outermost transaction, and ready at once.  The index layer's create
  // of an empty pair is such a change.
  Status Completes(const JournalFile& f, std::string_view payload);
  // Makes every covered range safe to overwrite: the journal written (and
  // synced when the policy asks) before the caller writes them.
  Status Ready();
  // --- holding a group's writes ---------------------------------------------
  // With the sync policy (QZ_SYNC=1) a transaction costs two syncs of the
  // journal at each Ready that covers something new, so that no covered
  // range is overwritten before its old bytes are on the disk.  A group of
  // many steps under one commit (a roll's customers) can hold its writes
  // instead: called right after the outermost Begin, before anything is
  // covered, HoldWrites makes Ready write the new entries without a sync
  // (and without the header: the journal stays at rest), and makes Write,
  // SetLength and PutProgress keep the new bytes and lengths in memory.
  // Commit then writes whatever entries are left, syncs the journal, writes
  // its header and syncs it again, runs the AtApply functions, writes the
  // held bytes and lengths to their files and syncs each once, and puts the
  // journal at rest: a constant few syncs for the whole group, and a power
  // cut anywhere in it still equal to a kill (before the header is on the
  // disk no file was touched; after it, play-back puts everything back).
  // Abort drops what was held.  Without the sync policy nothing is held
  // (the page cache keeps the order) and HoldWrites returns false.
  //
  // What a caller of a holding transaction must do: write only through
  // Write / SetLength / PutProgress, or through the layers that do (the
  // record layer's PutRecord and PutValues, the index kit's commands): a
  // Cover + Ready followed by a write of its own would overwrite before the
  // journal is synced.  Reads of the files it wrote see the held bytes only
  // through ReadHeld (the record layer's GetRecord and the index kit's node
  // and header reads do this); a mapping of the file, or a read of the
  // file by another station, shows the bytes as they were before the group
  // until its commit.  Another station that must not see the old bytes
  // waits on the locks the group holds (the roll keeps the customer file's
  // and the items index's).
  bool HoldWrites();
  bool Holding() const;
  // Copies what this transaction holds of [at, at + length) of the file
  // named name over bytes (which the caller has read from the file); true
  // when it held any of it.
  bool ReadHeld(const std::string& name, uint64_t at, void* bytes, size_t length) const;
  // The length the file named name has as this transaction leaves it, its
  // length on the disk being length.
  uint64_t HeldLength(const std::string& name, uint64_t length) const;
  // Runs fn right before a holding transaction's writes go to their files
  // (the index layer makes its pairs' change counters odd for the readers
  // of other stations); nothing without held writes.
  void AtApply(std::function<void()> fn);

  // The caller forced f's writes of this transaction to the disk itself:
  // the commit need not sync it again (until f is covered again).
  void Synced(const JournalFile& f);
  // Cover + Ready + the write itself.
  Status Write(const JournalFile& f, uint64_t offset, const void* bytes, size_t length);
  // Sets f's length (the cut-off bytes are covered first).
  Status SetLength(const JournalFile& f, uint64_t length);
  // Writes (or, with empty bytes, clears) the named progress record; it
  // changes with this transaction's commit.  Names are 1 to 8 letters or
  // digits.
  Status PutProgress(std::string_view name, std::string_view bytes);
  // Commits the outermost transaction: with the sync policy, every written
  // file is synced first; then the journal is invalidated.  Inside a
  // transaction that was undone, returns why it was.
  Status Commit();
  // Undoes the whole transaction at once and returns why (`cause`), or the
  // undo's own failure.  Called inside a nested step, the outer steps
  // unwind: their writes and their Commit return the cause.
  Status Abort(Status cause);

  // True when the registry shows a pending journal of a gone station, or
  // one that another station is playing back (one read; lock tests only
  // for a slot the registry marks), or after a lock this station waited
  // for, any other station's pending journal (PlayBackGone then looks at
  // it patiently).
  bool GonePending();

  // Looks at the journals after this station was granted a record or
  // index lock: a lock that a station gave back by dying in a step covers
  // what its journal puts back, so a gone station's pending journal is
  // played back (or, under way at another station, waited for) before the
  // caller reads under the lock.  Costs one read of the shared registry
  // while no other station has a step pending.  waited: the lock was
  // waited for (its holder may be dying right now: a journal whose owner
  // lock is still held is looked at again for a moment).
  Status SettleAfterLock(bool waited);
  // The next look at the journals (GonePending, PlayBackGone) follows a
  // lock this station waited for.
  void NoteLockWaited();
  // Runs fn once the outermost step has ended (committed or undone), or at
  // once outside a step: the index layer gives back there the command locks
  // of the pairs the step wrote, which it keeps until then so that no other
  // station writes over what the step may still undo.
  void AtStepEnd(std::function<void()> fn);

  // The last committed value of a progress record (empty bytes when none).
  struct Progress {
    Status status;
    std::string bytes;
    bool ok() const { return status.ok(); }
  };
  Progress GetProgress(std::string_view name);

  // Observes every file the journal plays back (the index layer moves a
  // pair's change counter on when its files were put back).
  using PlayBackObserver = std::function<void(const std::string& dos_name)>;
  void SetPlayBackObserver(PlayBackObserver observer);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The journal of this program's station, in the current directory (the
// store's control directory).  After fork() a child takes a slot of its own.
Journal& StationJournal();
// The slot StationJournal tries first (the station number); set by start-up
// before the first file is opened.
void SetStationSlot(int slot);

// Completes a change a journal names (Journal::Completes) when its station
// is gone, or when its own transaction is undone: the file's DOS name and
// the payload.  Set by the index layer; a journal that names such a change
// is refused while none is set.
using JournalCompleter = Status (*)(const std::string& dos_name, const std::string& payload);
void SetJournalCompleter(JournalCompleter completer);

// StationJournal().SettleAfterLock(waited): for the lock layer.
Status SettleGoneStepsAfterLock(bool waited);

// For the tests: called before every write, truncate and sync a
// transaction or a play-back makes, with a running count from 1; a test
// kills the process at a chosen count.
void SetJournalIoHook(void (*hook)(int count));

// --- the store's step barrier ----------------------------------------------
// Every outermost transaction holds the step lock of the store shared from
// Begin to its end.  HoldStoreSteps keeps new steps from beginning (they wait
// in Begin) and returns once the steps under way have ended, or Busy after
// timeout_ms: while the hold lasts, every file of the store in dir is
// between steps, so a copy of them is a state the store was in.
class Mapping;
class StoreStepHold {
 public:
  StoreStepHold() = default;
  ~StoreStepHold();
  StoreStepHold(const StoreStepHold&) = delete;
  StoreStepHold& operator=(const StoreStepHold&) = delete;
  bool held() const { return fd_ >= 0; }
  // Lets the waiting steps go on.
  void Release();

 private:
  friend Status HoldStoreSteps(const std::string& dir, int timeout_ms, StoreStepHold* hold);
  int fd_ = -1;
  Mapping* map_ = nullptr;  // the registry's page (its count of backups asking); owned
};
Status HoldStoreSteps(const std::string& dir, int timeout_ms, StoreStepHold* hold);

// Moves on whenever a journal of this process put files back (a play-back,
// an undone transaction): what was read of those files before is stale.
uint64_t JournalUndoGeneration();

// What a journal file holds, as play-back reads it (the data check shows a
// pending journal; the fuzz target checks play-back against it).
struct JournalEntryInfo {
  enum Kind { kOldBytes = 1, kOldLength = 2, kCreated = 3, kComplete = 4 };
  int kind = 0;
  std::string name;     // the file's DOS name, or "@" and a journal-directory file
  uint64_t value = 0;   // kOldBytes: the offset; kOldLength: the length
  uint64_t length = 0;  // kOldBytes: the number of old bytes; kComplete: of the change
};
// pending is false for a journal at rest; a journal that is not sound is
// refused (status Damaged, naming `what` and the fault).
struct JournalInspection {
  Status status;
  bool pending = false;
  std::vector<JournalEntryInfo> entries;
  bool ok() const { return status.ok(); }
};
JournalInspection InspectJournal(const std::string& what, const std::string& image);

// The host path of the journal file of slot n in dir, and of the registry.
std::string JournalPathOf(const std::string& dir, int slot);

}  // namespace qz

#endif  // QZ_DATA_JOURNAL_H_
