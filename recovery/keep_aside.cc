// Keeping a recovery's files aside in the station journal and putting them
// back (see keep_aside.h).
//
// Marker (the primary's name with the extension "RKJ"), a text file of one
// line ending in LF:
//   "recovery journal" TAB the primary file's DOS name
// (empty, or part of that line, when a kill met its making).
//
// Older marker, lines ending in LF:
//   "keep-aside 1"
//   "file" TAB existed (0 or 1) TAB size in bytes TAB DOS name TAB the DOS
//          name of its copy (the name with the extension "RK" and its
//          place in the set, 0 to 9)
//   "reject" TAB size before the recovery (-1: there was none) TAB DOS name
#include "recovery/keep_aside.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "data/file_names.h"
#include "data/journal.h"
#include "platform/paths.h"

namespace qz {
namespace {

constexpr const char* kMarkerLine = "recovery journal";
constexpr const char* kOldMarkerLine = "keep-aside 1";
constexpr const char* kProgress = "RECOVERY";

bool Resolve(const std::string& dos_name, std::string* path, Status* failure) {
  HostPath h = ResolveDosName(dos_name);
  if (!h.ok) {
    *failure = Status::Invalid(dos_name + ": " + h.error);
    return false;
  }
  *path = h.path;
  return true;
}

// The file port names the host path; messages name the DOS name.
Status Named(const std::string& dos_name, const std::string& path, Status s) {
  if (s.ok() || s.file() != path) return s;
  Status named = Status::Failure(s.kind(), dos_name, s.operation(), s.reason());
  return named;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return f;
}

}  // namespace

Status ReadWholeFile(const std::string& dos_name, std::string* bytes) {
  std::string path;
  Status failure;
  if (!Resolve(dos_name, &path, &failure)) return failure;
  Status s = ReadFileWhole(path, bytes);
  if (s.IsNotFound()) return Status::NotFound(dos_name + " does not exist");
  return Named(dos_name, path, s);
}

Status AppendToFile(const std::string& dos_name, const std::string& bytes) {
  std::string path;
  Status failure;
  if (!Resolve(dos_name, &path, &failure)) return failure;
  File f;
  Status s = OpenFile(path, OpenOptions::CreateOrOpen(), &f);
  uint64_t before = 0;
  if (s.ok()) s = f.Size(&before);
  if (s.ok()) s = f.WriteAt(before, bytes);
  if (s.ok()) s = f.SyncIfWanted();
  // A part-written append is taken back, so the file holds whole entries.
  if (!s.ok() && f.is_open()) (void)f.Truncate(before);
  if (s.ok()) s = f.Close();
  return Named(dos_name, path, s);
}

// The last dot counts only when it comes after the drive colon. In "F:QzC1.Dat" the colon is at 1
// and the dot at 6, so the stem is "F:QzC1"; a name without a dot is kept whole and gains the
// extension.
std::string KeepAside::WithExtension(const std::string& dos_name, const std::string& ext) {
  size_t colon = dos_name.find(':');
  size_t start = colon == std::string::npos ? 0 : colon + 1;
  size_t dot = dos_name.rfind('.');
  std::string stem =
      (dot != std::string::npos && dot >= start) ? dos_name.substr(0, dot) : dos_name;
  return stem + "." + ext;
}

KeepAside::KeepAside(std::string primary)
    : primary_(std::move(primary)), marker_(RecoveryListName(primary_)) {}

KeepAside::~KeepAside() {
  // A transaction still open here was neither dropped nor restored: undone.
  if (active_) (void)Restore();
}

bool KeepAside::Pending() const {
  HostPath h = ResolveDosName(marker_);
  return h.ok && NameExists(h.path);
}

Status KeepAside::Keep(const std::vector<std::string>& files,
                       const std::vector<std::string>& reject_files,
                       const std::string* primary_bytes) {
  Journal& j = StationJournal();
  Status s = j.Begin();
  if (!s.ok()) return s;
  active_ = true;
  // Nothing but the files made here has changed yet: on a failure they go
  // again, whatever the journal could still write.
  std::vector<std::string> made;
  auto fail = [&](Status why) {
    (void)j.Abort(why);
    active_ = false;
    open_.clear();
    for (const std::string& path : made) (void)RemoveFile(path, false);
    return why;
  };
  auto create = [&](const std::string& name, const std::string& path, File* f) -> Status {
    Status st = OpenFile(path, OpenOptions::CreateNew(), f);
    if (!st.ok()) return Named(name, path, st);
    made.push_back(path);
    return Named(name, path, j.Created({f->fd(), name}));
  };
  // The marker first: while the transaction is pending, no other program
  // opens the file.
  std::string marker_path;
  if (!Resolve(marker_, &marker_path, &s)) return fail(s);
  {
    // Its line is written before the journal notes it, so that a marker
    // whose creation the journal does not know still says what it is.
    File m;
    s = Named(marker_, marker_path, OpenFile(marker_path, OpenOptions::CreateNew(), &m));
    if (s.ok()) made.push_back(marker_path);
    if (s.ok()) s = m.WriteAt(0, std::string(kMarkerLine) + "\t" + primary_ + "\n");
    if (s.ok()) s = m.SyncIfWanted();
    if (s.ok()) s = j.Created({m.fd(), marker_});
    if (s.ok()) s = m.Close();
    if (!s.ok()) return fail(Named(marker_, marker_path, s));
  }
  // The files that are there, covered whole (a reject file, only ever
  // appended to, by its length), and the journal made safe; then the files
  // that are not there yet, each created and noted at once, so that a kill
  // in between leaves at most that one empty file.
  std::vector<std::pair<std::string, std::string>> absent;
  for (size_t i = 0; i < files.size() + reject_files.size(); ++i) {
    const bool reject = i >= files.size();
    const std::string& name = reject ? reject_files[i - files.size()] : files[i];
    std::string path;
    if (!Resolve(name, &path, &s)) return fail(s);
    if (!NameExists(path)) {
      if (reject) {
        absent_rejects_.push_back(name);
      } else {
        absent.emplace_back(name, path);
      }
      continue;
    }
    File f;
    s = OpenFile(path, OpenOptions::ReadWrite(), &f);
    uint64_t size = 0;
    if (s.ok()) s = f.Size(&size);
    if (s.ok()) {
      if (reject) {
        s = j.Cover({f.fd(), name}, size, 0);
      } else if (name == primary_ && primary_bytes != nullptr && primary_bytes->size() == size) {
        s = j.CoverKnown({f.fd(), name}, size, 0, *primary_bytes);
      } else {
        s = j.CoverWhole({f.fd(), name});
      }
    }
    if (!s.ok()) return fail(Named(name, path, s));
    open_.push_back(std::move(f));
  }
  s = j.PutProgress(kProgress, primary_ + " kept");
  if (s.ok()) s = j.Ready();
  if (!s.ok()) return fail(s);
  for (const auto& [name, path] : absent) {
    File f;
    s = create(name, path, &f);
    if (!s.ok()) return fail(s);
    open_.push_back(std::move(f));
  }
  return Status::OK();
}

Status KeepAside::Append(const std::string& dos_name, const std::string& bytes) {
  auto it = std::find(absent_rejects_.begin(), absent_rejects_.end(), dos_name);
  if (active_ && it != absent_rejects_.end()) {
    absent_rejects_.erase(it);
    std::string path;
    Status s;
    if (!Resolve(dos_name, &path, &s)) return s;
    File f;
    s = OpenFile(path, OpenOptions::CreateNew(), &f);
    if (s.ok()) s = StationJournal().Created({f.fd(), dos_name});
    if (!s.ok()) return Named(dos_name, path, s);
    open_.push_back(std::move(f));
  }
  return AppendToFile(dos_name, bytes);
}

Status KeepAside::WriteChanged(const std::string& dos_name, const std::string& before,
                               const std::string& now) {
  if (!active_) return Status::Invalid(dos_name + ": written outside its recovery");
  Journal& j = StationJournal();
  std::string path;
  Status failure;
  if (!Resolve(dos_name, &path, &failure)) return failure;
  File opened;
  failure = OpenFile(path, OpenOptions::ReadWrite(), &opened);
  if (!failure.ok()) return Named(dos_name, path, failure);
  open_.push_back(std::move(opened));
  File& f = open_.back();
  const JournalFile jf{f.fd(), dos_name};
  const uint64_t old_length = before.size();
  // The ranges that differ, joined across gaps smaller than a page (fewer,
  // larger entries and writes).
  constexpr size_t kJoin = 4096;
  const size_t common = std::min(before.size(), now.size());
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t at = 0; at < common;) {
    const size_t chunk = std::min<size_t>(kJoin, common - at);
    if (std::memcmp(before.data() + at, now.data() + at, chunk) == 0) {
      at += chunk;
      continue;
    }
    if (!ranges.empty() && ranges.back().second + kJoin >= at) {
      ranges.back().second = at + chunk;
    } else {
      ranges.emplace_back(at, at + chunk);
    }
    at += chunk;
  }
  if (now.size() > common) ranges.emplace_back(common, now.size());
  Status s;
  // The old length is noted even when nothing else changes.
  s = j.CoverKnown(jf, old_length, 0, std::string_view());
  for (const auto& [a, b] : ranges) {
    if (!s.ok()) break;
    if (a < old_length)
      s = j.CoverKnown(jf, old_length, a,
                       std::string_view(before).substr(a, std::min<size_t>(b, old_length) - a));
  }
  if (s.ok()) s = j.Ready();
  for (const auto& [a, b] : ranges) {
    if (!s.ok()) break;
    s = f.WriteAt(a, std::string_view(now).substr(a, b - a));
  }
  if (!s.ok()) s = Named(dos_name, path, s);
  if (s.ok() && now.size() < old_length) s = j.SetLength(jf, now.size());
  return s;
}

