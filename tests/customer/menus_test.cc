// The menus around customer maintenance: the customer menu with and without
// the billing-centre builder, the hand-over to the main menu, and the main
// and A/R menus, headless; then a user's round in a real terminal (tmux) on
// a demo store made by mkstore: main menu, customer maintenance, display a
// customer, back out to the shell.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/exit_codes.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

// Finds the part as an exact run of characters, case and blanks included, so an expected text such
// as "Stn: 3 " fails if one blank is missing.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True when the build's program directory holds the program and it may be executed. Tests of what
// happens without a program use it to stand aside where that program would really start.
bool Built(const std::string& program) {
  return access((std::string(QZ_BIN_DIR) + "/" + program).c_str(), X_OK) == 0;
}

class MenusTest : public StoreTest {};

TEST_F(MenusTest, CustomerMenuOffersTheBillingBuilderOnlyWhenInstalled) {
  // With an empty key script the menu is drawn and the program ends when it asks for a key, which
  // leaves the menu on the captured screen.
  RunResult four = Custmnt("");
  EXPECT_TRUE(Has(four.Row(5), "Customer Maintenance")) << four.screen;
  EXPECT_TRUE(Has(four.Row(13), "4   Delete Customer")) << four.screen;
  EXPECT_FALSE(Has(four.Row(15), "5   Build Billing Centers"));
  EXPECT_TRUE(Has(four.Row(25), "Select Option"));
  RunResult five_typed = Custmnt("5");  // not offered: nothing happens
  EXPECT_EQ(five_typed.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(five_typed.Row(5), "Customer Maintenance"));

  // An empty file of this name in the store directory is enough for option 5 to be offered. It is
  // made only now because the runs above need it absent; the temporary stream closes at the end of
  // the statement, before the next run starts.
  std::ofstream(dir_ + "/BILLCTR.EXE") << "";
  RunResult five = Custmnt("");
  EXPECT_TRUE(Has(five.Row(15), "5   Build Billing Centers")) << five.screen;
  // The marker file brings up the option, not the program. Without a built billctr, choosing 5
  // still draws the stand-by line and then ends with kExitNoProgram; with one, the chain would
  // succeed, so the check is left out.
  if (!Built("billctr")) {
    RunResult chained = Custmnt("5");
    EXPECT_EQ(chained.exit_code, kExitNoProgram);
    EXPECT_TRUE(Has(chained.Row(22), "Please Stand By...")) << chained.screen;
  }
}

TEST_F(MenusTest, EscapeLeavesForTheMainMenuAndBack) {
  RunResult r = Custmnt("{ESC}");
  // The exit code comes from the end of the chain: the main menu has started and found no key
  // left, hence kExitScriptEnd and not the kExitOk of a user leaving.
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(5), "Main Menu")) << r.screen;
  EXPECT_TRUE(Has(r.screen, "1   Customer Maintenance"));
  EXPECT_TRUE(Has(r.screen, "5   Leave"));
  // After Escape from an option the menu is drawn again with item 1 first.
  RunResult again = Custmnt("1{ESC}");
  EXPECT_TRUE(Has(again.Row(7), "1   Display Customer")) << again.screen;
}

