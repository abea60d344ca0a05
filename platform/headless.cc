// Headless front end: key script parsing, the screen dump, hand-over of the
// rest of the script to the next program.
#include "platform/headless.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/safe_write.h"
#include "platform/text.h"

namespace qz {
namespace {

// Turns a script string into a queue of key codes, serves them one at a time in place of a
// keyboard, and writes the text screen to a file when the run ends or hands over. ParseKeyScript
// builds the ScriptKey list; ReadKey advances next_ through it, and RestOfScript joins the source
// texts from next_ on. ReadKey, Shutdown and PrepareHandOver share Dump, and shut_down_ keeps a
// later Shutdown from writing the screen again.
struct NamedKey {
  const char* name;
  const char* code;
};

// The codes must agree with the keycode constants in platform/keyboard.h.
constexpr NamedKey kNamedKeys[] = {
    {"ESC", "27"},   {"CR", "13"},    {"TAB", "9"},     {"BS", "8"},     {"UP", "072"},
    {"DOWN", "080"}, {"LEFT", "075"}, {"RIGHT", "077"}, {"PGUP", "073"}, {"PGDN", "081"},
    {"HOME", "071"}, {"END", "079"},  {"INS", "082"},   {"DEL", "083"},
};

// Key names are matched without regard to case: {pgdn} is {PGDN}.
bool NamedKeyCode(std::string_view given, std::string* code) {
  const std::string upper = UpperText(given);
  std::string_view name = upper;
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) {
      *code = k.code;
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
      // Stopping at the first value above 10 also keeps a long run of digits from overflowing n:
      // F9999 is refused at 99.
      if (n > 10) return false;
    }
    // The test on name[1] refuses leading zeros, so F01 is unknown although its value is 1.
    if (n >= 1 && n <= 10 && name[1] != '0') {
      *code = FunctionKeyCode(n);
      return true;
    }
  }
  return false;
}

// Decodes one UTF-8 character at s[*i]; returns -1 on a malformed sequence.
long DecodeUtf8(std::string_view s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  // The high bits of the lead byte give the number of continuation bytes: 0xC3 >> 5 is 6, so one
  // follows. A stray continuation byte such as 0xA9 fits no case and gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0) return -1;
  long value = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    if (*i + k >= s.size()) return -1;
    unsigned char d = static_cast<unsigned char>(s[*i + k]);
    if ((d & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 41 = 233. *i moves
    // only after the whole sequence has passed.
    value = (value << 6) | (d & 0x3F);
  }
  *i += extra + 1;
  return value;
}

}  // namespace

Status ParseKeyScript(std::string_view script, std::vector<ScriptKey>* keys) {
  // After an error *keys still holds the keys parsed before the bad spot, so it is meaningful only
  // with an OK status.
  keys->clear();
  size_t i = 0;
  while (i < script.size()) {
    char c = script[i];
    if (c == '{') {
      // Tested before the search for "}", since otherwise the second brace would be taken as the
      // start of a key name.
      if (i + 1 < script.size() && script[i + 1] == '{') {
        keys->push_back({"123", "{{"});
        i += 2;
        continue;
      }
      size_t close = script.find('}', i);
      if (close == std::string_view::npos) {
        return Status::Invalid("key script: \"{\" without \"}\" at character " +
                               std::to_string(i + 1));
      }
      std::string_view name = script.substr(i + 1, close - i - 1);
      std::string code;
      if (!NamedKeyCode(name, &code)) {
        return Status::Invalid("key script: unknown key name {" + std::string(name) + "}");
      }
      keys->push_back({code, std::string(script.substr(i, close - i + 1))});
      i = close + 1;
      continue;
    }
    size_t start = i;
    long u = DecodeUtf8(script, &i);
    if (u < 0) {
      return Status::Invalid("key script: malformed UTF-8 at character " +
                             std::to_string(start + 1));
    }
    int byte = u < 0x80 ? static_cast<int>(u) : UnicodeToCp437(static_cast<char32_t>(u));
    if (byte < 0) {
      return Status::Invalid("key script: character at " + std::to_string(start + 1) +
                             " has no code page 437 form");
    }
    // DecodeUtf8 has already moved i past the break, so skipping it cannot loop.
    if (byte == '\n' || byte == '\r') {
      // Line breaks only lay a long script out; Enter is {CR}.
      continue;
    }
    keys->push_back({std::to_string(byte), std::string(script.substr(start, i - start))});
  }
  return Status::OK();
}

