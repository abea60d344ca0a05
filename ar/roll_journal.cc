// The roll journal: slot encoding and the file (layout in roll_journal.h).
#include "ar/roll_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/byte_order.h"
#include "data/records/customer.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/safe_write.h"
#include "platform/text.h"

namespace qz {
namespace {

// Encodes the state of a roll into fixed slots guarded by a checksum and keeps two of them in one
// small file. Create or Resume sets the sequence counter and maps the file; each Write then
// encodes the state and copies it over the slot that the previous write did not use. Reading does
// not need the mapping: LoadHost reads the bytes, decodes both slots and keeps the newer sound
// one, and both Load and UnfinishedRollStation rest on it. The writing side ends in a fatal call
// on an I/O error, while the reading side answers false or an empty string.
constexpr char kMagic[] = "QZRL";
// Seven amounts of 4 bytes and a date of 6 make 34, so before fills bytes 26 to 59 and after fills
// bytes 60 to 93 of a slot.
constexpr int kRolledSize = 34;

// The offset is not checked here, so the string must already hold the whole integer; the slot
// functions create or require 128 bytes before they come here.
uint8_t* At(std::string& s, size_t at) { return reinterpret_cast<uint8_t*>(s.data() + at); }
const uint8_t* At(const std::string& s, size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data() + at);
}
void PutU16(std::string& s, size_t at, uint32_t v) {
  StoreLe16(At(s, at), static_cast<uint16_t>(v));
}
void PutU32(std::string& s, size_t at, uint32_t v) { StoreLe32(At(s, at), v); }
uint32_t GetU16(const std::string& s, size_t at) { return LoadLe16(At(s, at)); }
uint32_t GetU32(const std::string& s, size_t at) { return LoadLe32(At(s, at)); }

// The byte is made unsigned before the xor, because a signed char of 0x80 would widen to
// 0xFFFFFF80 and change the upper bits too. The multiplication wraps at 32 bits, as the hash
// requires.
uint32_t Fnv1a(const std::string& s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 16777619u;
  }
  return h;
}

// Pads with blanks on the right or cuts to n, so the result has exactly n characters. A value that
// must be right-justified has to arrive that way: "5" in 2 becomes "5 ", not " 5".
std::string Fixed(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The newest sound slot of the journal at a host path.
bool LoadHost(const std::string& path, RollJournal* j) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes(2 * kJournalSlotSize, '\0');
  ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  if (n < 0) return false;
  // Cut to what was read, so that the loop sees whole slots only: from a file of 200 bytes it
  // tries the slot at 0 and skips the one at 128.
  bytes.resize(static_cast<size_t>(n));
  RollJournal best, slot;
  bool found = false;
  for (size_t at = 0; at + kJournalSlotSize <= bytes.size(); at += kJournalSlotSize) {
    if (DecodeJournalSlot(bytes.substr(at, kJournalSlotSize), &slot) &&
        (!found || slot.sequence > best.sequence)) {
      best = slot;
      found = true;
    }
  }
  // The caller's journal is left untouched when neither slot is sound.
  if (found) *j = best;
  return found;
}

}  // namespace

RolledFields RolledFields::Of(const CustomerRecord& c) {
  RolledFields f;
  f.previousBalance = c.previousBalance;
  f.currentPayments = c.currentPayments;
  f.currentCharges = c.currentCharges;
  f.currentFinanceCharge = c.currentFinanceCharge;
  f.age1Balance = c.age1Balance;
  f.age2Balance = c.age2Balance;
  f.age3Balance = c.age3Balance;
  f.cycleRollDate = Fixed(c.cycleRollDate, 6);
  return f;
}

// The dates are padded before they are compared, so an empty date equals the six blanks that
// Decode gives back for it.
bool RolledFields::operator==(const RolledFields& o) const {
  return previousBalance == o.previousBalance && currentPayments == o.currentPayments &&
         currentCharges == o.currentCharges && currentFinanceCharge == o.currentFinanceCharge &&
         age1Balance == o.age1Balance && age2Balance == o.age2Balance &&
         age3Balance == o.age3Balance && Fixed(cycleRollDate, 6) == Fixed(o.cycleRollDate, 6);
}

std::string RolledFields::Encode() const {
  std::string s;
  // The order of this list is the stored layout and must match the list in Decode, which finds
  // amount i at byte 4 * i.
  for (const Decimal* d : {&previousBalance, &currentPayments, &currentCharges,
                           &currentFinanceCharge, &age1Balance, &age2Balance, &age3Balance}) {
    s += EncodeAmount(*d);
  }
  return s + Fixed(cycleRollDate, 6);
}