TEST_F(MenusTest, MainMenuStartsProgramsAndLeavesToTheShell) {
  EXPECT_EQ(RunProgram("mainmenu", dir_, "{ESC}").exit_code, kExitOk);
  EXPECT_EQ(RunProgram("mainmenu", dir_, "5").exit_code, kExitOk);
  RunResult cust = RunProgram("mainmenu", dir_, "1");
  EXPECT_TRUE(Has(cust.Row(7), "1   Display Customer")) << cust.screen;
  RunResult ar = RunProgram("mainmenu", dir_, "4");
  EXPECT_TRUE(Has(ar.Row(5), "A/R Menu")) << ar.screen;
  RunResult back = RunProgram("armenu", dir_, "2");
  EXPECT_TRUE(Has(back.Row(5), "Main Menu")) << back.screen;
  RunResult esc = RunProgram("armenu", dir_, "{ESC}");
  EXPECT_TRUE(Has(esc.Row(5), "Main Menu")) << esc.screen;
  // FILEFIX is option 2 of the main menu and ARROLL option 1 of the A/R menu. The message shows
  // the upper-case name while the executable is lower-case, so both forms are needed. The
  // std::string in the comparisons makes them compare text and not pointers.
  for (const char* program : {"FILEFIX", "ARROLL"}) {
    std::string lower = program == std::string("FILEFIX") ? "filefix" : "arroll";
    if (Built(lower)) continue;
    RunResult missing = RunProgram(program == std::string("FILEFIX") ? "mainmenu" : "armenu", dir_,
                                   program == std::string("FILEFIX") ? "2" : "1");
    EXPECT_TRUE(Has(missing.Row(25), std::string(" * ") + program + " Is Not Installed * "))
        << missing.screen;
  }
}

TEST_F(MenusTest, MenuProgramsShowTheirStationNumber) {
  {
    FileLayer files;  // a total that holds every station shown
    ASSERT_TRUE(files.OpenRecordFile(1, "Qz2.Mas", 64).ok());
    ASSERT_TRUE(files.PutValues(1, 1, {Value("20"), Value(""), Value("")}).ok());
  }
  struct Case {
    const char* program;
    int station;
    const char* shown;
  } cases[] = {{"mainmenu", 3, "Stn: 3 "},
               {"armenu", 12, "Stn:12 "},
               {"mainmenu", 25, "Stn: 1 "},
               {"armenu", 0, "Stn: 1 "}};
  for (const Case& c : cases) {
    RunResult r = RunProgram(c.program, dir_, "", c.station);
    EXPECT_TRUE(Has(r.Row(25), c.shown)) << c.program << " " << c.station << "\n" << r.screen;
  }
  std::ofstream(dir_ + "/Qz5.Mas") << "";
  EXPECT_TRUE(Has(RunProgram("mainmenu", dir_, "", 3).Row(25), "Stn: 1 "));
}

// A station above the workstation total (2 here) is refused at the start of
// every program, the menus included, with the hint that file
// initialization's choice 26 sets the total.
TEST_F(MenusTest, StationAboveTheTotalIsRefusedAtEveryStart) {
  for (const char* program : {"mainmenu", "armenu", "custmnt", "arroll", "filefix"}) {
    if (!Built(program)) continue;
    RunResult r = RunProgram(program, dir_, "{ESC}", 3);
    EXPECT_EQ(r.exit_code, kExitStopped) << program << "\n" << r.screen;
    EXPECT_TRUE(Has(r.screen, "ERROR STATION # 3 > 2")) << program << "\n" << r.screen;
    EXPECT_TRUE(Has(r.errors, "choice 26")) << program << "\n" << r.errors;
  }
  EXPECT_EQ(RunProgram("mainmenu", dir_, "{ESC}", 2).exit_code, kExitOk);
}

