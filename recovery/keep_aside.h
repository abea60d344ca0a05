// The old state of the files a recovery is about to rewrite, kept aside in
// the station journal (data/journal.h) until the recovery has finished, so
// that a recovery killed or cut off by a power failure half-way changes
// nothing.
//
// Keep begins one transaction of the station journal for the whole
// recovery: a marker file is created (the file's name with the extension
// "RKJ"), every file the recovery will change is covered whole (data file,
// index and map file, the index's own journal, the price list's
// companions; a data file the recovery writes whole at the end is covered
// there instead, by the ranges that change, see WriteChanged), a file that
// is not there yet (a lost index) is created
// empty and noted as created, and each reject file's length is noted (what is appended is cut
// off again); the recovery's phase is the journal's progress record
// "RECOVERY".  A reject file that is not there is created when the
// recovery first appends to it, inside the transaction.  Drop commits the transaction (with
// QZ_SYNC=1 every covered file is synced first) and removes the marker.  Restore undoes it at once.
//
// After a kill the journal is pending and the marker is there: the file
// layer refuses every other program the file ("Recovery Of F:QzC1.Dat Not
// Finished - Run File Recovery") until the journal is played back -- by
// the next start of the recovery program, or of the recovery of that file
// (Pending, then Restore), which puts every covered file back as it was and
// removes the files the transaction created, the marker among them.  A
// marker left by a kill after the commit names a finished recovery and is
// removed.
//
// An older form of the marker named copies of the files beside them;
// Restore still puts such copies back and removes them, and refuses a
// marker of any other form, leaving the files as they are.  Both forms are
// given at the top of keep_aside.cc.
//
// Every file call goes through the file port (platform/file_port.h): no
// link at a store name is followed, and nothing is left beside the files.
#ifndef QZ_RECOVERY_KEEP_ASIDE_H_
#define QZ_RECOVERY_KEEP_ASIDE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/file_port.h"
#include "platform/status.h"

namespace qz {

class KeepAside {
 public:
  // The set of the recovery whose first file is `primary` (a DOS name).
  explicit KeepAside(std::string primary);
  ~KeepAside();
  KeepAside(const KeepAside&) = delete;
  KeepAside& operator=(const KeepAside&) = delete;

  // True when a marker is there: a recovery of this file did not finish.
  bool Pending() const;

  // Keeps `files` (DOS names; the first is the primary) aside and notes the
  // reject files' lengths.  primary_bytes, when given, are the primary's
  // bytes as just read (they are taken instead of reading it again when
  // the file still has their length).  On failure nothing is kept and
  // nothing was changed.
  Status Keep(const std::vector<std::string>& files, const std::vector<std::string>& reject_files,
              const std::string* primary_bytes = nullptr);

  // Appends to one of the reject files; one that was not there is created
  // inside the transaction (and so removed again by its play-back).
  Status Append(const std::string& dos_name, const std::string& bytes);

  // Makes the file `dos_name` hold `now` instead of `before` (its bytes as
  // read at the start, under sole use): only the ranges that differ are
  // covered in the journal, by their old bytes, and written; a file that
  // gets shorter is cut (the cut bytes covered first).  The file stays
  // open here until the commit.
  Status WriteChanged(const std::string& dos_name, const std::string& before,
                      const std::string& now);

  // Keeps `before` (the file's bytes as read at the start) aside from byte
  // `from` to its end, ahead of WriteChanged, which then need not.
  Status CoverAhead(const std::string& dos_name, const std::string& before, size_t from);

  // Notes the recovery's phase ("examined", "rebuilding", ...).
  Status Phase(const std::string& phase);

  // Puts the old state back: this process's own transaction at once, or a
  // pending one of a recovery that was cut off; removes the marker.  Safe
  // to repeat after an interruption.
  Status Restore();

  // The recovery finished: commits and removes the marker.
  Status Drop();

  const std::string& marker() const { return marker_; }

  // A DOS name with its extension replaced (or added).
  static std::string WithExtension(const std::string& dos_name, const std::string& ext);

 private:
  Status RestoreOldForm(const std::string& text);

  std::string primary_;
  std::string marker_;
  bool active_ = false;                      // this process's transaction is open
  std::vector<File> open_;                   // the covered files, open until the commit
  std::vector<std::string> absent_rejects_;  // reject files to create when first written
};

// File helpers on DOS names for the recovery, through the file port:
// whole-file reads and appends that report failures as a Status naming the
// file.
Status ReadWholeFile(const std::string& dos_name, std::string* bytes);
// Appends bytes to the file, creating it when absent.
Status AppendToFile(const std::string& dos_name, const std::string& bytes);

}  // namespace qz

#endif  // QZ_RECOVERY_KEEP_ASIDE_H_
