// The index kit's typed operations, its command entry (a parser in front of
// them) and its storage entry.  Each operation runs on the slot's open pair
// (index_file.h) between the pair's Begin and End.
#include "data/index_kit.h"

#include <sched.h>
#include <setjmp.h>
#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "data/byte_order.h"
#include "data/index_file.h"
#include "platform/file_port.h"
#include "platform/ofd_lock.h"

namespace qz {
namespace {

constexpr int16_t kSegment = 0x4B49;
// Tries of a read without the lock before it queues for the lock (which a
// command killed while it wrote needs, to put its pair right).
constexpr int kUnlockedTries = 8;

// A numeric field: optional leading blanks, then 1 to 10 decimal digits.
bool ParseNumber(std::string_view f, uint64_t limit, uint64_t* out) {
  size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  if (i == f.size() || f.size() - i > 10) return false;
  uint64_t v = 0;
  for (; i < f.size(); ++i) {
    if (f[i] < '0' || f[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(f[i] - '0');
  }
  if (v > limit) return false;
  *out = v;
  return true;
}

// The fields of a command, split without allocating.  A command with more
// fields than kMaxFields keeps its true count in n; the fields beyond are not
// kept (no command takes that many: an insert or delete with them answers 7).
constexpr size_t kMaxFields = 264;
struct Fields {
  std::array<std::string_view, kMaxFields> f;
  size_t n = 0;
};

void Split(std::string_view body, char delim, Fields& out) {
  // One pass over the bytes: commands are short, and a search per field
  // costs more than the loop.
  out.n = 0;
  const char* p = body.data();
  const char* const end = p + body.size();
  const char* start = p;
  for (;; ++p) {
    if (p == end || *p == delim) {
      if (out.n < kMaxFields)
        out.f[out.n] = std::string_view(start, static_cast<size_t>(p - start));
      ++out.n;
      if (p == end) return;
      start = p + 1;
    }
  }
}

void PutRecord(uint8_t* entry, int key_length, uint32_t record) {
  StoreBe32(entry + 1 + key_length, record);
}

uint32_t GetRecord(const uint8_t* entry, int key_length) {
  return LoadBe32(entry + 1 + key_length);
}

}  // namespace

std::string IdxResult::text() const {
  std::string s;
  for (int i = 0; i < key_length; ++i)
    if (key[static_cast<size_t>(i)] != 0)
      s.push_back(static_cast<char>(key[static_cast<size_t>(i)]));
  return s;
}

IndexWriteOptions IndexWriteOptions::FromEnvironment() {
  IndexWriteOptions o;
  o.sync = SyncWanted();
  return o;
}

IndexKit::IndexKit() : IndexKit(OfdLockTable::ForProcess()) {}

IndexKit::IndexKit(OfdLockTable& locks, IndexWriteOptions options)
    : locks_(locks), options_(std::move(options)) {}

IndexKit::~IndexKit() { CloseAll(); }

void IndexKit::CloseAll() {
  for (auto& slot : slots_) {
    if (slot) slot->Close();
    slot.reset();
  }
}

bool IndexKit::IsOpen(int slot) const { return slot >= 1 && slot <= kIdxSlots && slots_[slot]; }

int16_t IndexKit::KeepLock(int slot, bool keep) {
  if (!IsOpen(slot)) return kIdxNotOpen;
  return slots_[slot]->KeepLock(lock_mode_, keep);
}

int IndexKit::KeyLength(int slot) const {
  return IsOpen(slot) ? slots_[slot]->header().key_length() : 0;
}

void IndexKit::Storage(int16_t& segment) const { segment = kSegment; }

const uint8_t* IndexKit::WorkingStorage(int16_t segment) const {
  return segment == kSegment ? work_.data() : nullptr;
}

void IndexKit::Command(std::string_view command, int16_t& status, int16_t& record,
                       int16_t& key_offset) {
  IdxResult r = Run(command);
  // Behind the key the storage holds zeros: only what the last key wrote
  // needs clearing.
  const size_t length = static_cast<size_t>(r.key_length);
  if (work_used_ > length) std::memset(work_.data() + kIdxKeyArea + length, 0, work_used_ - length);
  std::memcpy(work_.data() + kIdxKeyArea, r.key.data(), length);
  work_used_ = length;
  status = r.status;
  last_record_ = r.record;
  record = static_cast<int16_t>(r.record16());
  key_offset = kIdxKeyArea;
}

// ---- Typed operations ----

IdxResult IndexKit::SetLockMode(int mode) {
  IdxResult r;
  if (mode < 0 || mode > 4)
    r.status = kIdxBadCommand;
  else
    lock_mode_ = mode;
  return r;
}

IdxResult IndexKit::Open(int slot, std::string_view index_name) {
  IdxResult r;
  fault_.clear();
  if (slot < 1 || slot > kIdxSlots) {
    r.status = kIdxBadCommand;
    return r;
  }
  if (!slots_[slot]) slots_[slot] = std::make_unique<IndexSlot>(locks_, options_);
  r.status = slots_[slot]->Open(index_name, lock_mode_);
  fault_ = slots_[slot]->fault();
  if (r.status != kIdxOk) slots_[slot].reset();
  return r;
}

IdxResult IndexKit::Create(int slot, std::string_view index_name, int key_length, int keys,
                           char type) {
  IdxResult r;
  fault_.clear();
  // The end marker's key number N + 1 must fit its byte.
  if (slot < 1 || slot > kIdxSlots || (type != 'A' && type != 'I') ||
      (type == 'A' && (key_length < 1 || key_length > kIdxMaxKeyLength)) || keys < 1 ||
      keys > 254) {
    r.status = kIdxBadCommand;
    return r;
  }
  if (!slots_[slot]) slots_[slot] = std::make_unique<IndexSlot>(locks_, options_);
  r.status = slots_[slot]->Create(index_name, key_length, keys, type, lock_mode_);
  fault_ = slots_[slot]->fault();
  if (r.status != kIdxOk) slots_[slot].reset();
  return r;
}

IdxResult IndexKit::Close(int slot) {
  IdxResult r;
  if (slot < 1 || slot > kIdxSlots) {
    r.status = kIdxBadCommand;
  } else if (!slots_[slot]) {
    r.status = kIdxNotOpen;
  } else {
    r.status = slots_[slot]->Close();
    slots_[slot].reset();
  }
  return r;
}

// One try of a read command without the lock: 1 when it answered, 0 when
// the pair changed meanwhile or is being changed, -1 when the locked path
// must decide.
template <typename Body>
int ReadUnlocked(IndexSlot& s, int lock_mode, Body& body, IdxResult& r, IndexHit& hit,
                 int16_t* status) {
  switch (s.BeginUnlocked(lock_mode)) {
    case IndexSlot::Unlocked::kNever:
      return -1;
    case IndexSlot::Unlocked::kBusy:
      sched_yield();  // a command writes: let it finish rather than queue for its lock
      return 0;
    case IndexSlot::Unlocked::kReading:
      break;
  }
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    // The file was cut shorter under the read.
    s.EndUnlocked();
    return -1;
  }
  ArmMappedRead(&jump);
  r.status = kIdxOk;
  r.record = 0;
  r.key_length = 0;
  hit.found = false;
  *status = body(s, r, hit);
  DisarmMappedRead();
  return s.EndUnlocked() && *status != kIdxReadError ? 1 : 0;
}

// Runs body(slot, result, hit) on an open slot between Begin and End.  For
// the operations that answer an entry, the hit (if any) becomes the result's
// record and key, whatever the status.  A command that only reads is first
// tried without the lock (index_file.h), a few times at most, and run under the
// lock when the pair changed meanwhile or the unlocked read met anything
// it could not use.
template <typename Body>
IdxResult IndexKit::OnSlot(int slot, bool answers_entry, bool read_only, Body&& body) {
  IdxResult r;
  fault_.clear();
  if (slot < 1 || slot > kIdxSlots) {
    r.status = kIdxBadCommand;
    return r;
  }
  if (!slots_[slot]) {
    r.status = kIdxNotOpen;
    return r;
  }
  IndexSlot& s = *slots_[slot];
  IndexHit hit;
  // Every way out returns r itself, so that it is built in the caller's
  // result and never copied.
  auto answer = [&](int16_t status) {
    r.status = status;
    if (!s.fault().empty() || !fault_.empty()) fault_ = s.fault();
    if (answers_entry) {
      const int kl = s.header().key_length();
      if (hit.found) {
        std::memcpy(r.key.data(), hit.bytes.data() + 1, static_cast<size_t>(kl));
        r.key_length = kl;
        r.record = GetRecord(hit.bytes.data(), kl);
      } else {
        r.record = 0;
      }
    }
  };
  if (read_only) {
    for (int attempt = 0; attempt < kUnlockedTries; ++attempt) {
      int16_t st = kIdxOk;
      int outcome = ReadUnlocked(s, lock_mode_, body, r, hit, &st);
      if (outcome > 0) {
        answer(st);
        return r;
      }
      if (outcome < 0) break;
    }
    r.status = kIdxOk;
    r.record = 0;
    r.key_length = 0;
    hit.found = false;
  }
  r.status = s.Begin(lock_mode_);
  if (r.status != kIdxOk) {
    fault_ = s.fault();
    return r;
  }
  int16_t st = body(s, r, hit);
  answer(s.End(st, lock_mode_));
  return r;
}

IdxResult IndexKit::Peek(int slot) {
  // Only reads (the header, and the stack top with pread): without the lock
  // when nothing changes meanwhile.
  return OnSlot(slot, false, true,
                [&](IndexSlot& s, IdxResult& r, IndexHit&) { return s.PeekRecord(&r.record); });
}

IdxResult IndexKit::Insert(int slot, std::span<const std::string_view> keys) {
  return Keys(slot, 0, keys, true);
}

IdxResult IndexKit::Remove(int slot, uint32_t record, std::span<const std::string_view> keys) {
  return Keys(slot, record, keys, false);
}

IdxResult IndexKit::Keys(int slot, uint32_t record, std::span<const std::string_view> keys,
                         bool insert) {
  return OnSlot(slot, false, false, [&](IndexSlot& s, IdxResult& r, IndexHit&) -> int16_t {
    const IndexHeader& h = s.header();
    const int kl = h.key_length();
    const size_t cmp = static_cast<size_t>(h.compare_size());
    const int nkeys = h.keys();
    if (keys.size() != static_cast<size_t>(nkeys)) return kIdxWrongKeyCount;
    entries_.resize(static_cast<size_t>(nkeys) * cmp);
    for (int k = 0; k < nkeys; ++k) {
      int16_t st = s.MakeKey(k + 1, keys[static_cast<size_t>(k)], &entries_[k * cmp]);
      if (st != kIdxOk) return st;
    }
    if (insert) {
      uint32_t rec;
      int16_t st = s.TakeRecord(&rec);
      if (st != kIdxOk) return st;
      for (int k = 0; k < nkeys; ++k) {
        uint8_t* e = &entries_[k * cmp];
        PutRecord(e, kl, rec);
        st = s.Insert(e);
        if (st != kIdxOk) return st;
      }
      r.record = rec;
      return kIdxOk;
    }
    // A key that is not there answers 6 part-way; the command then writes
    // nothing, so the entries removed before it stay in place.
    for (int k = 0; k < nkeys; ++k) {
      uint8_t* e = &entries_[k * cmp];
      PutRecord(e, kl, record);
      int16_t st = s.Remove(e);
      if (st != kIdxOk) return st;
    }
    s.ReleaseRecord(record);
    return kIdxOk;
  });
}

IdxResult IndexKit::RemoveEach(int slot, std::span<const uint32_t> records,
                               std::span<const std::string_view> keys) {
  return OnSlot(slot, false, false, [&](IndexSlot& s, IdxResult&, IndexHit&) -> int16_t {
    const IndexHeader& h = s.header();
    if (h.keys() != 1 || records.size() != keys.size()) return kIdxWrongKeyCount;
    const int kl = h.key_length();
    entries_.resize(static_cast<size_t>(h.compare_size()));
    uint8_t* e = entries_.data();
    for (size_t i = 0; i < records.size(); ++i) {
      int16_t st = s.MakeKey(1, keys[i], e);
      if (st != kIdxOk) return st;
      PutRecord(e, kl, records[i]);
      st = s.Remove(e);
      if (st != kIdxOk) return st;
      s.ReleaseRecord(records[i]);
    }
    return kIdxOk;
  });
}

IdxResult IndexKit::Exact(int slot, int keyno, std::string_view key) {
  return Search(slot, keyno, key, 'S');
}

IdxResult IndexKit::Generic(int slot, int keyno, std::string_view prefix) {
  return Search(slot, keyno, prefix, 'G');
}

IdxResult IndexKit::First(int slot, int keyno) { return Search(slot, keyno, {}, 'F'); }

IdxResult IndexKit::Search(int slot, int keyno, std::string_view key, char how) {
  return OnSlot(slot, true, true, [&](IndexSlot& s, IdxResult&, IndexHit& hit) -> int16_t {
    const IndexHeader& h = s.header();
    if (keyno < 1 || keyno > h.keys()) return kIdxBadCommand;
    uint8_t target[kIdxMaxKeyLength + 7];
    int length;
    if (how == 'F') {
      std::memset(target, 0, sizeof target);
      target[0] = static_cast<uint8_t>(keyno);
      length = 1;
    } else {
      if (how == 'G' && h.type() == 'I') return kIdxGenericInteger;
      int16_t st = s.MakeKey(keyno, key, target);
      if (st != kIdxOk) return st;
      length = 1 + (how == 'G' ? static_cast<int>(key.size()) : h.key_length());
    }
    int16_t st = s.LowerBound(target, length, hit);
    if (st != kIdxOk) return st;
    if (hit.found && hit.keyno() == keyno) {
      if (std::memcmp(hit.bytes.data(), target, static_cast<size_t>(length)) == 0) return kIdxOk;
      if (how != 'F') return kIdxNoMatch;
    }
    hit.found = false;
    if (s.NoLiveRecord()) return kIdxNoLiveRecord;
    return how == 'F' ? kIdxNoEntry : kIdxNoFurther;
  });
}

IdxResult IndexKit::Next(int slot, int keyno, uint32_t record, std::string_view key) {
  return Step(slot, keyno, record, key, nullptr, 0, true);
}

IdxResult IndexKit::Next(int slot, int keyno, const IdxResult& at) {
  return Step(slot, keyno, at.record, {}, at.key.data(), at.key_length, true);
}

IdxResult IndexKit::Previous(int slot, int keyno, uint32_t record, std::string_view key) {
  return Step(slot, keyno, record, key, nullptr, 0, false);
}

// IndexSlot::QuickStep under the guard of a mapped read: false when the
// file was cut shorter under it (the full read then decides).
bool QuickStepGuarded(IndexSlot& s, int lock_mode, int keyno, std::string_view key,
                      const uint8_t* raw, int raw_length, uint32_t record, bool forward,
                      IdxResult* out) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    DisarmMappedRead();
    return false;
  }
  ArmMappedRead(&jump);
  const bool quick = s.QuickStep(lock_mode, keyno, key, raw, raw_length, record, forward, out);
  DisarmMappedRead();
  return quick;
}

