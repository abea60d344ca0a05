// Key scripts, the screen dump, code page 437 and the hand-over.
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "screen/fields.h"
#include "screen/primitives.h"
#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

// Drives the headless side of the program with key scripts and compares the key codes, the screen
// dump, the exit code and the settings that come out. A script goes through ParseKeyScript
// directly, by way of the helper here, or through UiOptions into a Ui, where EnterField takes its
// keys. Tests that set process-wide state, QZ_KEYS or QZ_TIME, clear it again, as it would outlast
// their Ui objects.
std::vector<std::string> Codes(const std::string& script) {
  std::vector<ScriptKey> keys;
  const Status parsed = ParseKeyScript(script, &keys);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  std::vector<std::string> codes;
  for (auto& k : keys) codes.push_back(k.code);
  return codes;
}

TEST(KeyScriptTest, CharactersNamedKeysAndBraces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Codes("A1 "), (V{"65", "49", "32"}));
  EXPECT_EQ(Codes("{ESC}{CR}{TAB}{BS}"), (V{"27", "13", "9", "8"}));
  // The leading zero keeps an extended key apart from a character: "072" is Up, while "72" would
  // be the letter H.
  EXPECT_EQ(Codes("{UP}{DOWN}{LEFT}{RIGHT}"), (V{"072", "080", "075", "077"}));
  EXPECT_EQ(Codes("{PGUP}{PGDN}{HOME}{END}{INS}{DEL}"),
            (V{"073", "081", "071", "079", "082", "083"}));
  EXPECT_EQ(Codes("{F1}{F10}"), (V{"059", "068"}));
  // Names in any case.
  EXPECT_EQ(Codes("{pgdn}{PgUp}{esc}{Cr}{f10}{Home}"), (V{"081", "073", "27", "13", "068", "071"}));
  // A doubled opening brace is one literal brace (123); a closing brace outside a name needs no
  // doubling (125).
  EXPECT_EQ(Codes("{{x}"), (V{"123", "120", "125"}));
  EXPECT_EQ(Codes(""), V{});
  // The two UTF-8 bytes make one key, not two.
  EXPECT_EQ(Codes("\xC3\xA9"), V{"130"});  // e acute is 82h
}

TEST(KeyScriptTest, BadScriptsAreRefused) {
  // F0 and F11 lie just outside F1 to F10. E2 82 is a UTF-8 sequence cut short; E2 82 AC is whole,
  // but code page 437 has no euro sign.
  for (const char* s :
       {"{ESC", "{FOO}", "{F11}", "{F0}", "{f0}", "{}", "{esc ", "\xE2\x82", "\xE2\x82\xAC"}) {
    std::vector<ScriptKey> keys;
    const Status parsed = ParseKeyScript(s, &keys);
    EXPECT_EQ(parsed.kind(), Status::kInvalid) << s;
    EXPECT_EQ(parsed.message().rfind("key script: ", 0), 0u) << parsed.message();
  }
}

TEST(Cp437Test, MapsBoxDrawingAndRoundTrips) {
  EXPECT_EQ(Cp437ToUnicode(201), U'\u2554');
  EXPECT_EQ(Cp437ToUnicode(179), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUtf8(205), "\xE2\x95\x90");
  // Starts at 1 because bytes 0 and 32 both give a space, which can map back to only one of them,
  // 32.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(b)), b) << b;
}

TEST(ScreenDumpTest, TwentyFiveLinesOfEightyCharacters) {
  auto ui = testing::MakeUi();
  FrameBox(*ui, 1, 1, 3, 80, 0);
  WriteAt(*ui, 2, 2, "Hello");
  std::string dump = ScreenDumpText(ui->screen);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
  std::string first = dump.substr(0, dump.find('\n'));
  EXPECT_EQ(
      first, "\u2554" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "\u2550";
        return s;
      }() + "\u2557");
  // The box side takes three bytes in UTF-8, so 8 bytes cover six columns.
  EXPECT_EQ(ScreenRowText(*ui, 2).substr(0, 8), "\u2551Hello");
  // The dump ends its last row with a newline, which ScreenText leaves off.
  EXPECT_EQ(dump.substr(0, dump.size() - 1), ScreenText(*ui));
}

