// The roll journal: slot encoding and the file (layout in roll_journal.h).
#include "ar/roll_journal.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/byte_order.h"
#include "data/journal.h"
#include "data/records/customer.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {
namespace {

// Turns a roll's state into fixed-layout bytes and back, in two forms: a 128-byte slot of a
// two-slot journal file, and a 22-byte progress record that leaves out the before and after
// fields. Decoders check the bytes first and fill the caller's struct only when the whole record
// holds together. The file class goes through Create or Resume, then Write, then Remove; its
// sequence number picks the slot each write goes to, so the two must stay in step. The station
// search reads both forms and reports a station only while customers remain to be done.
constexpr char kMagic[] = "QZRL";
// Seven 4-byte amounts and a 6-byte date: 7 * 4 + 6 = 34. The slot offsets rest on it: before runs
// from 26 to 59, after from 60 to 93.
constexpr int kRolledSize = 34;

uint8_t* At(std::string& s, size_t at) { return reinterpret_cast<uint8_t*>(s.data() + at); }
const uint8_t* At(const std::string& s, size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data() + at);
}
// Only the low 16 bits of v are kept. The caller must have sized s already, as nothing here checks
// the range.
void PutU16(std::string& s, size_t at, uint32_t v) {
  StoreLe16(At(s, at), static_cast<uint16_t>(v));
}
void PutU32(std::string& s, size_t at, uint32_t v) { StoreLe32(At(s, at), v); }
uint32_t GetU16(const std::string& s, size_t at) { return LoadLe16(At(s, at)); }
uint32_t GetU32(const std::string& s, size_t at) { return LoadLe32(At(s, at)); }

// Hashes the first n bytes, XOR before multiply, which is what makes it FNV-1a and not FNV-1. The
// cast to uint8_t keeps a byte above 127 from being sign-extended into the upper bits of h.
uint32_t Fnv1a(const std::string& s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 16777619u;
  }
  return h;
}