// A step from (keyno, key, record): the key given as text, or as the raw key
// bytes of an earlier result.
IdxResult IndexKit::Step(int slot, int keyno, uint32_t record, std::string_view key,
                         const uint8_t* raw, int raw_length, bool forward) {
  // The step in key order from the entry the last read ended on: its
  // neighbour in the same leaf, when nothing changed meanwhile.  (Every way
  // out returns r, built in the caller's result.)
  IdxResult r;
  if (slot >= 1 && slot <= kIdxSlots && slots_[slot]) {
    if (QuickStepGuarded(*slots_[slot], lock_mode_, keyno, key, raw, raw_length, record, forward,
                         &r)) {
      fault_.clear();
      return r;
    }
    r.key_length = 0;
    r.record = 0;
  }
  r = OnSlot(slot, true, true, [&](IndexSlot& s, IdxResult&, IndexHit& hit) -> int16_t {
    const IndexHeader& h = s.header();
    if (keyno < 1 || keyno > h.keys()) return kIdxBadCommand;
    uint8_t target[kIdxMaxKeyLength + 7];
    if (raw != nullptr) {
      std::memset(target, 0, sizeof target);
      target[0] = static_cast<uint8_t>(keyno);
      std::memcpy(target + 1, raw, static_cast<size_t>(std::min(raw_length, h.key_length())));
    } else {
      int16_t st = s.MakeKey(keyno, key, target);
      if (st != kIdxOk) return st;
    }
    PutRecord(target, h.key_length(), record);
    int16_t st = forward ? s.After(target, hit) : s.Before(target, hit);
    if (st != kIdxOk) return st;
    if (hit.found && hit.keyno() == keyno) return kIdxOk;
    hit.found = false;
    return s.NoLiveRecord() ? kIdxNoLiveRecord : kIdxNoFurther;
  });
  return r;
}

