// The terminal front end: keys become the key code texts the screens look
// up, and a change is drawn soon even when nothing else is drawn after it.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/exit_codes.h"

namespace qz {
namespace {

TEST(TerminalKeyCodeTest, KeysGiveTheirCodeTexts) {
  const struct {
    int value;
    bool is_key_code;
    const char* code;
  } cases[] = {
      {13, false, "13"},         {10, false, "13"},
      {KEY_ENTER, true, "13"},   {27, false, "27"},
      {9, false, "9"},           {127, false, "8"},
      {8, false, "8"},           {KEY_BACKSPACE, true, "8"},
      {' ', false, "32"},        {'+', false, "43"},
      {'A', false, "65"},        {0x00E9, false, "130"},
      {0x20AC, false, ""},       {KEY_UP, true, "072"},
      {KEY_DOWN, true, "080"},   {KEY_LEFT, true, "075"},
      {KEY_RIGHT, true, "077"},  {KEY_PPAGE, true, "073"},
      {KEY_NPAGE, true, "081"},  {KEY_HOME, true, "071"},
      {KEY_END, true, "079"},    {KEY_A1, true, "071"},
      {KEY_C1, true, "079"},     {KEY_A3, true, "073"},
      {KEY_C3, true, "081"},     {KEY_FIND, true, "071"},
      {KEY_SELECT, true, "079"}, {KEY_IC, true, "082"},
      {KEY_DC, true, "083"},     {KEY_F(1), true, "059"},
      {KEY_F(10), true, "068"},  {KEY_F(11), true, ""},
      {KEY_MOUSE, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalKeyCode(c.value, c.is_key_code), c.code) << c.value << " " << c.is_key_code;
  }
}

TEST(TerminalKeyCodeTest, AltWithALetterIsItsExtendedKey) {
  const struct {
    int value;
    const char* code;
  } cases[] = {{'q', "016"}, {'P', "025"}, {'a', "030"}, {'l', "038"}, {'z', "044"}, {'x', "045"},
               {'M', "050"}, {'1', ""},    {'[', ""},    {' ', ""},    {0x00E9, ""}};
  for (const auto& c : cases) EXPECT_EQ(AltKeyCode(c.value, false), c.code) << c.value;
  EXPECT_EQ(AltKeyCode(KEY_LEFT, true), "");
}

// A pseudo-terminal whose output is collected.
class Pty {
 public:
  Pty() {
    struct winsize ws = {25, 80, 0, 0};
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0;
    if (!ok_) return;
    out = fdopen(dup(slave_), "w");
    in = fdopen(dup(slave_), "r");
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = read(master_, buf, sizeof(buf))) > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        text_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Pty() {
    if (!ok_) return;
    fclose(out);
    fclose(in);
    close(slave_);
    reader_.join();
    close(master_);
  }
  bool ok() const { return ok_; }
  // Keys as the terminal sends them.
  void Type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      ok_ = false;
  }
  bool Shows(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu_);
    return text_.find(s) != std::string::npos;
  }
  FILE* out = nullptr;
  FILE* in = nullptr;

 private:
  bool ok_ = false;
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::string text_;
};

TEST(TerminalDrawTest, AThrottledChangeIsDrawnWithoutFurtherDrawing) {
  const char* term = std::getenv("TERM");
  std::string saved = term ? term : "";
  setenv("TERM", "xterm-256color", 1);
  {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TerminalFrontEnd front(false, pty.out, pty.in);
    ScreenImage image;
    auto put = [&image](const char* text) {
      for (int i = 0; text[i] != '\0'; ++i) image.ch(5, 10 + i) = static_cast<uint8_t>(text[i]);
    };
    put("ABCDEF");
    front.Show(image, false);  // the first change is drawn at once
    put("UVWXYZ");
    front.Show(image, false);  // within the interval: it waits
    image.ch(5, 10) = '*';     // the program goes on working without drawing
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      shown = pty.Shows("VWXYZ");
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(pty.Shows("ABCDEF"));
    front.Shutdown(image);
  }
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// Alt+X reaches the program as Escape and "x" at once: it is the extended
// key of X, not an Escape that would leave the screen.  Escape alone, and
// Escape twice, stay Escapes, and so do an Escape and a key typed ahead
// while the program was busy.
TEST(TerminalDrawTest, AltKeysAreNotEscapes) {
  const char* term = std::getenv("TERM");
  std::string saved = term ? term : "";
  setenv("TERM", "xterm-256color", 1);
  {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TerminalFrontEnd front(false, pty.out, pty.in);
    ScreenImage image;
    // Keys sent while the front end waits for one.
    auto read_sent = [&](const std::string& bytes) {
      std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.Type(bytes);
      });
      std::string key = front.ReadKey(image);
      typist.join();
      return key;
    };
    EXPECT_EQ(read_sent("\x1bx"), "045");
    EXPECT_EQ(read_sent("\x1b"
                        "7x"),
              "120");  // Alt+7 is skipped
    EXPECT_EQ(read_sent("\x1b"), "27");
    EXPECT_EQ(read_sent("\x1b\x1b"), "27");
    EXPECT_EQ(front.ReadKey(image), "27");
    pty.Type(
        "\x1b"
        "2");  // typed ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(front.ReadKey(image), "27");
    EXPECT_EQ(front.ReadKey(image), "50");
    front.Shutdown(image);
  }
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// The sequences of the VT100 family and the PC console are their keys even
// where the terminal description lacks them (vt100 has no Page Up, Home or
// End); the application keypad gives digits and Enter.
TEST(TerminalDrawTest, KnownSequencesAreKeysOnEveryType) {
  const struct {
    const char* bytes;
    const char* code;
  } cases[] = {
      {"\x1b[5~", "073"}, {"\x1b[6~", "081"}, {"\x1b[1~", "071"}, {"\x1b[H", "071"},
      {"\x1bOH", "071"},  {"\x1b[4~", "079"}, {"\x1b[F", "079"},  {"\x1bOF", "079"},
      {"\x1b[A", "072"},  {"\x1bOA", "072"},  {"\x1b[D", "075"},  {"\x1bOC", "077"},
      {"\x1b[2~", "082"}, {"\x1b[3~", "083"}, {"\x1bOP", "059"},  {"\x1b[21~", "068"},
      {"\x1bOu", "53"},   {"\x1bOp", "48"},   {"\x1bOq", "49"},   {"\x1bOM", "13"},
      {"\x1bOk", "43"},   {"\x1bOn", "46"},
  };
  const char* term = std::getenv("TERM");
  std::string saved = term ? term : "";
  for (const char* type : {"vt100", "linux"}) {
    setenv("TERM", type, 1);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TerminalFrontEnd front(false, pty.out, pty.in);
    ScreenImage image;
    for (const auto& c : cases) {
      pty.Type(c.bytes);
      EXPECT_EQ(front.ReadKey(image), c.code) << type << " " << c.bytes + 1;
    }
    front.Shutdown(image);
  }
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// A terminal type that can not place the cursor would show a blank or
// garbled screen: the program stops with a message instead, as for an
// unknown type.
TEST(TerminalDrawTest, TerminalTypesWithoutCursorAddressingAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* type : {"dumb", "no-such-terminal"}) {
    EXPECT_EXIT(
        {
          setenv("TERM", type, 1);
          Pty pty;
          if (!pty.ok()) std::exit(99);
          TerminalFrontEnd front(false, pty.out, pty.in);
          std::exit(0);
        },
        ::testing::ExitedWithCode(kExitStopped), "cannot use the terminal type")
        << type;
  }
}

}  // namespace
}  // namespace qz