Status KeepAside::CoverAhead(const std::string& dos_name, const std::string& before, size_t from) {
  if (!active_) return Status::Invalid(dos_name + ": written outside its recovery");
  Journal& j = StationJournal();
  std::string path;
  Status s;
  if (!Resolve(dos_name, &path, &s)) return s;
  File f;
  s = OpenFile(path, OpenOptions::ReadWrite(), &f);
  if (!s.ok()) return Named(dos_name, path, s);
  if (from < before.size())
    s = j.CoverKnown({f.fd(), dos_name}, before.size(), from,
                     std::string_view(before).substr(from));
  if (s.ok()) s = j.Ready();
  if (!s.ok()) return Named(dos_name, path, s);
  open_.push_back(std::move(f));
  return Status::OK();
}

Status KeepAside::Phase(const std::string& phase) {
  if (!active_) return Status::OK();
  Journal& j = StationJournal();
  Status s = j.PutProgress(kProgress, primary_ + " " + phase);
  if (s.ok()) s = j.Ready();
  return s;
}

Status KeepAside::Drop() {
  if (!active_) return Status::OK();
  Journal& j = StationJournal();
  Status s = j.PutProgress(kProgress, "");
  if (s.ok()) s = j.Commit();
  if (!s.ok()) {
    (void)Restore();
    return s;
  }
  active_ = false;
  open_.clear();
  // The marker goes after the commit: a kill in between leaves a marker of
  // a finished recovery, which the next start removes.
  std::string path;
  Status failure;
  if (!Resolve(marker_, &path, &failure)) return failure;
  s = RemoveFile(path, SyncWanted());
  return s.IsNotFound() ? Status::OK() : Named(marker_, path, s);
}