TEST(HandOverTest, RestOfTheScriptGoesToTheNextProgram) {
  std::string dir =
      std::filesystem::temp_directory_path() / ("qz_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  UiOptions o = UiOptions::Headless("ab{CR}x{{{ESC}");
  o.screen_file = dir + "/screen.txt";
  {
    Ui ui(o);
    EnterField(ui, 1, 1, "A", 5, 0);
    EXPECT_EQ(ui.FieldResult, "ab");
    PrepareHandOver(ui);
  }
  // The field used up a, b and Enter. The keys left are x, a brace and Escape, and the brace is
  // doubled again so that the next parse gives the same three keys.
  EXPECT_STREQ(getenv("QZ_KEYS"), "x{{{ESC}");
  std::string dump = testing::ReadFileText(dir + "/screen.txt");
  EXPECT_EQ(dump.substr(0, 5), "ab   ");
  unsetenv("QZ_KEYS");
  std::filesystem::remove_all(dir);
}

TEST(HeadlessDeathTest, UsedUpScriptDumpsTheScreenAndExits) {
  std::string dir =
      std::filesystem::temp_directory_path() / ("qz_end_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  UiOptions o = UiOptions::Headless("ab");
  o.screen_file = dir + "/screen.txt";
  o.exit_at_script_end = true;
  // The exit happens in a child process; the dump it leaves on disk is read by the parent below.
  EXPECT_EXIT(
      {
        Ui ui(o);
        EnterField(ui, 3, 1, "A", 5, 0);
      },
      ::testing::ExitedWithCode(kExitScriptEnd), "");
  std::string dump = testing::ReadFileText(dir + "/screen.txt");
  ASSERT_GE(dump.size(), 8u);
  // EnterField takes the column before the row: 3, 1 is column 3 of row 1, hence two blanks first.
  // The unfinished field still shows its underscores, unlike the accepted one in the hand-over
  // test.
  EXPECT_EQ(dump.substr(0, 8), "  ab___ ");
  std::filesystem::remove_all(dir);
}

TEST(HeadlessTest, TestUisAnswerEscapeOnceTheScriptIsUsedUp) {
  auto ui = testing::MakeUi("");
  // Selects the first key table, where code 27 is named ESC; the result below is that name, not
  // typed text.
  ui->KeySelect = "1";
  EnterField(*ui, 1, 1, "A", 5, 0);
  EXPECT_EQ(ui->FieldResult, "ESC");
  EXPECT_TRUE(ui->ScriptEnded);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST(EnvironmentTest, FixedClockMustBeAClockTime) {
  setenv("QZ_TIME", "13:05:00", 1);
  EXPECT_EQ(UiOptions::FromEnvironment().fixed_time, "13:05:00");
  EXPECT_TRUE(UiOptions::FromEnvironment().status.ok());
  setenv("QZ_TIME", "", 1);
  EXPECT_EQ(UiOptions::FromEnvironment().fixed_time, "");
  // One case for each rule: two-digit hours, hours up to 23, minutes up to 59, and digits at all.
  for (const char* bad : {"9:05:00", "24:00:00", "12:60:00", "noon"}) {
    setenv("QZ_TIME", bad, 1);
    const UiOptions o = UiOptions::FromEnvironment();
    EXPECT_EQ(o.status.kind(), Status::kInvalid) << bad;
    EXPECT_NE(o.status.message().find(std::string("QZ_TIME must be hh:mm:ss")), std::string::npos);
    EXPECT_EQ(o.fixed_time, "") << bad;
    // The Ui built from them starts nothing and says why.
    Ui ui(o);
    EXPECT_EQ(ui.start_status.message(), o.status.message());
    EXPECT_EQ(ui.front, nullptr);
  }
  unsetenv("QZ_TIME");
}

}  // namespace
}  // namespace qz
