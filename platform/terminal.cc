// Terminal front end over ncursesw.
//
// Attributes: the low nibble is the foreground, bits 4-6 the background and
// bit 7 blink, in the PC colour order (black, blue, green, cyan, red,
// magenta, brown, light grey; +8 bright).  On a terminal with 16 colours the
// bright foregrounds are colours 8-15; otherwise they are drawn bold.  The
// monochrome look follows the monochrome adapter: foreground and background
// both 0 is invisible, background 7 with foreground 0 reverse, foreground 1
// underlined, bit 3 bright, bit 7 blinking, anything else normal.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <term.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/signals.h"

namespace qz {
namespace {

constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The one terminal in use, for the signal handler.
TerminalFrontEnd* g_active = nullptr;
// Read by the flusher thread and cleared by the signal handler.
std::atomic<bool> g_curses_on{false};

void RestoreTerminal() {
  if (g_curses_on) {
    g_curses_on = false;
    curs_set(1);
    endwin();
  }
}

void OnFatalSignal(int sig) {
  RestoreTerminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The terminal was closed.  The program is not stopped where it is, which
// could be in the middle of a record and its index: the hang-up is noted,
// and the program ends the next time it waits for a key, when no write is
// under way (StopOnHangup).  The handler is installed without SA_RESTART, so
// a wait for a key is interrupted at once.
volatile sig_atomic_t g_hangup = 0;

void OnHangup(int) { g_hangup = 1; }

void StopOnHangup() {
  if (g_hangup) FatalStop("the terminal was closed (hang-up): program ended", kExitStopped);
}

// The keys of terminals of the VT100 family and the PC console by the
// sequences they send, in both cursor modes (CSI "ESC [" and SS3 "ESC O").
// A terminal description often lacks some of them (vt100 knows no Page Up,
// Home or End, vt220 no SS3 arrows), and an unknown sequence would reach
// the program as Escape followed by characters -- digits typed into a
// field.  These are added where the description has no meaning for them.
struct KnownSequence {
  const char* seq;
  int key;
};
const KnownSequence kKnownSequences[] = {
    {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},   {"\x1b[C", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},   {"\x1bOC", KEY_RIGHT},  {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},    {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},  {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},   {"\x1b[8~", KEY_END},
    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE}, {"\x1b[2~", KEY_IC},    {"\x1b[3~", KEY_DC},
    {"\x1b[E", KEY_B2},      {"\x1bOE", KEY_B2},     {"\x1b[G", KEY_B2},     {"\x1bOP", KEY_F(1)},
    {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},   {"\x1b[11~", KEY_F(1)},
    {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)}, {"\x1b[14~", KEY_F(4)}, {"\x1b[15~", KEY_F(5)},
    {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)}, {"\x1b[20~", KEY_F(9)},
    {"\x1b[21~", KEY_F(10)}, {"\x1b[[A", KEY_F(1)},  {"\x1b[[B", KEY_F(2)},  {"\x1b[[C", KEY_F(3)},
    {"\x1b[[D", KEY_F(4)},   {"\x1b[[E", KEY_F(5)},
};

// The numeric keypad in application mode sends ESC O and a letter for each
// key ("ESC O u" for 5).  Those keys are what they show: digits, the
// decimal point, the operators and Enter, whatever the terminal
// description calls them (vt100's names them function keys).  They come
// back from ncurses under codes of their own, kKeypadBase + the character.
constexpr int kKeypadBase = 0x4000;
const char kKeypadLetters[] = "pqrstuvwxynMkmjolX";
const char kKeypadChars[] = "0123456789.\r+-*/,=";

void DefineKnownKeys() {
  for (const KnownSequence& k : kKnownSequences) {
    if (key_defined(k.seq) == 0) define_key(k.seq, k.key);
  }
  for (size_t i = 0; kKeypadLetters[i] != '\0'; ++i) {
    const char seq[] = {'\x1b', 'O', kKeypadLetters[i], '\0'};
    define_key(seq, 0);  // whatever the description made of it
    define_key(seq, kKeypadBase + static_cast<unsigned char>(kKeypadChars[i]));
  }
}

}  // namespace

std::string TerminalKeyCode(int value, bool is_key_code) {
  if (is_key_code && value > kKeypadBase && value < kKeypadBase + 0x80) {
    return TerminalKeyCode(value - kKeypadBase, false);
  }
  if (is_key_code) {
    switch (value) {
      case KEY_UP:
        return "072";
      case KEY_DOWN:
        return "080";
      case KEY_LEFT:
        return "075";
      case KEY_RIGHT:
        return "077";
      case KEY_PPAGE:
        return "073";
      case KEY_NPAGE:
        return "081";
      case KEY_HOME:
      case KEY_A1:    // keypad Home
      case KEY_FIND:  // Home on terminals of the VT220 kind
        return "071";
      case KEY_END:
      case KEY_C1:      // keypad End
      case KEY_SELECT:  // End on terminals of the VT220 kind
        return "079";
      case KEY_A3:  // keypad Page Up
        return "073";
      case KEY_C3:  // keypad Page Down
        return "081";
      case KEY_IC:
        return "082";
      case KEY_DC:
        return "083";
      case KEY_BACKSPACE:
        return "8";
      case KEY_ENTER:
        return "13";
      case KEY_BTAB:
        return "015";
      default:
        break;
    }
    for (int n = 1; n <= 10; ++n) {
      if (value == KEY_F(n)) return FunctionKeyCode(n);
    }
    return "";
  }
  switch (value) {
    case 10:
    case 13:
      return "13";
    case 127:
    case 8:
      return "8";
    default:
      break;
  }
  if (value >= 0 && value < 0x80) return std::to_string(value);
  int byte = UnicodeToCp437(static_cast<char32_t>(value));
  if (byte < 0) return "";
  return std::to_string(byte);
}