Status KeepAside::Restore() {
  Journal& j = StationJournal();
  Status s;
  if (active_) {
    active_ = false;
    s = j.Abort(Status::OK());
    open_.clear();
    if (!s.ok()) return s;
  }
  std::string path;
  Status failure;
  if (!Resolve(marker_, &path, &failure)) return failure;
  std::string text;
  s = ReadFileWhole(path, &text);
  if (s.IsNotFound()) return Status::OK();
  if (!s.ok()) return Named(marker_, path, s);
  if (text.rfind(kOldMarkerLine, 0) == 0) return RestoreOldForm(text);
  // A marker cut short by a kill while it was made (empty, or part of its
  // line) is this form too: nothing was covered yet.
  const std::string line = kMarkerLine;
  const bool ours = text.rfind(line, 0) == 0 ||
                    (text.size() < line.size() && line.compare(0, text.size(), text) == 0);
  if (!ours) {
    return Status::Damaged(marker_ + ": not a recovery's marker; the files it names are left " +
                           "as they are");
  }
  // A recovery cut off: its transaction is played back with every pending
  // journal of a gone station (the marker is among the files it created).
  s = j.PlayBackGone(true);
  if (!s.ok()) return s;
  s = RemoveFile(path, SyncWanted());
  return s.IsNotFound() ? Status::OK() : Named(marker_, path, s);
}