IdxResult IndexKit::Replace(int slot, int keyno, uint32_t record, std::string_view old_key,
                            std::string_view new_key) {
  return OnSlot(slot, false, false, [&](IndexSlot& s, IdxResult& r, IndexHit&) -> int16_t {
    const IndexHeader& h = s.header();
    if (keyno < 1 || keyno > h.keys()) return kIdxBadCommand;
    uint8_t target[kIdxMaxKeyLength + 7];
    uint8_t fresh[kIdxMaxKeyLength + 7];
    int16_t st = s.MakeKey(keyno, old_key, target);
    if (st == kIdxOk) st = s.MakeKey(keyno, new_key, fresh);
    if (st != kIdxOk) return st;
    PutRecord(target, h.key_length(), record);
    PutRecord(fresh, h.key_length(), record);
    st = s.Remove(target);  // 6 when the old entry is not there
    if (st == kIdxOk) st = s.Insert(fresh);
    if (st == kIdxOk) r.record = record;
    return st;
  });
}

// ---- The command language ----

IdxResult IndexKit::Run(std::string_view command) {
  IdxResult bad;
  bad.status = kIdxBadCommand;
  fault_.clear();  // the fault is the last command's, whatever its letter
  if (command.empty()) return bad;
  char delim = '\\';
  if (static_cast<unsigned char>(command[0]) < '0') {
    delim = command[0];
    command.remove_prefix(1);
  }
  // Reused from command to command: a fresh one would clear all its fields
  // first, which costs more than the rest of a short command.
  static thread_local Fields fields;
  Split(command, delim, fields);
  const auto& f = fields.f;
  const size_t n = fields.n;
  if (f[0].size() != 1) return bad;
  // Upper case by the ASCII rule (the letters are ASCII; no locale).
  const char letter =
      f[0][0] >= 'a' && f[0][0] <= 'z' ? static_cast<char>(f[0][0] - 'a' + 'A') : f[0][0];
  uint64_t v = 0;
  // A number field; slots and key numbers are taken up to 65535 here and
  // checked for their range by the operation.
  auto number = [&](size_t i, uint64_t limit, uint64_t* out) {
    return i < n && ParseNumber(f[i], limit, out);
  };
  uint64_t slot = 0, keyno = 0, rec = 0;
  auto keys_from = [&](size_t first) {
    size_t kept = std::min(n, kMaxFields);
    return std::span<const std::string_view>(f.data() + first, kept - first);
  };

  switch (letter) {
    case 'Y':
      if (n != 2 || !number(1, 4, &v)) return bad;
      return SetLockMode(static_cast<int>(v));
    case 'O':
      if (n != 3 || !number(2, 0xFFFF, &slot)) return bad;
      return Open(static_cast<int>(slot), f[1]);
    case 'C': {
      uint64_t keylen = 0, keys = 0;
      if (n != 6 || !number(5, 0xFFFF, &slot) || (f[4] != "A" && f[4] != "I")) return bad;
      if (!number(2, 0xFFFF, &keylen) || !number(3, 0xFFFF, &keys)) return bad;
      return Create(static_cast<int>(slot), f[1], static_cast<int>(keylen), static_cast<int>(keys),
                    f[4][0]);
    }
    case 'K':
      if (n != 2 || !number(1, 0xFFFF, &slot)) return bad;
      return Close(static_cast<int>(slot));
    case 'Q':
      if (n != 2 || !number(1, 0xFFFF, &slot)) return bad;
      return Peek(static_cast<int>(slot));
    case 'I':
      if (n < 3 || !number(1, 0xFFFF, &slot)) return bad;
      return Insert(static_cast<int>(slot), keys_from(2));
    case 'D':
      if (n < 5 || f[2] != "Y" || !number(3, 0xFFFF, &slot) || !number(1, 0xFFFFFFFFu, &rec))
        return bad;
      return Remove(static_cast<int>(slot), static_cast<uint32_t>(rec), keys_from(4));
    case 'S':
    case 'G':
      if (n != 4 || !number(2, 0xFFFF, &slot) || !number(1, 0xFFFF, &keyno)) return bad;
      return Search(static_cast<int>(slot), static_cast<int>(keyno), f[3], letter);
    case 'F':
      if (n != 3 || !number(2, 0xFFFF, &slot) || !number(1, 0xFFFF, &keyno)) return bad;
      return First(static_cast<int>(slot), static_cast<int>(keyno));
    case 'A':
    case 'E':
      if (n != 5 || !number(3, 0xFFFF, &slot) || !number(1, 0xFFFF, &keyno) ||
          !number(2, 0xFFFFFFFFu, &rec))
        return bad;
      return Step(static_cast<int>(slot), static_cast<int>(keyno), static_cast<uint32_t>(rec), f[4],
                  nullptr, 0, letter == 'A');
    case 'R':
      if (n != 6 || !number(3, 0xFFFF, &slot) || !number(1, 0xFFFF, &keyno) ||
          !number(2, 0xFFFFFFFFu, &rec))
        return bad;
      return Replace(static_cast<int>(slot), static_cast<int>(keyno), static_cast<uint32_t>(rec),
                     f[4], f[5]);
    default:
      return bad;
  }
}

}  // namespace qz
