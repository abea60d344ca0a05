// The recoveries' one-go index load (see bulk_index.h).
#include "recovery/bulk_index.h"
#include "data/byte_order.h"

#include <vector>

namespace qz {
namespace {

// Loads an index in one go through a single slot: open, one insert per record, then finish. A
// failure once a record number has been taken is remembered, blocks further inserts and is handed
// on when the load ends. An object destroyed before finishing ends the load with an error code and
// closes the slot.
constexpr int kLockMode = 2;  // the programs' mode: the command lock is taken

}  // namespace

BulkIndexLoad::BulkIndexLoad(OfdLockTable& locks) : slot_(locks) {}

BulkIndexLoad::~BulkIndexLoad() {
  if (open_) {
    slot_.End(kIdxBadCommand, kLockMode);  // forgets the unfinished load
    slot_.Close();
  }
}

int16_t BulkIndexLoad::Open(const std::string& index_dos_name) {
  int16_t st = slot_.Open(index_dos_name, kLockMode);
  if (st != kIdxOk) return st;
  st = slot_.Begin(kLockMode);
  if (st != kIdxOk) {
    slot_.Close();
    return st;
  }
  open_ = true;
  broken_ = 0;
  return kIdxOk;
}

int16_t BulkIndexLoad::Insert(std::string_view keys, int16_t* record) {
  *record = 0;
  if (!open_) return kIdxNotOpen;
  if (broken_ != 0) return broken_;
  const IndexHeader& h = slot_.header();
  const int cmp = h.compare_size();
  const int nkeys = h.keys();
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = keys.find('\\', start);
    parts.push_back(keys.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (static_cast<int>(parts.size()) != nkeys) return kIdxWrongKeyCount;
  // The keys are all built before a record number is taken, so a bad key is refused with the load
  // still usable.
  std::vector<uint8_t> entries(static_cast<size_t>(nkeys) * static_cast<size_t>(cmp));
  for (int k = 0; k < nkeys; ++k) {
    int16_t r = slot_.MakeKey(k + 1, parts[static_cast<size_t>(k)],
                              entries.data() + static_cast<size_t>(k) * static_cast<size_t>(cmp));
    if (r != kIdxOk) return r;
  }
  uint32_t rec = 0;
  int16_t r = slot_.TakeRecord(&rec);
  if (r != kIdxOk) return broken_ = r;
  const int kl = h.key_length();
  for (int k = 0; k < nkeys; ++k) {
    uint8_t* e = entries.data() + static_cast<size_t>(k) * static_cast<size_t>(cmp);
    // The number follows one leading byte and the key: with key length 10 it fills bytes 11 to 14,
    // counted from 0.
    StoreBe32(e + 1 + kl, rec);  // the record number, high byte first
    r = slot_.Insert(e);
    if (r != kIdxOk) return broken_ = r;
  }
  *record = static_cast<int16_t>(static_cast<uint16_t>(rec & 0xFFFF));
  return kIdxOk;
}

int16_t BulkIndexLoad::Finish() {
  if (!open_) return kIdxNotOpen;
  // Cleared first so that the destructor does not end the load again. The slot is closed even when
  // ending fails, and the error from ending is returned first.
  open_ = false;
  int16_t st = slot_.End(broken_, kLockMode);
  int16_t closed = slot_.Close();
  if (st != kIdxOk) return st;
  return closed;
}

}  // namespace qz
