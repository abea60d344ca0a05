// qzbackup: a consistent copy of a live store in one tar archive, and a
// store made again from one.
//
//   qzbackup STORE ARCHIVE.tar           while stations work
//   qzbackup --restore ARCHIVE.tar DIR   DIR new, or an empty directory
//
// The copy.  Every change to the store is a step of the station journal
// (data/journal.h), and the journal's step barrier lets the backup hold new
// steps off and wait for the ones under way to end (30 seconds at most):
// then every file of the store directory is between steps -- a data file
// with its index pair, the customers with their tickets, postings and
// items -- and all of them are read into memory at once, the stations'
// journals first.  The hold ends before the archive is written, so the
// stations wait only while the files are read.  A journal of a station that
// died in a step (its station gone, the journal still pending) is copied as
// it is, with the files it would put back: the restored store plays it back
// like the live one would.
//
// The restore reads the whole archive and checks it before anything is
// made: only plain files with plain names (no directory part, no "..", no
// links, devices or directories) are taken, each once.  The store is built
// in a new directory beside DIR and renamed into place when whole, so a
// failed restore leaves nothing; pending journals are then played back.
//
// Archive format: POSIX ustar.  Each file is a 512-byte header and its
// bytes, padded with zeros to a multiple of 512; two blocks of zeros end the
// archive.  Header fields (octal numbers are ASCII digits ended by NUL):
//     0  100  name, NUL-padded (a plain file name of the store)
//   100    8  mode "0000660"
//   108    8  uid "0000000"       116  8  gid "0000000"
//   124   12  size, 11 octal digits
//   136   12  modification time, 11 octal digits (seconds since 1970)
//   148    8  checksum: the byte sum of the header with this field taken as
//             8 spaces, 6 octal digits, NUL, space
//   156    1  type '0' (a regular file)
//   157  100  link name (zeros)
//   257    6  "ustar" NUL         263  2  version "00"
//   265   32  owner name          297 32  group name (zeros)
//   329  183  device numbers and name prefix (zeros)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "data/journal.h"
#include "platform/exit_codes.h"
#include "platform/file_port.h"
#include "platform/program_info.h"
#include "platform/text.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "qzbackup",
    .summary = "a consistent copy of a live store, and a store made from one",
    .usage =
        "qzbackup STORE ARCHIVE.tar\n"
        "qzbackup --restore ARCHIVE.tar DIR",
    .description =
        "Copies every file of the store directory STORE into the tar archive\n"
        "ARCHIVE.tar while stations work: it holds new steps of the stations off\n"
        "for as long as it reads the files (waiting up to 30 seconds for a step\n"
        "under way), so the copy is a state the store was in.\n"
        "--restore makes the store DIR (new, or an empty directory) from an\n"
        "archive; pending journals in it are played back, as a program would.",
    .environment =
        "QZ_DRIVES         only STORE itself is copied, not directories mapped to drives",
    .exit_statuses =
        "0   the archive or the store is made\n"
        "2   it could not be made (reason on standard error); nothing is left\n"
        "64  used wrongly (usage on standard error)",
};

constexpr size_t kBlock = 512;
constexpr uint64_t kMaxFile = uint64_t{1} << 34;
constexpr int kHoldTimeoutMs = 30000;

struct Member {
  std::string name;
  std::string bytes;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "qzbackup: %s\n", message.c_str());
  return qz::kExitStopped;
}

// A plain file name of a store: no directory part, nothing hidden behind
// control characters, not "." or "..".
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 99 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

void PutOctal(char* field, size_t width, uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
}

uint32_t HeaderSum(const unsigned char* h) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum;
}

std::string Header(const Member& m, time_t when) {
  std::string h(kBlock, '\0');
  std::memcpy(h.data(), m.name.data(), m.name.size());
  PutOctal(&h[100], 8, 0660);
  PutOctal(&h[108], 8, 0);
  PutOctal(&h[116], 8, 0);
  PutOctal(&h[124], 12, m.bytes.size());
  PutOctal(&h[136], 12, static_cast<uint64_t>(when));
  h[156] = '0';
  std::memcpy(&h[257], "ustar", 6);
  std::memcpy(&h[263], "00", 2);
  const uint32_t sum = HeaderSum(reinterpret_cast<const unsigned char*>(h.data()));
  std::snprintf(&h[148], 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

bool ParseOctal(const char* field, size_t width, uint64_t* value) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    v = v * 8 + static_cast<uint64_t>(field[i] - '0');
    if (v > kMaxFile) return false;
    digits = true;
  }
  for (; i < width; ++i) {
    if (field[i] != '\0' && field[i] != ' ') return false;
  }
  *value = v;
  return digits;
}

