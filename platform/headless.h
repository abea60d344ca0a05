// The headless front end: keys from a script instead of the keyboard, the
// screen written to a file instead of a terminal.  Used by tests and by
// unattended runs of a store's jobs.
//
// Key script (QZ_KEYS): every character stands for itself ("A" is key "65");
// {NAME} is a named key: ESC CR TAB BS UP DOWN LEFT RIGHT PGUP PGDN HOME END
// INS DEL F1..F10, in any case ({pgdn} is {PGDN}); "{{" is a literal "{".  A name outside that list
// or a "{" without its "}" makes the script invalid.  Characters beyond ASCII (UTF-8) stand for
// their code page 437 byte.
//
// Screen dump (QZ_SCREEN): 25 lines of 80 characters, UTF-8, each ended by a
// newline, code page 437 mapped as on the terminal.  It is written when the
// program stops, just before it hands over to another program, and when a key
// is needed and the script is used up; in that last case the program then
// exits with kExitScriptEnd (platform/exit_codes.h).
#ifndef QZ_PLATFORM_HEADLESS_H_
#define QZ_PLATFORM_HEADLESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/status.h"

namespace qz {

// One key of a script: its key code text and the script text it came from.
struct ScriptKey {
  std::string code;
  std::string source;
};

// Parses a key script into *keys; an invalid script is Status::Invalid
// with the place and the reason ("key script: unknown key name {F0}").
Status ParseKeyScript(std::string_view script, std::vector<ScriptKey>* keys);

// The screen as 25 UTF-8 lines of 80 characters, each ended by "\n".
std::string ScreenDumpText(const ScreenImage& image);
// Writes the dump to a host file by the rules of platform/safe_write.h;
// a failure names the file and its reason.
Status WriteScreenDump(const ScreenImage& image, const std::string& path);

class HeadlessFrontEnd : public FrontEnd {
 public:
  // exit_at_end: true -> dump and exit kExitScriptEnd when the script is used
  // up; false -> ReadKey answers Escape and sets *ended.
  // say_where_screen_went: with no screen file, standard error says once, when
  // the program ends, that the screen was written nowhere (a run from the
  // environment, QZ_KEYS without QZ_SCREEN).
  HeadlessFrontEnd(std::vector<ScriptKey> keys, std::string screen_file, bool exit_at_end,
                   bool say_where_screen_went = false);

  void Show(const ScreenImage&, bool) override {}
  std::string ReadKey(const ScreenImage& image) override;
  void Bell() override { ++bells_; }
  void Shutdown(const ScreenImage& image) override;
  void PrepareHandOver(const ScreenImage& image) override;
  bool IsHeadless() const override { return true; }

  // The script text not yet used.
  std::string RestOfScript() const;
  bool ended() const { return ended_; }
  int bells() const { return bells_; }

 private:
  void Dump(const ScreenImage& image);

  std::vector<ScriptKey> keys_;
  size_t next_ = 0;
  std::string screen_file_;
  bool exit_at_end_;
  bool ended_ = false;
  int end_answers_ = 0;
  int bells_ = 0;
  bool shut_down_ = false;
  bool say_where_screen_went_ = false;
};

}  // namespace qz

#endif  // QZ_PLATFORM_HEADLESS_H_