RolledFields RolledFields::Decode(const std::string& bytes) {
  RolledFields f;
  Decimal* fields[] = {&f.previousBalance,      &f.currentPayments, &f.currentCharges,
                       &f.currentFinanceCharge, &f.age1Balance,     &f.age2Balance,
                       &f.age3Balance};
  // With i = 4, age1Balance comes from bytes 16 to 19. The input must hold at least 28 bytes, or
  // substr throws.
  for (int i = 0; i < 7; ++i)
    *fields[i] = DecodeAmount(bytes.substr(static_cast<size_t>(i) * 4, 4));
  f.cycleRollDate = bytes.substr(28, 6);
  return f;
}

std::string EncodeJournalSlot(const RollJournal& j) {
  std::string s(kJournalSlotSize, '\0');
  std::memcpy(s.data(), kMagic, 4);
  PutU32(s, 4, j.sequence);
  s[8] = j.selection;
  // Each replacement is exactly as long as the range it replaces; any other length would shift the
  // fields behind it.
  s.replace(9, 2, Fixed(j.cycle_code, 2));
  s.replace(11, 6, Fixed(j.roll_date, 6));
  PutU16(s, 17, j.count);
  PutU16(s, 19, j.done);
  s[21] = static_cast<char>(j.phase);
  PutU16(s, 22, j.record);
  PutU16(s, 24, j.updated);
  s.replace(26, kRolledSize, j.before.Encode());
  s.replace(60, kRolledSize, j.after.Encode());
  // Done last, because the checksum covers every byte set above, along with the zeros left between
  // the after fields and byte 124.
  PutU32(s, 124, Fnv1a(s, 124));
  return s;
}

bool DecodeJournalSlot(const std::string& s, RollJournal* j) {
  if (s.size() < static_cast<size_t>(kJournalSlotSize)) return false;
  if (s.compare(0, 4, kMagic) != 0 || GetU32(s, 124) != Fnv1a(s, 124)) return false;
  const char sel = s[8], phase = s[21];
  // The phase is checked before the cast below, so that r.phase can hold only one of the three
  // named values.
  if ((sel != 'E' && sel != 'C') || phase < '0' || phase > '2') return false;
  RollJournal r;
  r.sequence = GetU32(s, 4);
  r.selection = sel;
  r.cycle_code = s.substr(9, 2);
  r.roll_date = s.substr(11, 6);
  r.count = static_cast<uint16_t>(GetU16(s, 17));
  r.done = static_cast<uint16_t>(GetU16(s, 19));
  r.phase = static_cast<RollPhase>(phase);
  r.record = static_cast<uint16_t>(GetU16(s, 22));
  r.updated = static_cast<uint16_t>(GetU16(s, 24));
  r.before = RolledFields::Decode(s.substr(26, kRolledSize));
  r.after = RolledFields::Decode(s.substr(60, kRolledSize));
  if (r.done > r.count) return false;
  *j = r;
  return true;
}

std::string RollJournalName(const std::string& data_file_name, const std::string& tag) {
  return data_file_name.substr(0, 2) + "QZROLL." + tag;
}

std::string UnfinishedRollStation(const std::string& customer_data_file_name) {
  // Any station's journal: the drive's directory is listed for the journal
  // name with any station after it (names match without regard to case);
  // the roll's own work name (the journal's name + ".new") is never one.
  const std::string prefix = RollJournalName(customer_data_file_name, "");
  const bool drive = prefix.size() >= 2 && prefix[1] == ':';
  const std::string stem = drive ? prefix.substr(2) : prefix;
  // The "1" merely completes a name that can be resolved; only the directory of the result is
  // used.
  HostPath host = ResolveDosName(prefix + "1");
  if (!host.ok || stem.empty()) return "";
  const std::filesystem::path dir = std::filesystem::path(host.path).parent_path();
  std::vector<std::string> found;
  std::error_code ec;
  // Errors go to ec instead of being thrown; a directory that cannot be listed ends the loop, and
  // the stations found up to then still count.
  for (auto it = std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0)
      continue;
    const std::string station = name.substr(stem.size());
    if (station.find('.') != std::string::npos) continue;
    RollJournal j;
    if (LoadHost(it->path().string(), &j) && j.done < j.count) found.push_back(station);
  }
  if (found.empty()) return "";
  // Directory order is not defined, so the smallest name is chosen to make the answer stable. They
  // compare as text: "10" comes before "2".
  return *std::min_element(found.begin(), found.end());
}

