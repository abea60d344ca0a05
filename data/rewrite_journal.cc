// Rewriting a keyed record with its keys as one step, and the play-back of
// the rewrite journals older programs left (layout in rewrite_journal.h).
#include "data/rewrite_journal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/index_kit.h"
#include "data/journal.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "platform/file_port.h"

namespace qz {
namespace {

// The array has a fifth byte, the terminating zero; Encode and Decode pass the length 4 so that it
// stays out of the journal.
constexpr char kMagic[] = "QZRJ";

// The journal's host path: the data file's, with the extension RWJ.
std::string JournalPath(const std::string& data_path) {
  // A dot counts only after the last slash: "/d/QZC1.DAT" gives "/d/QZC1.RWJ", but "/a.b/QZC1"
  // gives "/a.b/QZC1.RWJ".
  size_t slash = data_path.rfind('/');
  size_t dot = data_path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return data_path + ".RWJ";
  }
  return data_path.substr(0, dot) + ".RWJ";
}

// The result is stored in journals, so changing either constant would make Decode refuse existing
// ones. The multiplication wraps at 64 bits. Reading the bytes as unsigned char keeps those above
// 127 from being sign-extended.
uint64_t Hash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Low byte first: 258 in 2 bytes is written as 2, 1. Higher bytes that do not fit are dropped.
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Moves at forward only on success; when too few bytes are left, neither at nor *v changes.
bool Take(const std::string& in, size_t& at, int bytes, uint64_t* v) {
  if (at + static_cast<size_t>(bytes) > in.size()) return false;
  *v = 0;
  for (int i = 0; i < bytes; ++i)
    *v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += static_cast<size_t>(bytes);
  return true;
}

// A 2-byte length, then that many characters. If the text is cut short, at already stands behind
// the length, so the caller has to give up rather than try again.
bool TakeText(const std::string& in, size_t& at, std::string* s) {
  uint64_t n = 0;
  if (!Take(in, at, 2, &n) || at + n > in.size()) return false;
  *s = in.substr(at, n);
  at += n;
  return true;
}

struct OldJournal {
  int record = 0;
  FileLayer::RecordBackup backup;
  std::vector<KeyChange> changes;
};

// The fixed parts take 20 bytes in front of the record, 1 for the change count and 8 for the hash:
// a 50-byte record without key changes makes 79 bytes.
std::string Encode(const OldJournal& j) {
  std::string out(kMagic, 4);
  Put(out, static_cast<uint32_t>(j.record), 4);
  Put(out, j.backup.bytes.size(), 4);
  Put(out, static_cast<uint64_t>(j.backup.file_size), 8);
  out += j.backup.bytes;
  Put(out, j.changes.size(), 1);
  for (const KeyChange& c : j.changes) {
    Put(out, static_cast<uint8_t>(c.keyno), 1);
    Put(out, c.old_key.size(), 2);
    out += c.old_key;
    Put(out, c.new_key.size(), 2);
    out += c.new_key;
  }
  // Hash(out) is computed before Put appends to out, so it covers everything in front of itself.
  // It has to stay the last item.
  Put(out, Hash(out), 8);
  return out;
}

// Checks the hash before using any length from the file. On false, *j may be partly filled and
// must not be used.
bool Decode(const std::string& in, OldJournal* j) {
  if (in.size() < 4 + 8 || in.compare(0, 4, kMagic, 4) != 0) return false;
  size_t at = in.size() - 8;
  uint64_t hash = 0;
  if (!Take(in, at, 8, &hash) || hash != Hash(in.substr(0, in.size() - 8))) return false;
  at = 4;
  uint64_t record = 0, n = 0, size = 0, count = 0;
  if (!Take(in, at, 4, &record) || !Take(in, at, 4, &n) || !Take(in, at, 8, &size)) return false;
  if (at + n > in.size()) return false;
  j->record = static_cast<int>(record);
  j->backup.record = j->record;
  j->backup.file_size = static_cast<int64_t>(size);
  j->backup.bytes = in.substr(at, n);
  at += n;
  if (!Take(in, at, 1, &count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    KeyChange c;
    uint64_t keyno = 0;
    if (!Take(in, at, 1, &keyno) || !TakeText(in, at, &c.old_key) ||
        !TakeText(in, at, &c.new_key)) {
      return false;
    }
    c.keyno = static_cast<int>(keyno);
    j->changes.push_back(std::move(c));
  }
  // Take checks against the full size, hash included, so a wrong length could run into the hash.
  // Requiring the end exactly in front of it catches that, and surplus bytes too.
  return at == in.size() - 8;
}

// The whole journal file; *there false when there is none.
Status ReadJournal(const std::string& path, const std::string& what, std::string* bytes,
                   bool* there) {
  *there = false;
  Status s = ReadFileWhole(path, bytes);
  if (s.IsNotFound()) return Status::OK();
  // The failure is rebuilt with the journal's DOS name in place of the host path; the kind,
  // operation and reason are kept.
  if (!s.ok()) return Status::Failure(s.kind(), what, s.operation(), s.reason());
  *there = true;
  return s;
}

// A journal that is already gone counts as removed, so repeating the step does no harm.
Status Erase(const std::string& path, const std::string& what) {
  Status s = RemoveFile(path);
  if (s.ok() || s.IsNotFound()) return Status::OK();
  return Status::Failure(s.kind(), what, "remove", s.reason());
}

// With the sync policy: the record file's writes reach the disk now.
Status SyncRewrite(FileLayer& files, int channel) {
  // Without the sync policy, or with no descriptor open on the channel, there is nothing to do and
  // the result is OK.
  if (!SyncWanted() || files.Fd(channel) < 0) return Status::OK();
  File f = File::Adopt(files.Fd(channel), files.DosName(channel));
  Status s = f.Sync();
  // The descriptor still belongs to the channel, so f must let go of it before it goes out of
  // scope.
  f.Release();
  return s;
}

}  // namespace

// The same rule as JournalPath, but for a DOS name, where the drive colon takes the slash's place:
// "F:QZC1.DAT" becomes "F:QZC1.RWJ".
std::string RewriteJournalName(std::string_view data_file_name) {
  std::string name(data_file_name);
  size_t colon = name.find(':');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (colon != std::string::npos && dot < colon)) return name + ".RWJ";
  return name.substr(0, dot) + ".RWJ";
}