std::string AltKeyCode(int value, bool is_key_code) {
  // Scan codes of the letter keys, row by row of the PC keyboard.
  static const char kRows[] = "QWERTYUIOP\0ASDFGHJKL\0ZXCVBNM";
  static const int kFirstScan[] = {16, 30, 44};
  if (is_key_code || value > 0x7F || !std::isalpha(value)) return "";
  const char upper = static_cast<char>(std::toupper(value));
  int row = 0, column = 0;
  for (size_t i = 0; i < sizeof kRows - 1; ++i) {
    if (kRows[i] == '\0') {
      ++row;
      column = 0;
      continue;
    }
    if (kRows[i] == upper) return "0" + std::to_string(kFirstScan[row] + column);
    ++column;
  }
  return "";
}

TerminalFrontEnd::TerminalFrontEnd(bool mono, FILE* out, FILE* in) : mono_(mono) { Start(out, in); }

TerminalFrontEnd::~TerminalFrontEnd() {
  StopFlusher();
  std::lock_guard<std::mutex> lock(mu_);
  RestoreTerminal();
  if (g_active == this) g_active = nullptr;
  if (screen_ != nullptr) delscreen(screen_);
}

void TerminalFrontEnd::Start(FILE* out, FILE* in) {
  std::setlocale(LC_ALL, "");
  // The screen is drawn in Unicode; without a UTF-8 locale ncurses could not
  // show the box and accented characters.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* term = std::getenv("TERM");
  if (!isatty(fileno(out)) || !isatty(fileno(in))) {
    FatalStop("no terminal to draw on: run on a terminal, or set QZ_KEYS for a headless run",
              kExitStopped);
  }
  // The terminal description is read first: a type that is unknown, or one
  // that can not place the cursor (such as "dumb"), could not show the
  // screen, and would leave it blank or garbled.
  int setup_error = 0;
  bool usable = setupterm(term, fileno(out), &setup_error) == OK;
  if (usable) {
    const char* cup = tigetstr(const_cast<char*>("cup"));
    usable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
  }
  in_fd_ = fileno(in);
  if (usable) screen_ = newterm(nullptr, out, in);
  if (screen_ == nullptr) {
    FatalStop(std::string("cannot use the terminal type \"") + (term ? term : "") +
                  "\": set TERM, or set QZ_KEYS for a headless run",
              kExitStopped);
  }
  set_term(screen_);
  started_ = true;
  g_curses_on = true;
  g_active = this;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  DefineKnownKeys();
  set_escdelay(25);
  if (!mono_ && has_colors()) {
    start_color();
    wide_colors_ = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    int fgs = wide_colors_ ? 16 : 8;
    for (int fg = 0; fg < fgs; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        short f = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(1 + fg * 8 + bg), f, kPcToCurses[bg]);
      }
    }
  } else {
    mono_ = true;
  }
  struct sigaction on_stop {};
  on_stop.sa_handler = OnFatalSignal;
  sigemptyset(&on_stop.sa_mask);
  on_stop.sa_flags = SA_RESTART;
  for (int sig : StopSignals()) SetSignalAction(sig, on_stop);
  struct sigaction on_hangup {};
  on_hangup.sa_handler = OnHangup;
  sigemptyset(&on_hangup.sa_mask);
  on_hangup.sa_flags = 0;
  SetSignalAction(SIGHUP, on_hangup);
  // The flusher takes no signals: they are handled on the program's thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  flusher_ = std::thread([this] { FlushLoop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalFrontEnd::FlushLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_flusher_) {
    if (!pending_) {
      wake_.wait(lock);
      continue;
    }
    auto due = last_draw_ + kDrawInterval;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    Draw(pending_image_);
  }
}

void TerminalFrontEnd::StopFlusher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_flusher_ = true;
    pending_ = false;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

bool TerminalFrontEnd::TooSmall() const { return LINES < kScreenRows || COLS < kScreenCols; }