RollJournalFile::~RollJournalFile() { Close(); }

// Both members are reset, so closing twice does no harm. The file itself stays, which lets a later
// Resume pick it up.
void RollJournalFile::Close() {
  if (map_ != nullptr) munmap(map_, kJournalFileSize);
  map_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RollJournalFile::Load(const std::string& dos_name, RollJournal* j) {
  HostPath host = ResolveDosName(dos_name);
  return host.ok && LoadHost(host.path, j);
}

void RollJournalFile::Open(bool create) {
  HostPath host = ResolveDosName(dos_name_);
  if (!host.ok) FatalIoError(dos_name_, host.error);
  path_ = host.path;
  const char* sync = std::getenv("QZ_SYNC");
  sync_ = sync != nullptr && std::strcmp(sync, "1") == 0;
  Close();
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
  fd_ = open(path_.c_str(), flags, 0666);
  if (fd_ < 0) FatalIoErrno(dos_name_, errno);
  // Both slots are written out before the file is mapped, so that a store
  // into the mapping never lands on a block the disk has yet to find room
  // for (that would kill the program instead of reporting a full disk).
  struct stat st;
  if (fstat(fd_, &st) != 0) FatalIoErrno(dos_name_, errno);
  // Only the missing tail is added, so slots already there are kept: a file of 200 bytes gets 56
  // zeros. A file fresh from Create has its full size.
  if (st.st_size < kJournalFileSize) {
    const std::string zeros(static_cast<size_t>(kJournalFileSize - st.st_size), '\0');
    ssize_t n = pwrite(fd_, zeros.data(), zeros.size(), st.st_size);
    if (n != static_cast<ssize_t>(zeros.size())) FatalIoErrno(dos_name_, n < 0 ? errno : ENOSPC);
  }
  void* m = mmap(nullptr, kJournalFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) FatalIoErrno(dos_name_, errno);
  map_ = static_cast<char*>(m);
}

void RollJournalFile::Create(const std::string& dos_name, RollJournal& j) {
  dos_name_ = dos_name;
  // Written whole under a work name and renamed, so that the name never
  // holds a journal without a sound slot.
  HostPath host = ResolveDosName(dos_name);
  if (!host.ok) FatalIoError(dos_name, host.error);
  const std::string work = host.path + ".new";
  int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) FatalIoErrno(dos_name, errno);
  j.sequence = 1;
  // Sequence 1 belongs in slot 1, so slot 0 starts as zeros, which fail the magic test; the next
  // Write, number 2, fills it.
  std::string bytes = std::string(kJournalSlotSize, '\0') + EncodeJournalSlot(j);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    int err = errno == 0 ? ENOSPC : errno;
    close(fd);
    unlink(work.c_str());
    FatalIoErrno(dos_name, err);
  }
  // The data is forced out before the rename, so that the final name cannot come to stand for
  // contents still missing on the disk.
  if (fdatasync(fd) != 0 || close(fd) != 0 || rename(work.c_str(), host.path.c_str()) != 0) {
    int err = errno;
    unlink(work.c_str());
    FatalIoErrno(dos_name, err);
  }
  // The name too: a journal lost with its directory entry after a power cut
  // would let a new roll start over customers this one rolls.
  SyncDirectoryOf(host.path);
  sequence_ = 1;
  Open(false);
}

// The counter goes on from the loaded sequence, so j must be the newest slot: after 7 the next
// write is 8 and goes to slot 0, leaving 7 whole.
void RollJournalFile::Resume(const std::string& dos_name, const RollJournal& j) {
  dos_name_ = dos_name;
  sequence_ = j.sequence;
  Open(false);
}

void RollJournalFile::Write(RollJournal& j) {
  j.sequence = ++sequence_;
  const std::string bytes = EncodeJournalSlot(j);
  if (map_ == nullptr) FatalIoErrno(dos_name_, EBADF);
  const size_t at = static_cast<size_t>(j.sequence % 2) * kJournalSlotSize;
  // A copy cut short leaves a slot whose checksum does not match, and the reader falls back to the
  // other one.
  std::memcpy(map_ + at, bytes.data(), bytes.size());
  if (sync_ && msync(map_, kJournalFileSize, MS_SYNC) != 0) FatalIoErrno(dos_name_, errno);
}

void RollJournalFile::Remove() {
  Close();
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace qz
