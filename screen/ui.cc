// The screen library's state object: building the front end from the
// options, the menu table, the screen text and the hand-over.
#include "screen/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/fatal.h"
#include "platform/headless.h"
#include "platform/terminal.h"
#include "screen/keys.h"

namespace qz {
namespace {

// Cleanup for platform/fatal.h: restore the terminal or write the dump.
void ShutdownUi(void* arg) {
  Ui* ui = static_cast<Ui*>(arg);
  if (ui->front) ui->front->Shutdown(ui->screen);
  ui->WriteShortenedMessages();
}

// The double-line set, the box table's initial contents.
constexpr uint8_t kInitialBoxChars[12] = {0, 200, 205, 201, 186, 187, 188, 204, 185, 203, 202, 206};

// "hh:mm:ss" with hours 00-23 and minutes and seconds 00-59.
bool IsClockTime(const char* t) {
  // The length is tested first, so the fixed positions read after it all lie inside the text.
  if (std::strlen(t) != 8 || t[2] != ':' || t[5] != ':') return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  // Digit tests alone would let "24" through as an hour, so the hour is compared as a number: "23"
  // gives 2 * 10 + 3 = 23 and passes, "24" fails. For minutes and seconds a first digit below 6 is
  // enough.
  return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6' && t[6] < '6';
}

}  // namespace

const std::string MenuTable::kEmpty;

UiOptions UiOptions::FromEnvironment() {
  UiOptions o;
  const char* keys = std::getenv("QZ_KEYS");
  o.headless = keys != nullptr;
  if (keys != nullptr) o.keys = keys;
  const char* screen = std::getenv("QZ_SCREEN");
  if (screen != nullptr) o.screen_file = screen;
  const char* mono = std::getenv("QZ_MONO");
  o.mono = mono != nullptr && std::strcmp(mono, "1") == 0;
  const char* time = std::getenv("QZ_TIME");
  // An empty QZ_TIME counts as not set and leaves the real clock.
  if (time != nullptr && *time != '\0') {
    // A clock that cannot be read must not silently give the real time to a
    // run that asked for a fixed one.
    if (!IsClockTime(time)) {
      o.status = Status::Invalid(
          std::string("QZ_TIME must be hh:mm:ss (00:00:00 to 23:59:59), not \"") + time + "\"");
    } else {
      o.fixed_time = time;
    }
  }
  o.exit_at_script_end = true;
  o.say_where_screen_went = true;
  return o;
}

UiOptions UiOptions::Headless(const std::string& keys) {
  UiOptions o;
  o.headless = true;
  o.keys = keys;
  o.exit_at_script_end = false;
  o.fixed_date = "07-04-1988";
  o.fixed_time = "09:05:00";
  o.standard_keys = true;
  return o;
}

Ui::Ui(const UiOptions& options)
    : mono(options.mono),
      fixed_date(options.fixed_date),
      fixed_time(options.fixed_time),
      exit_at_script_end(options.exit_at_script_end) {
  std::memcpy(BoxChars, kInitialBoxChars, sizeof(BoxChars));
  if (!options.status.ok()) {
    start_status = options.status;
    // front stays null on this path and on a script that does not parse, which is why the
    // destructor tests it.
    return;
  }
  if (options.headless) {
    std::vector<ScriptKey> keys;
    start_status = ParseKeyScript(options.keys, &keys);
    if (!start_status.ok()) return;
    front = std::make_unique<HeadlessFrontEnd>(std::move(keys), options.screen_file,
                                               options.exit_at_script_end,
                                               options.say_where_screen_went);
  } else {
    front = std::make_unique<TerminalFrontEnd>(options.mono);
  }
  if (options.standard_keys) KeyTables = StandardKeyTables();
  // Registered last, when front is in place. The list holds this very address, so the object must
  // not move, and the destructor has to take the entry out again.
  AddCleanup(ShutdownUi, this);
}

Ui::~Ui() {
  // The entry goes first, so the cleanup cannot run on a Ui that is being destroyed. The front end
  // shuts down before the messages are written, because they belong on the restored terminal.
  RemoveCleanup(ShutdownUi, this);
  if (front) front->Shutdown(screen);
  WriteShortenedMessages();
}

void Ui::WriteShortenedMessages() {
  for (const std::string& m : shortened_messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (!shortened_messages.empty()) std::fflush(stderr);
  // Forgetting the messages keeps a hand-over followed by the destructor from writing them twice.
  shortened_messages.clear();
}

void MenuTable::Dim(int last_row, int last_col) {
  if (last_row < 0 || last_col < 0) {
    cells_.clear();
    return;
  }
  // Both bounds are inclusive, so Dim(2, 1) makes 3 rows of 2 cells. Texts from before are
  // dropped.
  cells_.assign(last_row + 1, std::vector<std::string>(last_col + 1));
}

std::string& MenuTable::operator()(int row, int col) {
  // Positions outside these limits share one scratch cell, emptied on every such call, so a text
  // written there is lost and the table does not grow.
  if (row < 0 || col < 0 || row > 1000 || col > 100) {
    scratch_.clear();
    return scratch_;
  }
  if (row > LastRow() || col > LastCol()) {
    // Rows all keep one width, because LastCol looks at row 0 only. Writing (5, 0) in a table of 3
    // rows and 2 columns gives max(1, 2) = 2 columns and 6 rows. Growth can invalidate references
    // to cells handed out earlier, and a plain read through a non-const table grows it too.
    size_t cols = std::max<size_t>(col + 1, cells_.empty() ? 0 : cells_[0].size());
    if (static_cast<size_t>(row + 1) > cells_.size()) cells_.resize(row + 1);
    for (auto& r : cells_) r.resize(cols);
  }
  return cells_[row][col];
}

const std::string& MenuTable::operator()(int row, int col) const {
  if (row < 0 || col < 0 || row > LastRow() || col > LastCol()) return kEmpty;
  return cells_[row][col];
}

std::string ScreenRowText(const Ui& ui, int row) {
  std::string out;
  if (row < 1 || row > kScreenRows) return out;
  for (int c = 1; c <= kScreenCols; ++c) AppendUtf8(Cp437ToUnicode(ui.screen.ch(row, c)), &out);
  return out;
}

std::string ScreenText(const Ui& ui) {
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (r > 1) out.push_back('\n');
    out += ScreenRowText(ui, r);
  }
  return out;
}

void PrepareHandOver(Ui& ui) {
  if (ui.front) ui.front->PrepareHandOver(ui.screen);
  ui.WriteShortenedMessages();
}

std::string ReadKeyCode(Ui& ui) {
  // The hook runs before the image goes to the front end, so it sees the screen as it stands when
  // the key is asked for.
  if (ui.before_key) ui.before_key(ui);
  std::string code = ui.front->ReadKey(ui.screen);
  if (ui.front->IsHeadless()) {
    auto* h = static_cast<HeadlessFrontEnd*>(ui.front.get());
    if (h->ended()) ui.ScriptEnded = true;
  }
  return code;
}

}  // namespace qz