void TerminalFrontEnd::Draw(const ScreenImage& image) {
  pending_ = false;
  if (!g_curses_on) return;
  dirty_ = false;
  last_draw_ = std::chrono::steady_clock::now();
  if (TooSmall()) {
    erase();
    mvaddstr(0, 0, "The screen needs 80 columns and 25 lines.");
    mvaddstr(1, 0, "Please enlarge the window, or press Esc to end the program.");
    curs_set(0);
    refresh();
    return;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      uint8_t a = image.attr(r, c);
      int fg = a & 0x0F, bg = (a >> 4) & 0x07;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(image.ch(r, c))), L'\0'};
      if (mono_) {
        if ((a & 0x77) == 0) {
          wc[0] = L' ';
        } else if ((a & 0x77) == 0x70) {
          attrs |= A_REVERSE;
        } else if ((a & 0x07) == 1) {
          attrs |= A_UNDERLINE;
        }
        if (a & 0x08) attrs |= A_BOLD;
      } else {
        if (!wide_colors_ && (fg & 8)) attrs |= A_BOLD;
        pair = static_cast<short>(1 + (wide_colors_ ? fg : (fg & 7)) * 8 + bg);
      }
      if (a & 0x80) attrs |= A_BLINK;
      cchar_t cc;
      setcchar(&cc, wc, attrs, pair, nullptr);
      mvadd_wch(r - 1, c - 1, &cc);
    }
  }
  // A signal may have restored the terminal meanwhile (the flusher draws
  // while the program runs); refreshing now would take it back.
  if (!g_curses_on) return;
  if (image.CursorHidden()) {
    curs_set(0);
  } else {
    curs_set(image.cursor_end - image.cursor_start >= 3 ? 2 : 1);
    int col = image.cursor_col > kScreenCols ? kScreenCols : image.cursor_col;
    move(image.cursor_row - 1, col - 1);
  }
  refresh();
}

void TerminalFrontEnd::Show(const ScreenImage& image, bool urgent) {
  std::lock_guard<std::mutex> lock(mu_);
  dirty_ = true;
  if (urgent || std::chrono::steady_clock::now() - last_draw_ >= kDrawInterval) {
    Draw(image);
    return;
  }
  pending_image_ = image;
  if (!pending_ && !stop_flusher_) {
    pending_ = true;
    wake_.notify_one();
  }
}

std::string TerminalFrontEnd::ReadKey(const ScreenImage& image) {
  StopOnHangup();
  if (!g_curses_on) return keycode::kEscape;
  {
    // While the program waits for a key the image does not change, so the
    // flusher has nothing to draw and get_wch below runs alone.
    std::lock_guard<std::mutex> lock(mu_);
    Draw(image);
  }
  int errors = 0;
  for (;;) {
    wint_t wc = 0;
    // Keys typed while the program was busy wait in the terminal's queue:
    // an Escape among them is an Escape, even when the next key came close
    // behind it.
    pollfd waiting = {in_fd_, POLLIN, 0};
    const bool typed_ahead = poll(&waiting, 1, 0) > 0;
    int rc = get_wch(&wc);
    StopOnHangup();
    if (rc == ERR) {
      // A blocking read fails over and over only when the terminal is gone
      // (input closed): stop instead of spinning.
      if (++errors > 1000) FatalStop("the terminal input is closed", kExitStopped);
      continue;
    }
    errors = 0;
    if (rc == KEY_CODE_YES && wc == KEY_RESIZE) {
      std::lock_guard<std::mutex> lock(mu_);
      clear();
      Draw(image);
      continue;
    }
    bool too_small;
    {
      std::lock_guard<std::mutex> lock(mu_);
      too_small = TooSmall();
    }
    if (too_small) {
      // The notice can be left: Escape ends the program, here where it
      // waits for a key with nothing under way.
      if (rc == OK && wc == 27) {
        FatalStop("the window is smaller than 80 columns and 25 lines: program ended with Escape",
                  kExitStopped);
      }
      continue;
    }
    if (rc == OK && wc == 27 && !typed_ahead) {
      // ncurses has already waited for the rest of a key sequence it knows;
      // a key that is there at once after an Escape the program was waiting
      // for came with it: Alt held with that key.
      wint_t next = 0;
      nodelay(stdscr, TRUE);
      int next_rc = get_wch(&next);
      nodelay(stdscr, FALSE);
      if (next_rc == KEY_CODE_YES && next == KEY_RESIZE) {
        ungetch(KEY_RESIZE);  // a plain Escape; the resize is handled next
      } else if (next_rc == OK && next == 27) {
        unget_wch(27);  // Escape pressed twice: two Escapes
      } else if (next_rc != ERR) {
        std::string alt = AltKeyCode(static_cast<int>(next), next_rc == KEY_CODE_YES);
        if (!alt.empty()) return alt;
        continue;
      }
    }
    std::string code = TerminalKeyCode(static_cast<int>(wc), rc == KEY_CODE_YES);
    if (!code.empty()) return code;
  }
}

void TerminalFrontEnd::Bell() {
  std::lock_guard<std::mutex> lock(mu_);
  if (g_curses_on) beep();
}

void TerminalFrontEnd::Shutdown(const ScreenImage& image) {
  StopFlusher();
  std::lock_guard<std::mutex> lock(mu_);
  if (g_curses_on && dirty_) Draw(image);
  RestoreTerminal();
}

void TerminalFrontEnd::PrepareHandOver(const ScreenImage& image) { Shutdown(image); }

}  // namespace qz
