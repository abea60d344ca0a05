// Fuzz target: value-list records.  The input gives a record length, the
// kinds of the variables read and the record's bytes; reading must take any
// bytes, and values read and written again must read back the same.
#include <string>
#include <vector>

#include "data/record_file.h"
#include "platform/decimal.h"
#include "tests/fuzz/fuzz_support.h"

// Each string starts with a length byte, a kind count and that many kind bytes; the rest is the
// record. In b, 0x10 gives length 24 and the two kinds 2 and 1 read a decimal, then an integer.
// The explicit sizes keep zero bytes that would otherwise end the literal.
std::vector<std::string> FuzzSeeds() {
  std::string a = std::string("\x40\x00\x01\x02\x00\x00", 6) + "T5:SmithI-1;N1234.56;T0:";
  std::string b = std::string("\x10\x02\x02\x01", 4) + "I32767;I-32768;N0.1;";
  std::string c = std::string("\x20\x00\x01", 3) + "T3:12 N-9.99E+30;";
  return {a, b, c, std::string("\x08\x00", 2) + "T99:x"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::EnterWorkDir();
  if (size < 2) return 0;
  const int length = 8 + data[0];
  // At most 12 kinds, and no more than the bytes left, so the copy below stays inside the input
  // and count cannot wrap below zero.
  size_t kinds = std::min<size_t>(data[1] % 13, size - 2);
  std::vector<int> kind(data + 2, data + 2 + kinds);
  const uint8_t* bytes = data + 2 + kinds;
  size_t count = size - 2 - kinds;
  qz::fuzz::WriteFile("FZ.DAT", bytes, std::min<size_t>(count, static_cast<size_t>(length)));
  qz::FileLayer files;
  if (!files.OpenRecordFile(1, "FZ.DAT", length).ok()) qz::fuzz::Finding("open failed");
  std::vector<std::string> texts(kinds);
  std::vector<int16_t> ints(kinds);
  std::vector<qz::Decimal> decimals(kinds);
  // The references point into the caller's vectors, so these are sized beforehand and must not
  // grow while a read uses them. The second read needs the same kinds in the same order.
  auto refs = [&](std::vector<std::string>& t, std::vector<int16_t>& i,
                  std::vector<qz::Decimal>& d) {
    std::vector<qz::ValueRef> r;
    for (size_t n = 0; n < kinds; ++n) {
      switch (kind[n] % 3) {
        case 0:
          r.emplace_back(&t[n]);
          break;
        case 1:
          r.emplace_back(&i[n]);
          break;
        default:
          r.emplace_back(&d[n]);
          break;
      }
    }
    return r;
  };
  // A refused record is a valid outcome; only values that were read go on to the round trip.
  if (!files.GetValues(1, 1, refs(texts, ints, decimals)).ok()) return 0;
  std::vector<qz::Value> values;
  for (size_t n = 0; n < kinds; ++n) {
    switch (kind[n] % 3) {
      case 0:
        values.emplace_back(texts[n]);
        break;
      case 1:
        values.emplace_back(static_cast<int>(ints[n]));
        break;
      default:
        values.emplace_back(decimals[n]);
        break;
    }
  }
  // Record 2 is used so that the input in record 1 is not overwritten.
  if (!files.PutValues(1, 2, values).ok()) return 0;
  std::vector<std::string> texts2(kinds);
  std::vector<int16_t> ints2(kinds);
  std::vector<qz::Decimal> decimals2(kinds);
  if (!files.GetValues(1, 2, refs(texts2, ints2, decimals2)).ok()) {
    qz::fuzz::Finding("values written could not be read back");
  }
  // Slots of the other kinds keep their defaults on both sides, so whole vectors can be compared.
  if (texts2 != texts || ints2 != ints || !(decimals2 == decimals)) {
    qz::fuzz::Finding("values read back differ from those written");
  }
  return 0;
}
