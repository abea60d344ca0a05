// The index checker and dumper: reads an index pair (layout in
// data/index_file.cc) without changing it and verifies every rule of the
// format, or prints it readably.  Used by idxtool and by the tests.
#ifndef QZ_DATA_INDEX_CHECK_H_
#define QZ_DATA_INDEX_CHECK_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct IndexCheckResult {
  bool ok = false;
  std::string fault;  // the first fault found, when !ok
  // Facts of a sound pair (filled as far as the check got).
  uint32_t entries = 0;       // real entries (end marker excluded)
  uint32_t live_records = 0;  // records with entries
  int depth = 0;
};

// Checks the pair at the given host paths: header fields, node count
// against the index file size, own numbers, entry counts (1..2H, at least
// H outside the root), child numbers, one depth for all leaves within the
// level count, strict order across the whole tree, the end marker as the
// last entry, every node either in the tree or on the free chain (once),
// the released stack (numbers 1..high-water, no repeats, none live, file
// length 128 + 4 * count) and every live record carrying exactly one entry
// per key number.  With lock set, the check runs under the index's
// per-command lock so that no station changes the pair meanwhile.
IndexCheckResult CheckIndexPair(const std::string& index_path, const std::string& map_path,
                                bool lock = true);

// The same for a DOS index name ("G:QZC1.IDX"); the map name is derived.
IndexCheckResult CheckIndex(std::string_view dos_index_name, bool lock = true);

// The header and every node (tree and free) as text.  When the pair can not
// be read at all (a name refused, a file missing or unreadable) the text is
// the reason and readable is false.
struct IndexDump {
  std::string text;
  bool readable = true;
};
IndexDump DumpIndexPair(const std::string& index_path, const std::string& map_path);
IndexDump DumpIndex(std::string_view dos_index_name);

// Every real entry in key order: (key number, key bytes without the zero
// fill, record number).  Empty when the pair fails its check.
struct IndexEntryText {
  int keyno = 0;
  std::string key;
  uint32_t record = 0;
  bool operator==(const IndexEntryText&) const = default;
};
std::vector<IndexEntryText> ListIndexPair(const std::string& index_path,
                                          const std::string& map_path);

}  // namespace qz

#endif  // QZ_DATA_INDEX_CHECK_H_
