// The sort kit: parameter text, selection, ordering and the output file
// (formats in sort_kit.h).
#include "data/sort_kit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/file_port.h"
#include "platform/paths.h"

namespace qz {
namespace {

// Runs a sort in stages: the parameter text is split and checked into a SortRequest, the whole
// input is read into memory, the numbers of the records that pass the conditions are collected,
// and those numbers, not the records, are sorted and written out. A stage that fails sets its
// status and returns, so count stays 0 and the output is replaced only at the last step. errno is
// part of the answer: Done sets it when a file call fails, and SortKit clears it for the other
// outcomes.
constexpr int kMaxRecordLength = 32767;
constexpr int kMaxRangeLength = 255;
constexpr size_t kMaxKept = 65535;

// There is no escape, so neither a file name nor a condition value can hold a backslash. Empty
// fields are kept: "A\\B" gives "A", "" and "B", and an empty text gives one empty field.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Decimal digits with optional leading blanks, within [low, high].
bool ReadNumber(const std::string& field, long low, long high, long* out) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  // Nine digits at most keep v within a 32-bit long. An empty or all-blank field fails here, a
  // trailing blank at the digit test.
  if (i == field.size() || field.size() - i > 9) return false;
  long v = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// Takes either case, so `allowed` must be listed in capitals.
bool IsLetter(const std::string& field, const char* allowed) {
  if (field.size() != 1) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
  return std::strchr(allowed, c) != nullptr;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A byte range (start from 1, length) that lies within the record.
bool ReadRange(const std::string& start_field, const std::string& length_field, int record_length,
               int* start, int* length) {
  long s = 0, n = 0;
  if (!ReadNumber(start_field, 1, kMaxRecordLength, &s)) return false;
  if (!ReadNumber(length_field, 1, kMaxRangeLength, &n)) return false;
  // With a record length of 248, start 240 and length 9 end on byte 248 and pass; length 10 fails.
  if (s + n - 1 > record_length) return false;
  *start = static_cast<int>(s);
  *length = static_cast<int>(n);
  return true;
}

// memcmp compares bytes as unsigned, so 0xE9 sorts after 'z' even where char is signed.
int CompareBytes(const char* a, const char* b, size_t n) { return std::memcmp(a, b, n); }

// The port's failures carry their errno, which the kit's callers read.
bool Done(const Status& s) {
  // EIO fills in when the status has no number, so a failure never leaves errno at 0.
  if (!s.ok()) errno = s.error_number() != 0 ? s.error_number() : EIO;
  return s.ok();
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  return Done(ReadFileWhole(path, bytes));
}

// Writes bytes as the whole of `path`: built as a file of its own beside
// it, forced to the disk, and renamed over it.  False (and nothing left
// beside it) on any failure.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  return Done(WriteWholeFile(path, bytes));
}

}  // namespace

bool ParseSortParameters(const std::string& text, SortRequest* request) {
  // Built aside and moved out at the end, so a refused text leaves *request untouched.
  SortRequest r;
  const std::vector<std::string> f = SplitFields(text);
  // 17 head fields and the closing "0" at least.
  if (f.size() < 18) return false;
  // Reused for each numeric field; values not copied into r are only checked.
  long number = 0;
  if (!ReadNumber(f[0], 0, 99, &number)) return false;
  r.tag = f[1];
  if (r.tag.empty() || r.tag.size() > 3) return false;
  for (char c : r.tag)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  if (!ReadNumber(f[2], 0, 99, &number) || !ReadNumber(f[3], 0, 99, &number)) return false;
  r.input = f[4];
  r.output = f[5];
  if (r.input.empty() || r.output.empty()) return false;
  if (!ReadNumber(f[6], 0, 99, &number)) return false;
  // Must come before the ranges below, which are checked against it.
  if (!ReadNumber(f[7], 1, kMaxRecordLength, &number)) return false;
  r.record_length = static_cast<int>(number);
  if (!IsLetter(f[8], "YN") || !IsLetter(f[9], "YN")) return false;
  if (!ReadNumber(f[10], 0, 99, &number)) return false;
  if (!ReadRange(f[11], f[12], r.record_length, &r.key_start, &r.key_length)) return false;
  if (!IsLetter(f[13], "A") || !IsLetter(f[14], "AD")) return false;
  r.descending = Upper(f[14][0]) == 'D';
  if (!ReadNumber(f[15], 0, 99, &number)) return false;
  if (!IsLetter(f[16], "YN")) return false;

  size_t i = 17;
  // Only a condition's first field is tested for the end, so a value of "0" does not close the
  // list. With one condition the closing field is f[23], and the text must have exactly 24 fields.
  while (i < f.size() && f[i] != "0") {
    if (i + 6 > f.size()) return false;
    if (!IsLetter(f[i], "R")) return false;
    SortCondition c;
    if (!ReadRange(f[i + 1], f[i + 2], r.record_length, &c.start, &c.length)) return false;
    if (!IsLetter(f[i + 3], "A") || !IsLetter(f[i + 4], "ENLG")) return false;
    c.compare = Upper(f[i + 4][0]);
    c.value = f[i + 5];
    if (static_cast<int>(c.value.size()) > c.length) return false;
    // MeetsCondition compares c.length bytes of the value, so it must be that long: "A" with
    // length 3 becomes "A" and two blanks.
    c.value.resize(static_cast<size_t>(c.length), ' ');
    r.conditions.push_back(std::move(c));
    i += 6;
  }
  // The closing "0", and nothing after it.
  if (i + 1 != f.size()) return false;
  *request = std::move(r);
  return true;
}

bool MeetsCondition(const SortCondition& c, const std::string& record) {
  const size_t at = static_cast<size_t>(c.start - 1);
  // A record too short for the range fails every comparison, 'N' included.
  if (at + static_cast<size_t>(c.length) > record.size()) return false;
  int cmp = CompareBytes(record.data() + at, c.value.data(), static_cast<size_t>(c.length));
  switch (c.compare) {
    case 'E':
      return cmp == 0;
    case 'N':
      return cmp != 0;
    case 'L':
      return cmp < 0;
    case 'G':
      return cmp > 0;
  }
  return false;
}

void SortKit(std::string& parameter_text, int16_t& status, int16_t& count) {
  count = 0;
  errno = 0;
  SortRequest r;
  if (!ParseSortParameters(parameter_text, &r)) {
    status = kSortBadParameters;
    return;
  }
  HostPath in = ResolveDosName(r.input);
  std::string bytes;
  if (!in.ok) {
    errno = 0;
    status = kSortInputError;
    return;
  }
  if (!ReadWholeFile(in.path, &bytes)) {
    status = kSortInputError;
    return;
  }
  HostPath out = ResolveDosName(r.output);
  if (!out.ok) {
    errno = 0;
    status = kSortOutputError;
    return;
  }

  const size_t len = static_cast<size_t>(r.record_length);
  // The division drops a short tail: 500 bytes at length 248 make 2 records. The parser's minimum
  // length of 1 rules out a zero divisor.
  const size_t records = bytes.size() / len;
  std::vector<uint32_t> kept;  // record numbers from 1
  std::string record;
  for (size_t n = 0; n < records; ++n) {
    record.assign(bytes, n * len, len);
    bool keep = true;
    for (const SortCondition& c : r.conditions) {
      if (!MeetsCondition(c, record)) {
        keep = false;
        break;
      }
    }
    if (keep) kept.push_back(static_cast<uint32_t>(n + 1));
  }
  if (kept.size() > kMaxKept) {
    errno = 0;
    status = kSortTooMany;
    return;
  }

  const size_t key_at = static_cast<size_t>(r.key_start - 1);
  const size_t key_len = static_cast<size_t>(r.key_length);
  const char* base = bytes.data();
  // Descending turns the comparison round instead of reversing the result, so equal keys keep
  // record-number order both ways. For record 3, length 248 and key start 2, the key lies at
  // offset 2 * 248 + 1 = 497.
  std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) {
    int cmp = CompareBytes(base + (a - 1) * len + key_at, base + (b - 1) * len + key_at, key_len);
    return r.descending ? cmp > 0 : cmp < 0;
  });

  // When nothing is kept, an empty output is still written and the status is success with count 0.
  std::string output;
  output.reserve(kept.size() * 2);
  for (uint32_t n : kept) {
    output.push_back(static_cast<char>(n & 0xFF));
    output.push_back(static_cast<char>((n >> 8) & 0xFF));
  }
  if (!ReplaceFile(out.path, output)) {
    status = kSortOutputError;
    return;
  }
  errno = 0;
  status = kSortOk;
  // Above 32767 the count turns negative: 40000 comes out as -25536, which the caller reads back
  // as unsigned.
  count = static_cast<int16_t>(static_cast<uint16_t>(kept.size()));
}

}  // namespace qz