// The regular files of the directory, the stations' journals first; links
// and anything else are left out, as are the port's temporaries.
qz::Status ListStore(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return qz::Status::FromErrno(errno, dir, "read directory");
  std::vector<std::string> journals, others;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || qz::IsTemporaryName(n)) continue;
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (!PlainName(n)) continue;
    (qz::UpperText(n).rfind("QZSTEP.", 0) == 0 ? journals : others).push_back(n);
  }
  closedir(d);
  std::sort(journals.begin(), journals.end());
  std::sort(others.begin(), others.end());
  *names = journals;
  names->insert(names->end(), others.begin(), others.end());
  return qz::Status::OK();
}

int Backup(const std::string& store, const std::string& archive) {
  struct stat st;
  if (lstat(store.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(store + " is not a store directory");
  if (!qz::NameExists(store + "/Qz1.Mas") && !qz::NameExists(store + "/QZ1.MAS"))
    return Fail(store + " holds no store (no file table Qz1.Mas)");
  if (const char* drives = std::getenv("QZ_DRIVES"); drives != nullptr && *drives != '\0') {
    std::fprintf(stderr,
                 "qzbackup: QZ_DRIVES is set: only the files in %s are copied, not those of "
                 "drives mapped to other directories\n",
                 store.c_str());
  }
  std::vector<Member> members;
  timespec held_from{}, held_to{};
  {
    qz::StoreStepHold hold;
    qz::Status s = qz::HoldStoreSteps(store, kHoldTimeoutMs, &hold);
    if (!s.ok()) return Fail("the store's steps could not be held off: " + s.message());
    clock_gettime(CLOCK_MONOTONIC, &held_from);
    std::vector<std::string> names;
    s = ListStore(store, &names);
    if (!s.ok()) return Fail(s.message());
    for (const std::string& n : names) {
      Member m{n, {}};
      s = qz::ReadFileWhole(store + "/" + n, &m.bytes);
      if (s.IsNotFound()) continue;  // removed between two steps
      if (!s.ok()) return Fail(s.message());
      members.push_back(std::move(m));
    }
    clock_gettime(CLOCK_MONOTONIC, &held_to);
  }  // the stations go on
  const long held_ms =
      (held_to.tv_sec - held_from.tv_sec) * 1000 + (held_to.tv_nsec - held_from.tv_nsec) / 1000000;
  const time_t now = time(nullptr);
  std::string tar;
  for (const Member& m : members) {
    tar += Header(m, now);
    tar += m.bytes;
    tar.append((kBlock - m.bytes.size() % kBlock) % kBlock, '\0');
  }
  tar.append(2 * kBlock, '\0');
  qz::WholeFileOptions o;
  o.mode = 0660;
  qz::Status s = qz::WriteWholeFile(archive, tar, o);
  if (!s.ok()) return Fail(s.message());
  std::fprintf(stderr, "qzbackup: %zu files of %s in %s (steps held off for %ld ms)\n",
               members.size(), store.c_str(), archive.c_str(), held_ms);
  return qz::kExitOk;
}

// Reads and checks the whole archive.
qz::Status ReadArchive(const std::string& archive, std::vector<Member>* members) {
  std::string tar;
  qz::Status s = qz::ReadFileWhole(archive, &tar);
  if (!s.ok()) return s;
  std::set<std::string> seen;
  size_t at = 0;
  for (;;) {
    if (at + kBlock > tar.size()) return qz::Status::Damaged(archive + ": cut short");
    const auto* h = reinterpret_cast<const unsigned char*>(tar.data() + at);
    if (std::all_of(h, h + kBlock, [](unsigned char c) { return c == 0; })) break;
    uint64_t sum = 0, size = 0;
    if (!ParseOctal(reinterpret_cast<const char*>(h) + 148, 8, &sum) || sum != HeaderSum(h))
      return qz::Status::Damaged(archive + ": a header's checksum is wrong at byte " +
                                 std::to_string(at));
    const char* name_field = reinterpret_cast<const char*>(h);
    const std::string name(name_field, strnlen(name_field, 100));
    const char type = static_cast<char>(h[156]);
    if (type != '0' && type != '\0')
      return qz::Status::Invalid(archive + ": \"" + name +
                                 "\" is not a plain file (links, devices and directories "
                                 "are not taken)");
    if (h[345] != '\0' || !PlainName(name))
      return qz::Status::Invalid(archive + ": the name \"" + name +
                                 "\" would leave the store directory");
    if (!seen.insert(qz::UpperText(name)).second)
      return qz::Status::Invalid(archive + ": \"" + name + "\" is there twice");
    if (!ParseOctal(reinterpret_cast<const char*>(h) + 124, 12, &size))
      return qz::Status::Damaged(archive + ": the size of \"" + name + "\" is not valid");
    at += kBlock;
    if (size > tar.size() - at) return qz::Status::Damaged(archive + ": cut short");
    members->push_back({name, tar.substr(at, size)});
    at += (size + kBlock - 1) / kBlock * kBlock;
  }
  return qz::Status::OK();
}

bool EmptyDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  }
  closedir(d);
  return empty;
}

