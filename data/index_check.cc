// The index checker and dumper (see index_check.h; the layout is documented
// in index_file.cc).  Both files are read whole into memory first, under
// the per-command lock when asked, and then examined without further I/O.
#include "data/index_check.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "data/byte_order.h"
#include "data/index_file.h"
#include "data/index_journal.h"
#include "data/index_lock.h"
#include "platform/file_port.h"
#include "platform/ofd_lock.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {
namespace {

// The whole file through the file port (a link at its name is not followed).
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::string bytes;
  if (!ReadFileWhole(path, &bytes).ok()) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Both files of a pair as read into memory, with the header copied out of the map. While error is
// non-empty the other members may be empty or half filled, so callers look at error first.
struct Pair {
  std::vector<uint8_t> map, idx;
  IndexHeader h;
  std::string error;
};

// Reads the pair and leaves the first failure in error. With replay false a pending journal is not
// played back, which lets the dumper show the pair as an interrupted command left it.
Pair Load(const std::string& index_path, const std::string& map_path, bool lock,
          bool replay = true) {
  Pair p;
  IndexCommandLock command_lock;
  if (lock && command_lock.Acquire(map_path).ok() && replay) {
    // Under the lock the check is the next command: what a killed command
    // left is put back first, as any command would.
    IndexPlayBack played =
        PlayBackJournalOf(index_path, map_path, IndexWriteOptions::FromEnvironment().sync);
    if (!played.ok()) p.error = played.fault;
  }
  // A failed play-back keeps its own fault here, and neither file is read after it.
  if (!p.error.empty()) {
  } else if (!ReadFile(map_path, &p.map))
    p.error = "map file " + map_path + " cannot be read";
  if (p.error.empty() && !ReadFile(index_path, &p.idx))
    p.error = "index file " + index_path + " cannot be read";
  // Both files are in memory by now, so other stations wait only for the reading and not for the
  // examination.
  command_lock.Release();
  // The copy below takes a full header from the map's bytes, so a shorter map has to be refused
  // first.
  if (p.error.empty() && p.map.size() < kIdxHeaderSize)
    p.error = "map file is " + std::to_string(p.map.size()) + " bytes, shorter than its header";
  if (p.error.empty()) std::copy(p.map.begin(), p.map.begin() + kIdxHeaderSize, p.h.raw.begin());
  return p;
}

// A key's bytes for a message: the zero fill dropped, the rest printable.
std::string Printable(const uint8_t* key, int len) {
  // Zero bytes are dropped wherever they stand, so two keys that differ only by a zero byte in the
  // middle print alike.
  std::string bytes;
  for (int i = 0; i < len; ++i)
    if (key[i] != 0) bytes.push_back(static_cast<char>(key[i]));
  return EscapedText(bytes, "\\");
}

// Checks a loaded pair by one walk through the tree in key order. Visit handles the nodes and
// hands each entry to Entry, which compares it with the one before, across node borders too, and
// notes its record in live_. Check then weighs what the walk gathered against the header and the
// released stack. It keeps references into the Pair, which must outlive it.
class Checker {
 public:
  Checker(const Pair& p) : p_(p), h_(p.h), e_(h_.entry_size()) {}

  // Meant for one call per object: the entry count, leaf depth, live records and entries are not
  // reset, so a second run would start from the first one's leftovers.
  IndexCheckResult Run() {
    IndexCheckResult r;
    r.ok = Check(r);
    if (!r.ok) r.fault = fault_;
    return r;
  }

  // Filled during the walk, so after a failed Run it may hold only the entries met before the
  // fault.
  std::vector<IndexEntryText> entries;

 private:
  // Returns false so that a check can end with "return Fail(...)". Callers pass the false straight
  // up, which is why the first fault found is the one reported.
  bool Fail(const std::string& why) {
    fault_ = why;
    return false;
  }
  // Nodes are numbered from 1: node 3 starts at byte 2048. There is no range check here, so n must
  // already be known to lie within 1 to the node count.
  const uint8_t* Node(uint16_t n) const { return p_.idx.data() + (n - 1) * kIdxNodeSize; }
  static std::string N(uint16_t n) { return "node " + std::to_string(n); }

