// The terminal front end: draws the 80x25 text image on the user's terminal
// with ncursesw (code page 437 shown as Unicode, the 16 PC colours or the
// monochrome look, the cursor where the image has it and hidden for the
// 14-14 shape) and reads keys as key code texts.  The terminal is restored on
// every exit: normal end, fatal stop (a cleanup of platform/fatal.h) and the
// signals that end a process.  Closing the terminal (SIGHUP) ends the
// program the next time it waits for a key, so no write is cut short; so
// does Escape at the notice shown while the window is smaller than 80x25.
//
// Drawing is throttled: a change is drawn at once when the last drawing is
// kDrawInterval old, otherwise a copy of the image waits and a flusher
// thread draws it when the interval is over, so the terminal is never more
// than about kDrawInterval behind the image, even while the program works
// without drawing anything more.  Every ncurses call is made under one
// mutex; the flusher only ever draws its own copy of the image.
#ifndef QZ_PLATFORM_TERMINAL_H_
#define QZ_PLATFORM_TERMINAL_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keyboard.h"

typedef struct screen SCREEN;

namespace qz {

class TerminalFrontEnd : public FrontEnd {
 public:
  // Draws on out and reads keys from in (the program's standard output and
  // input).  A terminal that cannot be opened stops the program with a
  // message that says so.
  explicit TerminalFrontEnd(bool mono, FILE* out = stdout, FILE* in = stdin);
  ~TerminalFrontEnd() override;

  void Show(const ScreenImage& image, bool urgent) override;
  std::string ReadKey(const ScreenImage& image) override;
  void Bell() override;
  void Shutdown(const ScreenImage& image) override;
  void PrepareHandOver(const ScreenImage& image) override;
  bool IsHeadless() const override { return false; }

  // Longest time a changed image waits before it is drawn.
  static constexpr std::chrono::milliseconds kDrawInterval{30};

 private:
  void Start(FILE* out, FILE* in);
  // The caller holds mu_.
  void Draw(const ScreenImage& image);
  bool TooSmall() const;
  void FlushLoop();
  void StopFlusher();

  bool mono_;
  int in_fd_ = -1;
  SCREEN* screen_ = nullptr;
  bool started_ = false;
  bool dirty_ = false;  // the terminal is behind the image
  bool wide_colors_ = false;
  std::chrono::steady_clock::time_point last_draw_{};

  std::mutex mu_;
  std::condition_variable wake_;
  std::thread flusher_;
  bool stop_flusher_ = false;
  bool pending_ = false;  // pending_image_ waits to be drawn
  ScreenImage pending_image_;
};

// The key code text of an ncurses key (wide character or KEY_ code), or ""
// when the key has no code (it is then skipped).  is_key_code: the value
// came as a function key from get_wch.
std::string TerminalKeyCode(int value, bool is_key_code);

// The key code text of Alt held with a key.  A terminal sends Alt+X as
// Escape immediately followed by "x"; the PC keyboard reports it as an
// extended key, "0" and the scan code of X ("045").  Alt with a letter gives
// that code; Alt with any other key gives "" (the pair is skipped), never an
// Escape followed by the key.
std::string AltKeyCode(int value, bool is_key_code);

}  // namespace qz

#endif  // QZ_PLATFORM_TERMINAL_H_
