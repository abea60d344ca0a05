// Fuzz target: a station journal of any bytes found beside a store.  The
// input is written as the journal of a gone station; the next program's
// look at the store must play it back or refuse it with a message -- never
// crash or hang -- and a play-back may change a file only inside the
// ranges, lengths and removals the journal names, or in an index pair whose
// create it completes (a refusal changes nothing).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "data/journal.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kFiles[] = {"A.DAT", "B.IDX", "C.MAP", "ROLL.QZP"};

std::string Contents(int i) {
  std::string s;
  for (int n = 0; n < 300 + 700 * i; ++n) s.push_back(static_cast<char>('a' + (n * 7 + i) % 26));
  return s;
}

// The file's bytes, at most `limit` of them; "<none>" when it is not there.
std::string ReadAll(const std::string& name, size_t limit = size_t{1} << 24) {
  std::string s;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return "<none>";
  char buf[4096];
  size_t n;
  while (s.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

uint64_t SizeOf(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void ResetStore() {
  qz::fuzz::EnterWorkDir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec))
    std::filesystem::remove(e.path(), ec);
  for (int i = 0; i < 4; ++i) {
    const std::string c = Contents(i);
    qz::fuzz::WriteFile(kFiles[i], reinterpret_cast<const uint8_t*>(c.data()), c.size());
  }
}

// A journal as a station left it when it was killed in a step.
std::string PendingJournal(int variant) {
  ResetStore();
  std::string image;
  {
    qz::Journal j(".", 7);
    int a = open("A.DAT", O_RDWR), b = open("B.IDX", O_RDWR), c = open("C.MAP", O_RDWR);
    qz::JournalFile fa{a, "A.DAT"}, fb{b, "F:B.IDX"}, fc{c, "C.MAP"};
    if (!j.Begin().ok()) std::abort();
    (void)j.Write(fa, 10, "0123456789", 10);
    if (variant >= 1) (void)j.Write(fb, 900, "XYZ", 3);
    if (variant >= 2) (void)j.SetLength(fc, 100);
    if (variant >= 3) (void)j.PutProgress("ROLL", "done 5");
    if (variant >= 4) (void)j.PutProgress("NEW", "x");
    image = ReadAll(qz::JournalPathOf(".", j.slot()));
    (void)j.Abort(qz::Status::Invalid("seed"));
    close(a);
    close(b);
    close(c);
  }
  return image;
}

// The byte ranges (and lengths, and removals) the journal names per file.
struct Named {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  bool length = false, removed = false;
};

std::string FileOf(const std::string& journal_name) {
  std::string n = journal_name;
  if (!n.empty() && n[0] == '@') n = n.substr(1);
  size_t colon = n.find(':');
  if (colon != std::string::npos) n = n.substr(colon + 1);
  return qz::UpperText(n);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (int v = 0; v <= 4; ++v) seeds.push_back(PendingJournal(v));
  seeds.push_back("");
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetStore();
  std::map<std::string, std::string> before;
  for (const char* f : kFiles) before[f] = ReadAll(f);
  const std::string image(reinterpret_cast<const char*>(data), size);
  qz::fuzz::WriteFile("QZSTEP.3", data, size);
  const qz::JournalInspection inspection = qz::InspectJournal("QZSTEP.3", image);
  const qz::Status& inspected = inspection.status;
  const bool pending = inspection.pending;
  const std::vector<qz::JournalEntryInfo>& entries = inspection.entries;

  qz::Journal next(".", 9);
  qz::Status s = next.Scan();
  if (!s.ok() && s.message().empty()) qz::fuzz::Finding("a refusal without a message");
  if (!inspected.ok() && s.ok()) qz::fuzz::Finding("an unsound journal was played back");

  std::map<std::string, Named> named;
  if (s.ok() && pending) {
    for (const qz::JournalEntryInfo& e : entries) {
      Named& n = named[FileOf(e.name)];
      if (e.kind == qz::JournalEntryInfo::kOldBytes) n.ranges.emplace_back(e.value, e.length);
      if (e.kind == qz::JournalEntryInfo::kOldLength) n.length = true;
      if (e.kind == qz::JournalEntryInfo::kCreated) n.removed = true;
      if (e.kind == qz::JournalEntryInfo::kComplete) {
        // An index create completed: the index and its map made anew.
        const std::string idx = FileOf(e.name);
        const size_t dot = idx.rfind('.');
        for (const std::string& f :
             {idx, (dot == std::string::npos ? idx : idx.substr(0, dot)) + ".MAP"}) {
          named[f].length = true;
          named[f].ranges.emplace_back(0, uint64_t{1} << 32);
        }
      }
    }
  }
  for (const char* f : kFiles) {
    const std::string was = before[f];
    const std::string now = ReadAll(f, was.size() + 1);
    if (now == was && SizeOf(f) == was.size()) continue;
    auto it = named.find(qz::UpperText(f));
    if (it == named.end())
      qz::fuzz::Finding(std::string(f) + " changed, and the journal names it not");
    const Named& n = it->second;
    if (now == "<none>") {
      if (!n.removed) qz::fuzz::Finding(std::string(f) + " removed without a removal named");
      continue;
    }
    if (SizeOf(f) != was.size() && !n.length)
      qz::fuzz::Finding(std::string(f) + " changed its length without a length named");
    for (size_t i = 0; i < std::min(now.size(), was.size()); ++i) {
      if (now[i] == was[i]) continue;
      bool inside = false;
      for (const auto& [at, len] : n.ranges) inside |= i >= at && i < at + len;
      if (!inside)
        qz::fuzz::Finding(std::string(f) + ": byte " + std::to_string(i) +
                          " changed outside every range named");
    }
  }
  return 0;
}