  // The order matters: the header fields must hold before sizes are computed from them, the file
  // size before any node is touched, and the walk must be complete before records are counted.
  bool Check(IndexCheckResult& r) {
    std::string problem = h_.Problem();
    if (!problem.empty()) return Fail("header: " + problem);
    for (int i : {15})
      if (h_.raw[i] != 0) return Fail("header byte 15 is not zero");
    for (int i = 20; i < kIdxHeaderSize; ++i)
      if (h_.raw[i] != 0) return Fail("header byte " + std::to_string(i) + " is not zero");
    size_t want = static_cast<size_t>(h_.nodes()) * kIdxNodeSize;
    // With the exact size established, every node number from 1 to the node count lies inside the
    // buffer. Three nodes need 3072 bytes, for example.
    if (p_.idx.size() != want)
      return Fail("index file is " + std::to_string(p_.idx.size()) + " bytes, node count " +
                  std::to_string(h_.nodes()) + " needs " + std::to_string(want));
    // One element more than there are nodes, so that a node number is its own index; element 0 is
    // unused.
    state_.assign(h_.nodes() + 1u, 0);  // 0 unseen, 1 tree, 2 free
    // Free chain.
    for (uint16_t n = h_.free_head(); n != 0; n = LoadLe16(Node(n))) {
      // The range is tested before the number indexes state_ or Node. Marking the chain before the
      // tree is walked lets Visit recognise a node that is in both.
      if (n > h_.nodes()) return Fail("free chain names " + N(n) + " beyond the node count");
      if (state_[n] != 0) return Fail("free chain runs into " + N(n) + " twice (a cycle)");
      state_[n] = 2;
    }
    if (!Visit(h_.root(), 1, true, r)) return false;
    // The counter is 32 bits wide because a 16-bit one would wrap at 65535 nodes and never pass
    // the limit.
    for (uint32_t n = 1; n <= h_.nodes(); ++n)
      if (state_[n] == 0) return Fail(N(n) + " is neither in the tree nor on the free chain");
    // End marker and key numbers.
    if (count_ == 0) return Fail("the tree holds no entry");
    const int kl = h_.key_length();
    // The marker is key number N + 1 with key and record all zero. With key length 10 an entry is
    // 17 bytes, so bytes 1 to 14 are tested and the two child bytes are left out.
    bool marker = last_[0] == h_.keys() + 1;
    for (int i = 1; i < e_ - 2 && marker; ++i) marker = last_[i] == 0;
    if (!marker) return Fail("the last entry is not the end marker");
    // Records.
    uint32_t high = h_.high_water();
    for (const auto& [rec, keys] : live_) {
      if (rec < 1 || rec > high)
        return Fail("record " + std::to_string(rec) + " is outside 1 to the high-water mark " +
                    std::to_string(high));
      // Entry admits only key numbers 1 to N and refuses repeats, so a set of size N means that
      // each key number occurs exactly once.
      if (static_cast<int>(keys.size()) != h_.keys())
        return Fail("record " + std::to_string(rec) + " has entries for " +
                    std::to_string(keys.size()) + " of " + std::to_string(h_.keys()) +
                    " key numbers");
    }
    uint32_t count = h_.released();
    // The exact length also keeps the reads of the released numbers below inside the buffer.
    if (p_.map.size() != kIdxHeaderSize + 4ull * count)
      return Fail("map file is " + std::to_string(p_.map.size()) + " bytes, " +
                  std::to_string(count) + " released numbers need " +
                  std::to_string(kIdxHeaderSize + 4ull * count));
    std::set<uint32_t> released;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t rec = LoadLe32(p_.map.data() + kIdxHeaderSize + 4 * k);
      if (rec < 1 || rec > high)
        return Fail("released number " + std::to_string(rec) + " is outside 1 to " +
                    std::to_string(high));
      if (!released.insert(rec).second)
        return Fail("released number " + std::to_string(rec) + " is on the stack twice");
      if (live_.count(rec)) return Fail("released number " + std::to_string(rec) + " is live");
    }
    // Live and released numbers are by now known to be distinct and within 1 to the mark, so equal
    // totals mean no number is missing: a mark of 10 fits 7 live and 3 released. This is stricter
    // than IndexSlot::CheckAgainstFiles, which accepts a mark that leaves numbers unused.
    if (live_.size() + released.size() != high)
      return Fail(std::to_string(high) + " numbers allocated but " + std::to_string(live_.size()) +
                  " live and " + std::to_string(released.size()) + " released");
    // The end marker was counted in the walk but is not a real entry.
    r.entries = count_ - 1;
    r.live_records = static_cast<uint32_t>(live_.size());
    r.depth = leaf_depth_;
    (void)kl;
    return true;
  }