// Must run before the record or a key is changed, because the backup is read from the file at this
// moment. On failure the rewrite has no journal to go back to.
Status BeginRewrite(FileLayer& files, int channel, int record,
                    const std::vector<KeyChange>& changes) {
  OldJournal j;
  j.record = record;
  j.changes = changes;
  Status s = files.BackUpRecord(channel, record, &j.backup);
  if (!s.ok()) return s;
  const std::string what = RewriteJournalName(files.DosName(channel));
  const std::string path = JournalPath(files.HostPath(channel));
  const std::string bytes = Encode(j);
  WholeFileOptions options;
  options.sync = SyncWanted();
  s = WriteWholeFile(path, bytes, options);
  if (!s.ok()) return Status::Failure(s.kind(), what, s.operation(), s.reason());
  return Status::OK();
}

// Can be repeated after an interruption: the journal is erased last, and keys already moved back
// are reported as not found and skipped.
Status RollBackRewrite(FileLayer& files, int channel, IndexKit& kit) {
  const std::string what = RewriteJournalName(files.DosName(channel));
  const std::string path = JournalPath(files.HostPath(channel));
  std::string bytes;
  bool there = false;
  Status read = ReadJournal(path, what, &bytes, &there);
  if (!read.ok() || !there) return read;
  OldJournal j;
  if (!Decode(bytes, &j)) return Erase(path, what);  // cut short before anything was touched
  const std::string slot = std::to_string(channel);
  // Last change first. If one key went from A to B and then from B to C, only C to B followed by B
  // to A leads back.
  for (auto it = j.changes.rbegin(); it != j.changes.rend(); ++it) {
    int16_t status = 0, record = 0, offset = 0;
    // MoveKeys sends the old key and then the new one; here they are swapped, which reverses the
    // move.
    kit.Command("R\\" + std::to_string(it->keyno) + "\\" + std::to_string(j.record) + "\\" + slot +
                    "\\" + it->new_key + "\\" + it->old_key,
                status, record, offset);
    if (status == kIdxKeyNotFound) continue;  // this key had not moved yet
    // Returns with the journal still in place and the record not yet restored, so the information
    // for another attempt is kept.
    if (status != kIdxOk) {
      return Status::Damaged(what + ": key " + std::to_string(it->keyno) + " of record " +
                             std::to_string(j.record) + " could not be moved back (index status " +
                             std::to_string(status) + ")");
    }
  }
  Status s = files.RestoreRecord(channel, j.backup);
  // The restored record is synced before the journal goes; in the other order, a crash in between
  // could lose both.
  if (s.ok()) s = SyncRewrite(files, channel);
  if (s.ok()) s = Erase(path, what);
  if (!s.ok()) return s;
  return Status::OK();
}

// Stops at the first refusal and undoes nothing itself: if the second of three changes fails, the
// first stays moved, the third is not tried, and failed_keyno names the second.
RewriteResult MoveKeys(IndexKit& kit, int channel, int record,
                       const std::vector<KeyChange>& changes) {
  RewriteResult r;
  const std::string slot = std::to_string(channel);
  for (const KeyChange& c : changes) {
    int16_t status = 0, rec = 0, offset = 0;
    kit.Command("R\\" + std::to_string(c.keyno) + "\\" + std::to_string(record) + "\\" + slot +
                    "\\" + c.old_key + "\\" + c.new_key,
                status, rec, offset);
    if (status != kIdxOk) {
      r.failed_keyno = c.keyno;
      r.index_status = status;
      r.status = Status::Invalid("key " + std::to_string(c.keyno) + " of record " +
                                 std::to_string(record) + " was not replaced");
      return r;
    }
  }
  return r;
}

Status BeginRewriteStep() { return StationJournal().Begin(); }

// The caller should go by the returned status, not by its own outcome: Commit can still fail after
// a good one.
Status EndRewriteStep(const Status& outcome) {
  Journal& j = StationJournal();
  if (!outcome.ok()) return j.Abort(outcome);
  return j.Commit();
}

// Locks record 0 of the channel, not the record being rewritten, so rewrites on one channel
// exclude each other whatever their record. A refusal is kept in held_, with the logged entry
// already removed.
RewriteLock::RewriteLock(NetState& net, int channel) : net_(net), channel_(channel) {
  int status = net_.LogRecord(channel_, 0);
  if (status == 0) status = net_.LockRecordSet(1);
  held_ = status == 0;
  if (!held_) {
    net_.ClearRecord(channel_, 0);
  }
}

RewriteLock::~RewriteLock() {
  // After a refusal the constructor has cleared the entry, so there is nothing left to release.
  if (!held_) return;
  net_.ClearRecord(channel_, 0);
}

}  // namespace qz
