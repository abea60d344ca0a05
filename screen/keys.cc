// Key tables: the key-table file and the lookup of key names.
//
// Key-table file (a text control file, values separated by commas and line
// ends, texts in double quotes or bare):
//   N                      number of tables
//   c1, c2, ... cN         number of entries of each table
//   then for table 1..N, for each entry: "code", "NAME"
// Within a table the entries must ascend by their code right-justified to
// three characters with blanks (so "9" < "13" < "27" < "072").
#include "screen/keys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// Turns the text of a key-table file into lists of code and name pairs and looks codes up in them.
// Loading runs in layers: the form that stops on failure calls the loader, which reads the file
// and gives its text to the parser, which pulls values one by one from a reader. Ui::KeyTables is
// replaced after a parse that succeeded, so a refused file leaves the old tables in use. Parser
// and search compare codes in the same justified form; the order checked at load is the order the
// binary search relies on, so the two must change together.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr long kMaxTables = 99;
constexpr long kMaxEntries = 1000;

// A blank sorts below the digits, so shorter numbers come first in a plain string comparison. A
// longer code keeps its last three characters: "1072" becomes "072" and counts as the same code.
std::string RightJustify3(const std::string& code) {
  if (code.size() >= 3) return code.substr(code.size() - 3);
  return std::string(3 - code.size(), ' ') + code;
}

// Reads the values of a text control file one after another.
class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : text_(text) {}

  // False at the end of the text.
  bool Next(std::string* value, bool* quoted) {
    // At most one comma is taken here, so "1,,2" gives "1", an empty value and "2". A comma
    // followed by a line end is still one separator, because the loop below skips the line end.
    SkipSeparator();
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
    // A Ctrl-Z byte, the DOS end-of-file mark, ends the text even when bytes follow it. The
    // position stays on it, so further calls return false too.
    if (pos_ >= text_.size() || text_[pos_] == '\x1a') return false;
    value->clear();
    *quoted = text_[pos_] == '"';
    if (*quoted) {
      // Quoted text is taken as it stands, with its commas, blanks and line ends. Without a
      // closing quote the value runs to the end of the text.
      size_t close = text_.find('"', pos_ + 1);
      if (close == std::string_view::npos) close = text_.size();
      *value = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close < text_.size() ? close + 1 : close;
    } else {
      size_t end = pos_;
      while (end < text_.size() && text_[end] != ',' && text_[end] != '\r' && text_[end] != '\n') {
        ++end;
      }
      std::string v(text_.substr(pos_, end - pos_));
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      *value = v;
      pos_ = end;
    }
    // The separator behind this value is left for the next call to skip; until then the position
    // stays directly behind the value.
    pending_separator_ = true;
    return true;
  }

 private:
  void SkipSeparator() {
    if (!pending_separator_) return;
    pending_separator_ = false;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
  }

  // A view, not a copy: the caller's text must outlive the reader.
  std::string_view text_;
  size_t pos_ = 0;
  bool pending_separator_ = false;
};

// A value of a damaged file as a message shows it: at most 20 characters,
// bytes that are no printable ASCII written as \xNN, so that a binary file
// sends no control sequences to the terminal.
std::string Shown(const std::string& v) {
  // The cut comes before the escaping, so the limit counts bytes of the file and not characters of
  // the message.
  std::string out = EscapedText(std::string_view(v).substr(0, 20), "");
  if (v.size() > 20) out += "...";
  return out;
}

Status ReadWhole(ValueReader& r, const char* what, long max, long* out) {
  std::string v;
  bool quoted = false;
  if (!r.Next(&v, &quoted)) return Status::Invalid(std::string("the file ends before ") + what);
  if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
    return Status::Invalid(std::string(what) + " is not a whole number: \"" + Shown(v) + "\"");
  }
  *out = std::stol(v);
  if (*out > max) return Status::Invalid(std::string(what) + " is too large: " + v);
  return Status::OK();
}

}  // namespace

Status ParseKeyTables(std::string_view text, std::vector<KeyTable>* tables) {
  ValueReader r(text);
  long n = 0;
  if (Status s = ReadWhole(r, "the number of tables", kMaxTables, &n); !s.ok()) return s;
  std::vector<long> counts(n);
  for (long t = 0; t < n; ++t) {
    std::string what = "the entry count of table " + std::to_string(t + 1);
    if (Status s = ReadWhole(r, what.c_str(), kMaxEntries, &counts[t]); !s.ok()) return s;
  }
  std::vector<KeyTable> result(n);
  for (long t = 0; t < n; ++t) {
    for (long e = 0; e < counts[t]; ++e) {
      KeyEntry entry;
      bool quoted = false;
      if (!r.Next(&entry.code, &quoted) || !r.Next(&entry.name, &quoted)) {
        return Status::Invalid("the file ends inside table " + std::to_string(t + 1) + " (entry " +
                               std::to_string(e + 1) + " of " + std::to_string(counts[t]) + ")");
      }
      if (!result[t].empty() &&
          !(RightJustify3(result[t].back().code) < RightJustify3(entry.code))) {
        return Status::Invalid("table " + std::to_string(t + 1) + " is not sorted: code \"" +
                               Shown(entry.code) + "\" follows \"" + Shown(result[t].back().code) +
                               "\"");
      }
      result[t].push_back(std::move(entry));
    }
  }
  *tables = std::move(result);
  return Status::OK();
}