  // Checks node n, then goes through its subtree in key order: child 0, entry 1, child 1 and so
  // on. This order is what lets Entry verify the sorting of the whole tree by looking only at the
  // previous entry.
  bool Visit(uint16_t n, int depth, bool root, IndexCheckResult& r) {
    if (n < 1 || n > h_.nodes())
      return Fail("child number " + std::to_string(n) + " outside 1 to " +
                  std::to_string(h_.nodes()));
    if (state_[n] == 2) return Fail(N(n) + " is in the tree and on the free chain");
    if (state_[n] == 1) return Fail(N(n) + " is reached twice (a cycle or a shared child)");
    // This also bounds the recursion, since the header check has already limited the level count.
    if (depth > h_.levels())
      return Fail(N(n) + " lies at depth " + std::to_string(depth) + " beyond the level count " +
                  std::to_string(h_.levels()));
    // Marked before going down, so that a child pointing back to an ancestor is caught.
    state_[n] = 1;
    const uint8_t* b = Node(n);
    if (LoadLe16(b + 1) != n)
      return Fail(N(n) + " carries the number " + std::to_string(LoadLe16(b + 1)));
    int c = b[0];
    int h = h_.half();
    // The upper limit keeps all entries inside the node. With entries of 17 bytes H is 29, and 58
    // entries end at byte 5 + 986 = 991 of 1024.
    if (c < 1 || c > 2 * h)
      return Fail(N(n) + " holds " + std::to_string(c) + " entries, outside 1 to " +
                  std::to_string(2 * h));
    if (!root && c < h)
      return Fail(N(n) + " holds " + std::to_string(c) +
                  " entries, fewer than H = " + std::to_string(h));
    // Children are numbered 0 to c: child 0 is in the node's head, child i in the last two bytes
    // of entry i, counted from 1.
    auto child = [&](int i) {
      return i == 0 ? LoadLe16(b + 3) : LoadLe16(b + 5 + (i - 1) * e_ + e_ - 2);
    };
    bool leaf = child(0) == 0;
    for (int i = 1; i <= c; ++i)
      if ((child(i) == 0) != leaf) return Fail(N(n) + " mixes leaf and inner entries");
    if (leaf) {
      // Depths start at 1, so 0 means that no leaf has been met yet; the first leaf sets the depth
      // for all others.
      if (leaf_depth_ == 0) leaf_depth_ = depth;
      if (leaf_depth_ != depth)
        return Fail(N(n) + " is a leaf at depth " + std::to_string(depth) + ", another at " +
                    std::to_string(leaf_depth_));
    }
    // There is one child more than there are entries, so the last round visits a child and stops.
    // The entry at offset i * e_ is entry i + 1, which lies between child i and child i + 1.
    for (int i = 0; i <= c; ++i) {
      if (!leaf && !Visit(child(i), depth + 1, false, r)) return false;
      if (i == c) break;
      if (!Entry(n, b + 5 + i * e_)) return false;
    }
    return true;
  }