void RemoveBuilt(const std::string& dir, const std::vector<Member>& members) {
  for (const Member& m : members) (void)qz::RemoveFile(dir + "/" + m.name);
  rmdir(dir.c_str());
}

int Restore(const std::string& archive, std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  const bool exists = lstat(dir.c_str(), &st) == 0;
  if (exists && (!S_ISDIR(st.st_mode) || !EmptyDirectory(dir)))
    return Fail(dir + " exists and is not an empty directory; nothing was changed");
  std::vector<Member> members;
  qz::Status s = ReadArchive(archive, &members);
  if (!s.ok()) return Fail(s.message() + "; nothing was made");
  // Built beside its name, named when whole.
  const size_t slash = dir.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? dir : dir.substr(slash + 1);
  std::string work = parent + "/." + base + ".qzrestore-XXXXXX";
  if (mkdtemp(work.data()) == nullptr)
    return Fail("can not make a directory beside " + dir + ": " + std::strerror(errno));
  chmod(work.c_str(), 0770);
  for (const Member& m : members) {
    qz::File f;
    s = qz::OpenFile(work + "/" + m.name, qz::OpenOptions::CreateNew(), &f);
    if (s.ok()) s = f.Write(m.bytes);
    if (s.ok()) s = f.Sync();
    if (s.ok()) s = f.Close();
    if (!s.ok()) {
      RemoveBuilt(work, members);
      return Fail(s.message() + "; nothing was made");
    }
  }
  (void)qz::SyncDirectory(work);
  const qz::Status placed = qz::RenameFile(work, dir, false);
  if (!placed.ok()) {
    RemoveBuilt(work, members);
    return Fail("can not put the store in place as " + dir + ": " + placed.reason());
  }
  (void)qz::SyncDirectoryOf(dir);
  // A step that a station died in is put back, as the next program would.
  if (chdir(dir.c_str()) != 0) return Fail("can not enter " + dir + ": " + std::strerror(errno));
  qz::Journal journal(".");
  s = journal.PlayBackGone(true);
  if (!s.ok()) return Fail("the store is made in " + dir + ", but: " + s.message());
  std::fprintf(stderr, "qzbackup: %zu files restored in %s\n", members.size(), dir.c_str());
  return qz::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && std::strcmp(argv[i], "--restore") != 0)
      return qz::UsageError(kInfo, std::string("unknown argument \"") + argv[i] + "\"");
  }
  if (argc == 4 && std::strcmp(argv[1], "--restore") == 0) return Restore(argv[2], argv[3]);
  if (argc == 3 && argv[1][0] != '-') return Backup(argv[1], argv[2]);
  return qz::UsageError(kInfo, "give STORE ARCHIVE.tar, or --restore ARCHIVE.tar DIR");
}