// The menu programs check the date as the programs do; on today's date
// (no QZ_DATE) the main menu, and customer maintenance from it, start.
TEST_F(MenusTest, MenuProgramsCheckTheDate) {
  // The first two dates are neighbouring days, which pins the lower limit to 01-01-1986. The
  // others cover the turn of the century, a leap day and the end of 2085.
  struct Case {
    const char* date;  // "" = the system clock
    bool ok;
  } cases[] = {
      {"12-31-1985", false}, {"01-01-1986", true}, {"12-31-1999", true}, {"01-01-2000", true},
      {"12-22-2026", true},  {"02-29-2028", true}, {"12-31-2085", true}, {"", true}};
  for (const Case& c : cases) {
    for (const char* program : {"mainmenu", "armenu"}) {
      // Both forms fit behind "env": an assignment, or -u, which removes a QZ_DATE inherited from
      // the tester's environment so that the system clock is really used.
      std::string date = *c.date ? std::string("QZ_DATE=") + c.date : "-u QZ_DATE";
      // Without this, a program that died before writing its screen would be judged by the screen
      // of the case before.
      std::filesystem::remove(dir_ + "/screen.txt");
      int rc = Shell("cd " + dir_ + " && env " + date + " QZ_KEYS= QZ_SCREEN=screen.txt " +
                     QZ_BIN_DIR + "/" + program + " >/dev/null 2>&1");
      std::ifstream in(dir_ + "/screen.txt");
      std::string screen((std::istreambuf_iterator<char>(in)), {});
      SCOPED_TRACE(std::string(program) + " " + c.date + "\n" + screen);
      // An accepted date reaches the menu and runs out of keys; a refused one stops with
      // kExitStopped before the menu prompt appears.
      EXPECT_EQ(WEXITSTATUS(rc), c.ok ? kExitScriptEnd : kExitStopped);
      EXPECT_EQ(Has(screen, " Invalid System Date "), !c.ok);
      EXPECT_EQ(Has(screen, "Select Option"), c.ok);
    }
  }
  int rc = Shell("cd " + dir_ + " && env -u QZ_DATE QZ_KEYS=1 QZ_SCREEN=screen.txt " + QZ_BIN_DIR +
                 "/mainmenu >/dev/null 2>&1");
  std::ifstream in(dir_ + "/screen.txt");
  std::string screen((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(WEXITSTATUS(rc), kExitScriptEnd);
  EXPECT_TRUE(Has(screen, "1   Display Customer")) << screen;
}

// ---- A user's round in a real terminal ----

TEST(CustomerTerminalTest, DemoStoreRoundFromTheMainMenu) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir temp(TempDir::Current::kNo);
  // With an empty path the store directory below would become "/store" at the root of the file
  // system.
  ASSERT_FALSE(temp.path().empty());
  std::string dir = temp.path() + "/store";
  std::string bin = QZ_BIN_DIR;
  // PgDn below needs a second customer to move to, so the store is filled with demo customers.
  ASSERT_EQ(Shell(bin + "/mkstore " + dir + " --demo 500 >/dev/null"), 0);
  {
    TmuxSession t(dir, bin + "/mainmenu");
    ASSERT_TRUE(t.ok());
    std::string pane = t.WaitFor("5   Leave");
    ASSERT_TRUE(Has(pane, "Main Menu")) << pane;
    t.Send("1");
    pane = t.WaitFor("1   Display Customer");
    ASSERT_TRUE(Has(pane, "4   Delete Customer")) << pane;
    t.Send("1");
    pane = t.WaitFor("Enter Phone #");
    EXPECT_TRUE(Has(pane, "DISPLAY CUSTOMER")) << pane;
    EXPECT_TRUE(Has(pane, "1  Code:")) << pane;
    EXPECT_TRUE(Has(pane, "<PgDn>=Next")) << pane;
    // The next customer's screen carries the same labels, so there is no new text to wait for. The
    // pane is compared with this copy instead, up to 100 times 50 ms apart, about five seconds.
    std::string first = pane;
    t.Send("NPage");
    for (int i = 0; i < 100 && t.Pane() == first; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(t.Pane(), first) << "PgDn showed no other customer";
    // Escape goes back one level at a time: display, customer menu, main menu, shell. Waiting for
    // each screen before the next key keeps a key from reaching the wrong one.
    t.Send("Escape");
    pane = t.WaitFor("Select Option");
    EXPECT_TRUE(Has(pane, "1   Display Customer")) << pane;
    t.Send("Escape");
    pane = t.WaitFor("5   Leave");
    EXPECT_TRUE(Has(pane, "Main Menu")) << pane;
    t.Send("Escape");
    pane = t.WaitFor("PROGRAM-ENDED");
    EXPECT_TRUE(Has(pane, "PROGRAM-ENDED")) << pane;
    EXPECT_FALSE(Has(pane, "Main Menu")) << pane;
  }
}

}  // namespace
}  // namespace qz