Status LoadKeyTables(Ui& ui, std::string_view file_name, int channel) {
  (void)channel;  // the file is read whole and closed here
  std::string name(file_name);
  HostPath hp = ResolveDosName(file_name);
  if (!hp.ok) return Status::Invalid("key table file " + name + ": " + hp.error);
  // Through the file port: a link at the name is refused, not followed.
  File f;
  Status opened = OpenFile(hp.path, OpenOptions::Read(), &f);
  if (!opened.ok()) return Status::Invalid("key table file " + name + ": " + opened.reason());
  std::string text;
  char buf[4096];
  for (uint64_t at = 0; text.size() <= kMaxFileBytes;) {
    size_t got = 0;
    Status read = f.ReadAt(at, buf, sizeof buf, &got);
    if (!read.ok()) return Status::Failure(Status::kIoError, hp.path, "", read.reason());
    text.append(buf, got);
    at += got;
    if (got < sizeof buf) break;
  }
  if (text.size() > kMaxFileBytes) return Status::Invalid("key table file " + name + ": too large");
  std::vector<KeyTable> tables;
  if (Status s = ParseKeyTables(text, &tables); !s.ok()) {
    return Status::Invalid("key table file " + name + " is damaged: " + s.message());
  }
  ui.KeyTables = std::move(tables);
  return Status::OK();
}

const std::string& StandardKeyTableText() {
  // The second line deals the entries out in order: one each to tables 1 to 3, six to table 4, and
  // so on. A new entry needs its count raised too, or the entries behind it slide into the wrong
  // tables.
  static const std::string kText =
      "10\r\n"
      "1,1,1,6,0,0,3,2,0,3\r\n"
      "\"27\",\"ESC\"\r\n"
      "\"43\",\"PLUS\"\r\n"
      "\"9\",\"TAB\"\r\n"
      "\"072\",\"UP\"\r\n"
      "\"073\",\"PGUP\"\r\n"
      "\"075\",\"LFT\"\r\n"
      "\"077\",\"RHT\"\r\n"
      "\"080\",\"DOWN\"\r\n"
      "\"081\",\"PGDN\"\r\n"
      "\"9\",\"TAB\"\r\n"
      "\"13\",\"CR\"\r\n"
      "\"32\",\"SPCBR\"\r\n"
      "\"073\",\"PGUP\"\r\n"
      "\"081\",\"PGDN\"\r\n"
      "\"42\",\"STAR\"\r\n"
      "\"43\",\"PLUS\"\r\n"
      "\"45\",\"HYPHEN\"\r\n";
  return kText;
}

std::vector<KeyTable> StandardKeyTables() {
  std::vector<KeyTable> tables;
  ParseKeyTables(StandardKeyTableText(), &tables);
  return tables;
}

Status FindKeyName(Ui& ui, const std::string& code, std::string& name, bool& found) {
  const std::string select = ui.KeySelect;
  for (size_t i = 0; i < select.size() && !found; ++i) {
    if (select[i] == '0') continue;
    std::string c = code;
    Status s = SearchKeyTable(ui, c, name, static_cast<int>(i + 1), found);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status SearchKeyTable(Ui& ui, std::string& code, std::string& name, int table, bool& found) {
  if (table < 1 || table > static_cast<int>(ui.KeyTables.size())) {
    static const char kMessage[] = " TABLE STRING REFERS TO UNDEFINED TABLE";
    WriteConsole(ui, std::string(kMessage) + "\r\n");
    return Status::Invalid(kMessage);
  }
  code = RightJustify3(code);
  name.clear();
  const KeyTable& t = ui.KeyTables[table - 1];
  int lo = 1, hi = static_cast<int>(t.size());
  while (lo <= hi) {
    int mid = (lo + hi + 1) / 2;
    std::string e = RightJustify3(t[mid - 1].code);
    if (e == code) {
      name = t[mid - 1].name;
      found = true;
      return Status::OK();
    }
    if (code < e) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return Status::OK();
}

}  // namespace qz