std::string ScreenDumpText(const ScreenImage& image) {
  std::string out;
  // A code page 437 character needs at most three bytes in UTF-8, so 25 * (80 * 3 + 1) = 6025
  // bytes are enough without regrowth.
  out.reserve(kScreenRows * (kScreenCols * 3 + 1));
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) AppendUtf8(Cp437ToUnicode(image.ch(r, c)), &out);
    out.push_back('\n');
  }
  return out;
}

Status WriteScreenDump(const ScreenImage& image, const std::string& path) {
  // The name comes from the environment: a device or FIFO is written in
  // place, a regular file replaced whole, a link never followed.
  return WriteFileSafely(path, ScreenDumpText(image));
}

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<ScriptKey> keys, std::string screen_file,
                                   bool exit_at_end, bool say_where_screen_went)
    : keys_(std::move(keys)),
      screen_file_(std::move(screen_file)),
      exit_at_end_(exit_at_end),
      say_where_screen_went_(say_where_screen_went) {}

void HeadlessFrontEnd::Dump(const ScreenImage& image) {
  if (screen_file_.empty()) {
    if (say_where_screen_went_) {
      say_where_screen_went_ = false;
      std::fprintf(stderr,
                   "QZ_KEYS is set and QZ_SCREEN is not: the screen was shown nowhere "
                   "(QZ_SCREEN=FILE keeps it).\n");
      std::fflush(stderr);
    }
    return;
  }
  const Status dumped = WriteScreenDump(image, screen_file_);
  if (!dumped.ok()) {
    // The name is copied first because the message still needs it after screen_file_ is cleared.
    std::string file = screen_file_;
    screen_file_.clear();  // the stop below must not try again
    FatalIoError(file, dumped.operation().empty() ? dumped.reason()
                                                  : dumped.operation() + ": " + dumped.reason());
  }
}

std::string HeadlessFrontEnd::ReadKey(const ScreenImage& image) {
  if (next_ < keys_.size()) return keys_[next_++].code;
  ended_ = true;
  if (exit_at_end_) {
    Dump(image);
    // Set before the stop, so that a Shutdown reached from it does not dump a second time.
    shut_down_ = true;
    FatalStop("", kExitScriptEnd);
  }
  // The first 1000 requests past the end get Escape; the next one stops a program that would
  // otherwise loop forever.
  if (++end_answers_ > 1000) {
    FatalStop("key script used up: the program keeps asking for keys", kExitScriptEnd);
  }
  return keycode::kEscape;
}

void HeadlessFrontEnd::Shutdown(const ScreenImage& image) {
  if (shut_down_) return;
  // Set before Dump, so a Shutdown entered again from a failing dump returns at once.
  shut_down_ = true;
  Dump(image);
}

void HeadlessFrontEnd::PrepareHandOver(const ScreenImage& image) {
  say_where_screen_went_ = false;  // the next program says it, if it ends the run
  Dump(image);
  shut_down_ = true;
  // Overwriting the variable keeps the next program from replaying keys already consumed here.
  setenv("QZ_KEYS", RestOfScript().c_str(), 1);
}

std::string HeadlessFrontEnd::RestOfScript() const {
  std::string rest;
  // Joins sources, not codes: Up must go on as {UP}, because its code 072 would parse as three
  // digit keys.
  for (size_t i = next_; i < keys_.size(); ++i) rest += keys_[i].source;
  return rest;
}

}  // namespace qz