  bool Entry(uint16_t n, const uint8_t* e) {
    const int cmp = e_ - 2;
    if (count_ > 0) {
      // Equal entries fail as well. The child number is left out of the comparison because it is
      // not part of the order.
      if (std::memcmp(last_.data(), e, static_cast<size_t>(cmp)) >= 0)
        return Fail(N(n) + ": entry " + Describe(e) + " is out of order after " +
                    Describe(last_.data()));
      // Order alone would let a second entry of key number N + 1 with a higher key or record
      // follow the marker.
      if (last_[0] > h_.keys()) return Fail("an entry follows the end marker in " + N(n));
    }
    std::memcpy(last_.data(), e, static_cast<size_t>(cmp));
    ++count_;
    const int kl = h_.key_length();
    if (e[0] >= 1 && e[0] <= h_.keys()) {
      uint32_t rec = LoadBe32(e + 1 + kl);
      if (!live_[rec].insert(e[0]).second)
        return Fail("record " + std::to_string(rec) + " has two entries of key number " +
                    std::to_string(e[0]));
      std::string key;
      for (int i = 0; i < kl; ++i)
        if (e[1 + i] != 0) key.push_back(static_cast<char>(e[1 + i]));
      entries.push_back({e[0], key, rec});
    } else if (e[0] != h_.keys() + 1) {
      return Fail(N(n) + ": entry " + Describe(e) + " has key number " + std::to_string(e[0]));
    }
    return true;
  }

  std::string Describe(const uint8_t* e) const {
    const int kl = h_.key_length();
    // An integer key as its number, as everywhere else.
    const std::string key = h_.type() == 'I' && kl >= 2 ? std::to_string(LoadBe16(e + 1))
                                                        : "\"" + Printable(e + 1, kl) + "\"";
    return "(" + std::to_string(e[0]) + ", " + key + ", " + std::to_string(LoadBe32(e + 1 + kl)) +
           ")";
  }

  const Pair& p_;
  const IndexHeader& h_;
  const int e_;
  std::string fault_;
  std::vector<uint8_t> state_;
  // Key number, key and record of the entry the walk met last; meaningful only once count_ is
  // above 0.
  std::array<uint8_t, kIdxMaxKeyLength + 7> last_{};
  uint32_t count_ = 0;
  int leaf_depth_ = 0;
  // For each record number, the key numbers under which the walk has found it.
  std::map<uint32_t, std::set<int>> live_;
};

// The host paths of an index pair from the index's DOS name; error tells
// why a name was refused.
struct PairPaths {
  std::string index, map, error;
};
// When both names are refused, the map's reason replaces the index's.
PairPaths ResolvePair(std::string_view dos) {
  HostPath ip = ResolveDosName(dos);
  HostPath mp = ResolveDosName(MapNameFor(dos));
  PairPaths p{ip.path, mp.path, ""};
  if (!ip.ok) p.error = ip.error;
  if (!mp.ok) p.error = mp.error;
  return p;
}

}  // namespace

IndexCheckResult CheckIndexPair(const std::string& index_path, const std::string& map_path,
                                bool lock) {
  Pair p = Load(index_path, map_path, lock);
  if (!p.error.empty()) {
    IndexCheckResult r;
    r.fault = p.error;
    return r;
  }
  return Checker(p).Run();
}

IndexCheckResult CheckIndex(std::string_view dos_index_name, bool lock) {
  PairPaths pair = ResolvePair(dos_index_name);
  if (!pair.error.empty()) {
    IndexCheckResult r;
    r.fault = "name refused: " + pair.error;
    return r;
  }
  return CheckIndexPair(pair.index, pair.map, lock);
}

// An empty result may mean a failed check or a sound pair holding only its end marker;
// CheckIndexPair tells the two apart.
std::vector<IndexEntryText> ListIndexPair(const std::string& index_path,
                                          const std::string& map_path) {
  Pair p = Load(index_path, map_path, true);
  if (!p.error.empty()) return {};
  Checker c(p);
  if (!c.Run().ok) return {};
  return c.entries;
}

