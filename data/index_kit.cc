// The index kit's command entry and storage entry: parses a command string,
// checks its fields, and runs it on the slot's open pair (index_file.h).
#include "data/index_kit.h"

#include <cstring>
#include <vector>

#include "data/index_file.h"
#include "platform/ofd_lock.h"

namespace qz {
namespace {

constexpr int16_t kSegment = 0x4B49;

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

std::vector<std::string_view> Split(std::string_view body, char delim) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t at = body.find(delim, start);
    if (at == std::string_view::npos) {
      fields.push_back(body.substr(start));
      return fields;
    }
    fields.push_back(body.substr(start, at - start));
    start = at + 1;
  }
}

void PutRecord(uint8_t* entry, int key_length, uint32_t record) {
  uint8_t* p = entry + 1 + key_length;
  p[0] = static_cast<uint8_t>(record >> 24);
  p[1] = static_cast<uint8_t>(record >> 16);
  p[2] = static_cast<uint8_t>(record >> 8);
  p[3] = static_cast<uint8_t>(record);
}

uint32_t GetRecord(const uint8_t* entry, int key_length) {
  const uint8_t* p = entry + 1 + key_length;
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

IndexKit::IndexKit() : IndexKit(OfdLockTable::ForProcess()) {}

IndexKit::IndexKit(OfdLockTable& locks) : locks_(locks) {}

IndexKit::~IndexKit() { CloseAll(); }

void IndexKit::CloseAll() {
  for (auto& slot : slots_) {
    if (slot) slot->Close();
    slot.reset();
  }
}

bool IndexKit::IsOpen(int slot) const { return slot >= 1 && slot <= kIdxSlots && slots_[slot]; }

void IndexKit::Storage(int16_t& segment) const { segment = kSegment; }

const uint8_t* IndexKit::WorkingStorage(int16_t segment) const {
  return segment == kSegment ? work_.data() : nullptr;
}

void IndexKit::Command(const std::string& command, int16_t& status, int16_t& record,
                       int16_t& key_offset) {
  std::memset(work_.data() + kIdxKeyArea, 0, kIdxWorkSize - kIdxKeyArea);
  uint32_t rec = 0;
  status = Run(command, rec);
  last_record_ = rec;
  record = static_cast<int16_t>(static_cast<uint16_t>(rec & 0xFFFF));
  key_offset = kIdxKeyArea;
}

int16_t IndexKit::Run(std::string_view command, uint32_t& record) {
  if (command.empty()) return kIdxBadCommand;
  char delim = '\\';
  if (static_cast<unsigned char>(command[0]) < '0') {
    delim = command[0];
    command.remove_prefix(1);
  }
  std::vector<std::string_view> f = Split(command, delim);
  if (f[0].size() != 1) return kIdxBadCommand;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0][0])));
  const size_t n = f.size();
  uint64_t v = 0;

  auto slot_at = [&](size_t i, int* slot) {
    if (i >= n || !ParseNumber(f[i], 0xFFFF, &v) || v < 1 || v > kIdxSlots) return false;
    *slot = static_cast<int>(v);
    return true;
  };

  switch (letter) {
    case 'Y': {
      if (n != 2 || !ParseNumber(f[1], 4, &v)) return kIdxBadCommand;
      lock_mode_ = static_cast<int>(v);
      return kIdxOk;
    }
    case 'O': {
      int slot;
      if (n != 3 || !slot_at(2, &slot)) return kIdxBadCommand;
      if (!slots_[slot]) slots_[slot] = std::make_unique<IndexSlot>(locks_);
      int16_t st = slots_[slot]->Open(f[1], lock_mode_);
      if (st != kIdxOk) slots_[slot].reset();
      return st;
    }
    case 'C': {
      int slot;
      uint64_t keylen = 0, keys = 0;
      if (n != 6 || !slot_at(5, &slot) || (f[4] != "A" && f[4] != "I")) return kIdxBadCommand;
      char type = f[4][0];
      if (!ParseNumber(f[2], 0xFFFF, &keylen) || !ParseNumber(f[3], 0xFFFF, &keys))
        return kIdxBadCommand;
      if (type == 'A' && (keylen < 1 || keylen > kIdxMaxKeyLength)) return kIdxBadCommand;
      // The end marker's key number N + 1 must fit its byte.
      if (keys < 1 || keys > 254) return kIdxBadCommand;
      if (!slots_[slot]) slots_[slot] = std::make_unique<IndexSlot>(locks_);
      int16_t st = slots_[slot]->Create(f[1], static_cast<int>(keylen), static_cast<int>(keys),
                                        type, lock_mode_);
      if (st != kIdxOk) slots_[slot].reset();
      return st;
    }
    case 'K': {
      int slot;
      if (n != 2 || !slot_at(1, &slot)) return kIdxBadCommand;
      if (!slots_[slot]) return kIdxNotOpen;
      int16_t st = slots_[slot]->Close();
      slots_[slot].reset();
      return st;
    }
    default:
      break;
  }

  // Commands on an open slot: find the slot field and check the shape.
  size_t slot_field;
  switch (letter) {
    case 'Q':
      if (n != 2) return kIdxBadCommand;
      slot_field = 1;
      break;
    case 'I':
      if (n < 3) return kIdxBadCommand;
      slot_field = 1;
      break;
    case 'D':
      if (n < 5 || f[2] != "Y") return kIdxBadCommand;
      slot_field = 3;
      break;
    case 'S':
    case 'G':
      if (n != 4) return kIdxBadCommand;
      slot_field = 2;
      break;
    case 'A':
    case 'E':
      if (n != 5) return kIdxBadCommand;
      slot_field = 3;
      break;
    case 'F':
      if (n != 3) return kIdxBadCommand;
      slot_field = 2;
      break;
    case 'R':
      if (n != 6) return kIdxBadCommand;
      slot_field = 3;
      break;
    default:
      return kIdxBadCommand;
  }
  int slot;
  if (!slot_at(slot_field, &slot)) return kIdxBadCommand;
  uint64_t keyno = 0, rec_field = 0;
  const bool uses_keyno = letter == 'S' || letter == 'G' || letter == 'A' || letter == 'E' ||
                          letter == 'F' || letter == 'R';
  if (uses_keyno && !ParseNumber(f[1], 0xFFFF, &keyno)) return kIdxBadCommand;
  if (letter == 'A' || letter == 'E' || letter == 'R') {
    if (!ParseNumber(f[2], 0xFFFFFFFFu, &rec_field)) return kIdxBadCommand;
  }
  if (letter == 'D' && !ParseNumber(f[1], 0xFFFFFFFFu, &rec_field)) return kIdxBadCommand;
  if (!slots_[slot]) return kIdxNotOpen;
  IndexSlot& s = *slots_[slot];

  int16_t st = s.Begin(lock_mode_);
  if (st != kIdxOk) return st;
  const IndexHeader& h = s.header();
  const int kl = h.key_length();
  const int cmp = h.compare_size();
  const int nkeys = h.keys();
  IndexHit hit;

  auto body = [&]() -> int16_t {
    if (uses_keyno && (keyno < 1 || keyno > static_cast<uint64_t>(nkeys))) return kIdxBadCommand;
    uint8_t target[kIdxMaxKeyLength + 7];
    switch (letter) {
      case 'Q':
        return s.PeekRecord(&record);
      case 'I':
      case 'D': {
        size_t first = slot_field + 1;
        if (n - first != static_cast<size_t>(nkeys)) return kIdxWrongKeyCount;
        std::vector<uint8_t> entries(static_cast<size_t>(nkeys) * static_cast<size_t>(cmp));
        for (int k = 0; k < nkeys; ++k) {
          int16_t r = s.MakeKey(k + 1, f[first + static_cast<size_t>(k)],
                                entries.data() + static_cast<size_t>(k * cmp));
          if (r != kIdxOk) return r;
        }
        if (letter == 'I') {
          uint32_t rec;
          int16_t r = s.TakeRecord(&rec);
          if (r != kIdxOk) return r;
          for (int k = 0; k < nkeys; ++k) {
            uint8_t* e = entries.data() + static_cast<size_t>(k * cmp);
            PutRecord(e, kl, rec);
            r = s.Insert(e);
            if (r != kIdxOk) return r;
          }
          record = rec;
          return kIdxOk;
        }
        uint32_t rec = static_cast<uint32_t>(rec_field);
        for (int k = 0; k < nkeys; ++k) {
          uint8_t* e = entries.data() + static_cast<size_t>(k * cmp);
          PutRecord(e, kl, rec);
          bool present;
          int16_t r = s.Contains(e, &present);
          if (r != kIdxOk) return r;
          if (!present) return kIdxKeyNotFound;
        }
        for (int k = 0; k < nkeys; ++k) {
          int16_t r = s.Remove(entries.data() + static_cast<size_t>(k * cmp));
          if (r != kIdxOk) return r;
        }
        s.ReleaseRecord(rec);
        return kIdxOk;
      }
      case 'R': {
        uint8_t fresh[kIdxMaxKeyLength + 7];
        int16_t r = s.MakeKey(static_cast<int>(keyno), f[4], target);
        if (r == kIdxOk) r = s.MakeKey(static_cast<int>(keyno), f[5], fresh);
        if (r != kIdxOk) return r;
        uint32_t rec = static_cast<uint32_t>(rec_field);
        PutRecord(target, kl, rec);
        PutRecord(fresh, kl, rec);
        bool present;
        r = s.Contains(target, &present);
        if (r != kIdxOk) return r;
        if (!present) return kIdxKeyNotFound;
        r = s.Remove(target);
        if (r == kIdxOk) r = s.Insert(fresh);
        if (r == kIdxOk) record = rec;
        return r;
      }
      case 'S':
      case 'G':
      case 'F': {
        int length;
        int16_t r;
        if (letter == 'F') {
          std::memset(target, 0, sizeof target);
          target[0] = static_cast<uint8_t>(keyno);
          length = 1;
        } else if (letter == 'G') {
          if (h.type() == 'I') return kIdxGenericInteger;
          r = s.MakeKey(static_cast<int>(keyno), f[3], target);
          if (r != kIdxOk) return r;
          length = 1 + static_cast<int>(f[3].size());
        } else {
          r = s.MakeKey(static_cast<int>(keyno), f[3], target);
          if (r != kIdxOk) return r;
          length = 1 + kl;
        }
        r = s.LowerBound(target, length, hit);
        if (r != kIdxOk) return r;
        if (hit.found && hit.keyno() == static_cast<int>(keyno)) {
          if (std::memcmp(hit.bytes.data(), target, static_cast<size_t>(length)) == 0)
            return kIdxOk;
          if (letter != 'F') return kIdxNoMatch;
        }
        hit.found = false;
        if (s.NoLiveRecord()) return kIdxNoLiveRecord;
        return letter == 'F' ? kIdxNoEntry : kIdxNoFurther;
      }
      case 'A':
      case 'E': {
        int16_t r = s.MakeKey(static_cast<int>(keyno), f[4], target);
        if (r != kIdxOk) return r;
        PutRecord(target, kl, static_cast<uint32_t>(rec_field));
        r = letter == 'A' ? s.After(target, hit) : s.Before(target, hit);
        if (r != kIdxOk) return r;
        if (hit.found && hit.keyno() == static_cast<int>(keyno)) return kIdxOk;
        hit.found = false;
        return s.NoLiveRecord() ? kIdxNoLiveRecord : kIdxNoFurther;
      }
      default:
        return kIdxBadCommand;
    }
  };

  st = body();
  bool entry_result =
      letter == 'S' || letter == 'G' || letter == 'F' || letter == 'A' || letter == 'E';
  st = s.End(st, lock_mode_);
  if (entry_result) {
    if (hit.found) {
      std::memcpy(work_.data() + kIdxKeyArea, hit.bytes.data() + 1, static_cast<size_t>(kl));
      record = GetRecord(hit.bytes.data(), kl);
    } else {
      record = 0;
    }
  }
  return st;
}

}  // namespace qz
