// The old state of the files a recovery is about to rewrite, kept aside in
// the store until the recovery has finished, so that a recovery killed or
// cut off by a power failure half-way can be undone and run again.
//
// Before the first change a recovery copies every file it will change
// (data file, index and map file, the price list's companions) to an aside
// file beside it, notes the size of its reject file, and then writes the
// manifest that names them all.  Once the manifest exists the old state can
// always be put back: Restore copies every aside file back over its file
// (in place, so that a station's hold on the file stays on it), removes a
// file that did not exist before, cuts the reject file back to its old size,
// and removes the set.  Drop removes the set when the recovery finished.
// The manifest is removed first in both, so a set without a manifest is a
// left-over that means nothing and is cleared by the next Keep.
//
// Names (DOS names, on the drive of the file they belong to): the file's
// name with its extension replaced by "RK" and its place in the set, 0 to
// 9 ("F:QzC1.Dat" -> "F:QzC1.RK0", "G:QzC1.IDX" -> "G:QzC1.RK1"); the
// manifest is the first file's name with the extension "RKJ".
//
// Manifest, a text file of lines ending in LF:
//   "keep-aside 1"
//   "file" TAB existed (0 or 1) TAB size in bytes TAB DOS name TAB aside name
//   "reject" TAB size before the recovery (-1: there was none) TAB DOS name
//            (one line per reject file)
// It is written to a temporary file and renamed into place, so it is there
// whole or not at all.  With QZ_SYNC=1 every aside file, the manifest and
// their directories are synced before the recovery changes anything, so a
// power failure is equivalent to a kill.
#ifndef QZ_RECOVERY_KEEP_ASIDE_H_
#define QZ_RECOVERY_KEEP_ASIDE_H_

#include <string>
#include <vector>

#include "platform/file_port.h"
#include "platform/status.h"

namespace qz {

class KeepAside {
 public:
  // The set of the recovery whose first file is `primary` (a DOS name).
  explicit KeepAside(std::string primary);

  // True when a manifest is there: a recovery of this file did not finish.
  bool Pending() const;

  // Keeps `files` (DOS names; the first is the primary) aside and notes the
  // reject file's size.  A file that does not exist is noted as such.  On
  // failure nothing is kept and nothing was changed.
  Status Keep(const std::vector<std::string>& files, const std::vector<std::string>& reject_files);

  // Puts the old state back and removes the set (nothing to do without a
  // manifest).  Safe to repeat after an interruption.
  Status Restore();

  // The recovery finished: removes the set.
  void Drop();

  const std::string& manifest() const { return manifest_; }

  // The aside name of a file at place `index` of a set.
  static std::string AsideName(const std::string& dos_name, int index);
  // A DOS name with its extension replaced (or added).
  static std::string WithExtension(const std::string& dos_name, const std::string& ext);

 private:
  std::string primary_;
  std::string manifest_;
};

// File helpers on DOS names for the recovery: whole-file reads and writes
// that report failures as a Status naming the file.
Status ReadWholeFile(const std::string& dos_name, std::string* bytes);
// Appends bytes to the file, creating it when absent.
Status AppendToFile(const std::string& dos_name, const std::string& bytes);
// The sync policy (QZ_SYNC=1) is the file port's SyncWanted.

}  // namespace qz

#endif  // QZ_RECOVERY_KEEP_ASIDE_H_