// Pads with blanks on the right or cuts to exactly n characters. It doesn't justify: a cycle code
// must arrive right-justified already, since "5" would become "5 ".
std::string Fixed(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The newest sound slot of the journal at a host path.
bool LoadHost(const std::string& path, RollJournal* j) {
  std::string bytes;
  if (!ReadFileWhole(path, &bytes).ok()) return false;
  // Bytes past the second slot are ignored, however long the file is.
  if (bytes.size() > 2 * kJournalSlotSize) bytes.resize(2 * kJournalSlotSize);
  RollJournal best, slot;
  bool found = false;
  // Only whole slots are tried: a file of 200 bytes offers just the first, one under 128 bytes
  // none.
  for (size_t at = 0; at + kJournalSlotSize <= bytes.size(); at += kJournalSlotSize) {
    // found is tested first because best holds no real sequence until one slot has decoded.
    if (DecodeJournalSlot(bytes.substr(at, kJournalSlotSize), &slot) &&
        (!found || slot.sequence > best.sequence)) {
      best = slot;
      found = true;
    }
  }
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

// The dates are compared as they would be stored, so a short or empty date equals the same date
// padded with blanks, as it comes back from a slot.
bool RolledFields::operator==(const RolledFields& o) const {
  return previousBalance == o.previousBalance && currentPayments == o.currentPayments &&
         currentCharges == o.currentCharges && currentFinanceCharge == o.currentFinanceCharge &&
         age1Balance == o.age1Balance && age2Balance == o.age2Balance &&
         age3Balance == o.age3Balance && Fixed(cycleRollDate, 6) == Fixed(o.cycleRollDate, 6);
}

// The order of the amounts is the stored format and must match the pointer list in Decode.
std::string RolledFields::Encode() const {
  std::string s;
  for (const Decimal* d : {&previousBalance, &currentPayments, &currentCharges,
                           &currentFinanceCharge, &age1Balance, &age2Balance, &age3Balance}) {
    s += EncodeAmount(*d);
  }
  return s + Fixed(cycleRollDate, 6);
}

// The bytes must be a full 34-byte group: substr throws when its start lies past the end. Amount i
// starts at i * 4, so age3Balance (i = 6) takes bytes 24 to 27 and the date follows at 28.
RolledFields RolledFields::Decode(const std::string& bytes) {
  RolledFields f;
  Decimal* fields[] = {&f.previousBalance,      &f.currentPayments, &f.currentCharges,
                       &f.currentFinanceCharge, &f.age1Balance,     &f.age2Balance,
                       &f.age3Balance};
  for (int i = 0; i < 7; ++i)
    *fields[i] = DecodeAmount(bytes.substr(static_cast<size_t>(i) * 4, 4));
  f.cycleRollDate = bytes.substr(28, 6);
  return f;
}

std::string EncodeJournalSlot(const RollJournal& j) {
  // Starting from zeros leaves the unused bytes 94 to 123 at a fixed value, which the checksum
  // also covers.
  std::string s(kJournalSlotSize, '\0');
  std::memcpy(s.data(), kMagic, 4);
  PutU32(s, 4, j.sequence);
  s[8] = j.selection;
  // Each replacement is as long as the range it replaces. A longer or shorter one would shift
  // every field after it.
  s.replace(9, 2, Fixed(j.cycle_code, 2));
  s.replace(11, 6, Fixed(j.roll_date, 6));
  PutU16(s, 17, j.count);
  PutU16(s, 19, j.done);
  s[21] = static_cast<char>(j.phase);
  PutU16(s, 22, j.record);
  PutU16(s, 24, j.updated);
  s.replace(26, kRolledSize, j.before.Encode());
  s.replace(60, kRolledSize, j.after.Encode());
  // Must come last, as it covers all bytes before it.
  PutU32(s, 124, Fnv1a(s, 124));
  return s;
}

bool DecodeJournalSlot(const std::string& s, RollJournal* j) {
  if (s.size() < static_cast<size_t>(kJournalSlotSize)) return false;
  // A slot still all zeros fails on the magic, so an unwritten slot is never taken for a journal.
  if (s.compare(0, 4, kMagic) != 0 || GetU32(s, 124) != Fnv1a(s, 124)) return false;
  const char sel = s[8], phase = s[21];
  // Checked before the cast to RollPhase below, so that the enum only gets one of its three named
  // values.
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
  // done can equal count (every customer finished) but not pass it.
  if (r.done > r.count) return false;
  *j = r;
  return true;
}

// The first two characters are taken as drive and colon: "F:CUST" with tag "3" gives "F:QZROLL.3".
// An empty tag gives the common prefix that the station search uses.
std::string RollJournalName(const std::string& data_file_name, const std::string& tag) {
  return data_file_name.substr(0, 2) + "QZROLL." + tag;
}

std::string RollProgressName(const std::string& tag) { return "ROLL" + tag; }

std::string EncodeRollProgress(const RollJournal& j) {
  std::string s(22, '\0');
  std::memcpy(s.data(), "QZRP", 4);
  s[4] = j.selection;
  s.replace(5, 2, Fixed(j.cycle_code, 2));
  s.replace(7, 6, Fixed(j.roll_date, 6));
  PutU16(s, 13, j.count);
  PutU16(s, 15, j.done);
  // The record has no room for the before and after fields, so kWriting is stored as '0' and reads
  // back as kNotBegun.
  s[17] = j.phase == RollPhase::kRetiring ? '2' : '0';
  PutU16(s, 18, j.record);
  PutU16(s, 20, j.updated);
  return s;
}

bool DecodeRollProgress(const std::string& s, RollJournal* j) {
  // The length must match exactly, so an empty record is turned down here and counts as no roll.
  if (s.size() != 22 || s.compare(0, 4, "QZRP") != 0) return false;
  if ((s[4] != 'E' && s[4] != 'C') || (s[17] != '0' && s[17] != '2')) return false;
  RollJournal r;
  r.selection = s[4];
  r.cycle_code = s.substr(5, 2);
  r.roll_date = s.substr(7, 6);
  r.count = static_cast<uint16_t>(GetU16(s, 13));
  r.done = static_cast<uint16_t>(GetU16(s, 15));
  r.phase = s[17] == '2' ? RollPhase::kRetiring : RollPhase::kNotBegun;
  r.record = static_cast<uint16_t>(GetU16(s, 18));
  r.updated = static_cast<uint16_t>(GetU16(s, 20));
  if (r.done > r.count) return false;
  *j = r;
  return true;
}

std::string UnfinishedRollStation(const std::string& customer_data_file_name) {
  // Any station's journal: the drive's directory is listed for the journal
  // name with any station after it (names match without regard to case);
  // the roll's own work name (the journal's name + ".new") is never one.
  const std::string prefix = RollJournalName(customer_data_file_name, "");
  const bool drive = prefix.size() >= 2 && prefix[1] == ':';
  const std::string stem = drive ? prefix.substr(2) : prefix;
  // Station 1 only completes the name so that it can be resolved to a host directory; no such file
  // need exist.
  HostPath host = ResolveDosName(prefix + "1");
  if (!host.ok || stem.empty()) return "";
  const std::filesystem::path dir = std::filesystem::path(host.path).parent_path();
  std::vector<std::string> found;
  std::error_code ec;
  // The progress records: "ROLL<station>.QZP" in the journal's directory.
  for (auto it = std::filesystem::directory_iterator(".", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "ROLL" and ".QZP" make 8 characters, so a longer name has at least one for the station. The
    // length test must stay first, as the suffix test subtracts 4 from the size.
    if (name.size() <= 8 || strncasecmp(name.c_str(), "ROLL", 4) != 0 ||
        strcasecmp(name.c_str() + name.size() - 4, ".QZP") != 0)
      continue;
    // "ROLL12.QZP" has 10 characters, so 2 are taken from position 4: "12".
    const std::string station = name.substr(4, name.size() - 8);
    if (station.empty() || station.size() > 4 ||
        station.find_first_not_of("0123456789") != std::string::npos)
      continue;
    RollJournal j;
    // The directory entry only supplies the station number; the record itself is fetched by name
    // through the station journal.
    const Journal::Progress progress = StationJournal().GetProgress(RollProgressName(station));
    if (progress.ok() && DecodeRollProgress(progress.bytes, &j) && j.done < j.count)
      found.push_back(station);
  }
  for (auto it = std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0)
      continue;
    const std::string station = name.substr(stem.size());
    // "QZROLL.3.new" leaves "3.new" here and is skipped for its dot.
    if (station.find('.') != std::string::npos) continue;
    RollJournal j;
    if (LoadHost(it->path().string(), &j) && j.done < j.count) found.push_back(station);
  }
  if (found.empty()) return "";
  // Compared as text, not as numbers: "10" comes before "2".
  return *std::min_element(found.begin(), found.end());
}

void RollJournalFile::Close() {
  map_.Unmap();
  file_ = File();
}

bool RollJournalFile::Load(const std::string& dos_name, RollJournal* j) {
  HostPath host = ResolveDosName(dos_name);
  return host.ok && LoadHost(host.path, j);
}

// Each step runs only if the one before succeeded, and a failure closes everything, so Write then
// finds no mapping and refuses.
Status RollJournalFile::Open() {
  HostPath host = ResolveDosName(dos_name_);
  if (!host.ok) return Status::Failure(Status::kInvalid, dos_name_, "open", host.error);
  path_ = host.path;
  sync_ = SyncWanted();
  Close();
  Status s = OpenFile(path_, OpenOptions::ReadWrite(), &file_);
  // Both slots are written out before the file is mapped, so that a store
  // into the mapping never lands on a block the disk has yet to find room
  // for (that would be a vanished page instead of a full disk reported).
  uint64_t size = 0;
  if (s.ok()) s = file_.Size(&size);
  // A file of 128 bytes gets 128 zero bytes more. They decode as no slot, so the lengthening can't
  // change which slot is newest.
  if (s.ok() && size < static_cast<uint64_t>(kJournalFileSize)) {
    const std::string zeros(static_cast<size_t>(kJournalFileSize - size), '\0');
    s = file_.WriteAt(size, zeros);
  }
  if (s.ok()) s = Mapping::Map(file_, 0, kJournalFileSize, true, &map_);
  if (!s.ok()) Close();
  return s;
}

Status RollJournalFile::Create(const std::string& dos_name, RollJournal& j) {
  dos_name_ = dos_name;
  // Written whole and then named, so that the name never holds a journal
  // without a sound slot; the name is forced to the disk too: a journal lost
  // with its directory entry after a power cut would let a new roll start
  // over customers this one rolls.
  HostPath host = ResolveDosName(dos_name);
  if (!host.ok) return Status::Failure(Status::kInvalid, dos_name, "create", host.error);
  j.sequence = 1;
  // Sequence 1 belongs in slot 1 (1 mod 2), so the blank slot goes first and the first Write,
  // number 2, fills it.
  const std::string bytes = std::string(kJournalSlotSize, '\0') + EncodeJournalSlot(j);
  Status s = WriteWholeFile(host.path, bytes);
  if (!s.ok()) return s;
  sequence_ = 1;
  return Open();
}

// j must be the newest slot as Load gave it. If its sequence is 7, it sits in slot 1 and the next
// write, 8, goes to slot 0 and leaves it whole.
Status RollJournalFile::Resume(const std::string& dos_name, const RollJournal& j) {
  dos_name_ = dos_name;
  sequence_ = j.sequence;
  return Open();
}

Status RollJournalFile::Write(RollJournal& j) {
  if (!map_.is_mapped()) return Status::Failure(Status::kIoError, dos_name_, "write", "not open");
  j.sequence = ++sequence_;
  const std::string bytes = EncodeJournalSlot(j);
  // An even sequence goes to offset 0, an odd one to offset 128.
  const size_t at = static_cast<size_t>(j.sequence % 2) * kJournalSlotSize;
  if (!map_.CopyIn(at, bytes.data(), bytes.size()))
    return Status::Failure(Status::kIoError, dos_name_, "write", "the file was cut short");
  return sync_ ? map_.Sync(0, kJournalFileSize) : Status::OK();
}

// path_ is set by Open, so an object that never got that far removes nothing. The result of the
// removal is ignored.
void RollJournalFile::Remove() {
  Close();
  if (!path_.empty()) (void)RemoveFile(path_);
}

}  // namespace qz