// Prints what is there without requiring the pair to be sound, so each node access is bounded by
// the real file size and not by the header alone.
IndexDump DumpIndexPair(const std::string& index_path, const std::string& map_path) {
  Pair p = Load(index_path, map_path, true, false);
  if (!p.error.empty()) return {p.error + "\n", false};
  const IndexHeader& h = p.h;
  std::ostringstream out;
  out << "map " << map_path << " (" << p.map.size() << " bytes)\n"
      << "  key field length " << h.key_field_length() << "  key type " << h.type() << "  keys "
      << h.keys() << "  H " << h.half() << "  levels " << h.levels() << "\n"
      << "  high-water " << h.high_water() << "  released " << h.released() << "  root " << h.root()
      << "  nodes " << h.nodes() << "  free head " << h.free_head() << "\n";
  {
    IndexJournal journal;
    std::string path = JournalPathBeside(map_path);
    if (journal.Open(path, false).ok() && journal.Pending())
      out << "  journal " << path
          << " is pending: a command was interrupted; the next command puts the pair back\n";
  }
  out << "  released stack:";
  // Goes by the file's length and not the released count, so surplus or absent numbers show up; a
  // trailing piece shorter than 4 bytes is left out.
  for (size_t at = kIdxHeaderSize; at + 4 <= p.map.size(); at += 4)
    out << " " << LoadLe32(p.map.data() + at);
  out << "\nindex " << index_path << " (" << p.idx.size() << " bytes)\n";
  std::string problem = h.Problem();
  if (!problem.empty()) {
    // Entry size and node count come from the header, so the nodes cannot be laid out without it.
    // The result still counts as readable, since the files were read.
    out << "  header unusable: " << problem << "\n";
    return {out.str(), true};
  }
  const int e = h.entry_size();
  const int kl = h.key_length();
  std::set<uint16_t> free;
  // Ends at 0, at a number beyond the node count, or at a node already in the set, so a chain that
  // loops cannot hang the dump.
  for (uint16_t n = h.free_head(); n != 0 && n <= h.nodes() && free.insert(n).second;) {
    if (static_cast<size_t>(n) * kIdxNodeSize > p.idx.size()) break;
    n = LoadLe16(p.idx.data() + (n - 1) * kIdxNodeSize);
  }
  for (uint32_t n = 1; n <= h.nodes(); ++n) {  // 32 bits: 65535 nodes end the loop
    if (static_cast<size_t>(n) * kIdxNodeSize > p.idx.size()) {
      out << "node " << n << ": beyond the end of the file\n";
      continue;
    }
    const uint8_t* b = p.idx.data() + (n - 1) * kIdxNodeSize;
    if (free.count(n)) {
      out << "node " << n << ": free, next " << LoadLe16(b) << "\n";
      continue;
    }
    int c = b[0];
    out << "node " << n << ": " << c << " entries, own number " << LoadLe16(b + 1) << ", leftmost "
        << LoadLe16(b + 3) << (n == h.root() ? "  (root)" : "") << "\n";
    // The count is taken from the node unchecked and may be as high as 255, so the second
    // condition stops at the node's end: with 17-byte entries, after 59.
    for (int i = 0; i < c && 5 + (i + 1) * e <= kIdxNodeSize; ++i) {
      const uint8_t* en = b + 5 + i * e;
      out << "  " << static_cast<int>(en[0]) << " ";
      if (h.type() == 'I' && kl >= 2) {
        out << LoadBe16(en + 1);  // an integer key as its number
      } else {
        out << "\"" << Printable(en + 1, kl) << "\"";
      }
      out << " rec " << LoadBe32(en + 1 + kl) << " right " << LoadLe16(en + e - 2) << "\n";
    }
  }
  return {out.str(), true};
}

IndexDump DumpIndex(std::string_view dos_index_name) {
  PairPaths pair = ResolvePair(dos_index_name);
  if (!pair.error.empty()) return {"name refused: " + pair.error + "\n", false};
  return DumpIndexPair(pair.index, pair.map);
}

}  // namespace qz