// The older marker: copies of the files beside them ("file" TAB existed
// TAB size TAB DOS name TAB copy's DOS name) and the reject files' sizes
// ("reject" TAB size, -1 for none, TAB DOS name).
Status KeepAside::RestoreOldForm(const std::string& text) {
  struct Entry {
    bool reject = false, existed = false;
    int64_t size = 0;
    std::string name, aside;
  };
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(line);
    Entry e;
    if (f[0] == "file" && f.size() == 5) {
      e.existed = f[1] == "1";
      e.size = std::strtoll(f[2].c_str(), nullptr, 10);
      e.name = f[3];
      e.aside = f[4];
    } else if (f[0] == "reject" && f.size() == 3) {
      e.reject = true;
      e.size = std::strtoll(f[1].c_str(), nullptr, 10);
      e.name = f[2];
    } else {
      return Status::Damaged(
          marker_ + ": not a keep-aside manifest; the files it keeps are left as they are");
    }
    entries.push_back(e);
  }
  const bool sync = SyncWanted();
  Status s;
  for (const Entry& e : entries) {
    std::string path;
    if (!Resolve(e.name, &path, &s)) return s;
    if (e.reject) {
      if (e.size < 0) {
        s = RemoveFile(path, sync);
      } else if (NameExists(path)) {
        File f;
        s = OpenFile(path, OpenOptions::ReadWrite(), &f);
        if (s.ok()) s = f.Truncate(static_cast<uint64_t>(e.size));
      }
    } else if (!e.existed) {
      s = RemoveFile(path, sync);
    } else {
      std::string aside_path, bytes;
      if (!Resolve(e.aside, &aside_path, &s)) return s;
      s = Named(e.aside, aside_path, ReadFileWhole(aside_path, &bytes));
      if (s.ok() && static_cast<int64_t>(bytes.size()) != e.size)
        return Status::Damaged(e.aside + " is not the whole copy of " + e.name);
      // In place, so that a station's hold on the file stays on it.
      File f;
      if (s.ok()) s = OpenFile(path, OpenOptions::CreateOrOpen(), &f);
      if (s.ok()) s = f.WriteAt(0, bytes);
      if (s.ok()) s = f.Truncate(bytes.size());
      if (s.ok() && sync) s = f.Sync();
    }
    if (s.IsNotFound()) s = Status::OK();
    if (!s.ok()) return Named(e.name, path, s);
  }
  std::string marker_path;
  if (!Resolve(marker_, &marker_path, &s)) return s;
  s = RemoveFile(marker_path, sync);
  if (!s.ok() && !s.IsNotFound()) return Named(marker_, marker_path, s);
  for (const Entry& e : entries) {
    std::string aside_path;
    if (!e.reject && e.existed && Resolve(e.aside, &aside_path, &s))
      (void)RemoveFile(aside_path, false);
  }
  return Status::OK();
}

}  // namespace qz
