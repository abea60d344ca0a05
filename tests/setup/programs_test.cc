// The fileset and mkstore programs as a user runs them: fileset headless
// with a key script and a screen dump, mkstore from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "data/index_check.h"
#include "platform/exit_codes.h"
#include "tests/setup/store_fixture.h"

namespace qz::testing {
namespace {

// Runs built programs through the shell and judges them by exit status, captured text and the
// files left in the current directory, which the base fixture makes fresh for each test. Capture
// files are deleted once read, so snapshots taken around a run compare store files only. Each run
// replaces output_, and each fileset run also screen_, so a test must check them before the next
// run.
class ProgramsTest : public StoreTest {
 protected:
  // Runs a program of the build in the current directory; returns its exit
  // status.
  int RunProgram(const std::string& program, const std::string& args, const std::string& env = "") {
    // env becomes shell assignments for this one command; a value holding a semicolon or space
    // must bring its own quotes.
    std::string command =
        env + " " + std::string(QZ_BIN_DIR) + "/" + program + " " + args + " >output.txt 2>&1";
    int rc = std::system(command.c_str());
    output_ = ReadBytes("output.txt");
    fs::remove("output.txt");
    // -1 lies outside the 0 to 255 of an exit status, so an abnormal end matches no expected code.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // fileset with a key script; the screen dump is left in screen_.
  int Fileset(const std::string& keys, const std::string& date = "07-04-1988") {
    int rc =
        RunProgram("fileset", "", "QZ_KEYS='" + keys + "' QZ_SCREEN=screen.txt QZ_DATE=" + date);
    screen_ = ReadBytes("screen.txt");
    // A dump left here could be taken for that of a later run that wrote none.
    fs::remove("screen.txt");
    return rc;
  }
  std::string output_, screen_;
};

TEST_F(ProgramsTest, FilesetCreatesTheCustomerFileAndAsksBeforeErasing) {
  InstallTestTable();
  // Y answers the Proceed question, 10 picks the file, and then the script runs out.
  EXPECT_EQ(Fileset("Y10"), kExitScriptEnd) << output_;
  EXPECT_NE(screen_.find("Select File To Initialize"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find("26 Set Station Devices"), std::string::npos) << screen_;
  EXPECT_EQ(SizeOf("QzC1.MAP"), 128);
  EXPECT_EQ(SizeOf("QzC1.IDX"), 1024);
  EXPECT_TRUE(CheckIndex("F:QzC1.IDX").ok);
  if (fs::exists(std::string(QZ_BIN_DIR) + "/idxtool")) {
    EXPECT_EQ(RunProgram("idxtool", "check QzC1.IDX"), 0) << output_;
  }
  // The header of a new index of key length 10 with two keys, byte by byte.
  std::string header(128, '\0');
  header[0] = 11;
  header[9] = 1;
  header[11] = 29;
  header[12] = 2;
  header[13] = 1;
  header[14] = 'A';
  header[16] = 1;
  // Bytes not set above must be zero, as all 128 are compared.
  EXPECT_TRUE(ReadBytes("QzC1.MAP") == header);

  // 248 is the record length of the CUSTOMERS row, so this is one full record that an erase would
  // visibly remove.
  WriteBytes("QzC1.Dat", std::string(248, 'z'));
  const auto before = DirectoryFiles(".");
  EXPECT_EQ(Fileset("Y10"), kExitScriptEnd);
  EXPECT_NE(screen_.find("File 10 Exists - Erase It ? (Y,N)"), std::string::npos) << screen_;
  EXPECT_EQ(Fileset("Y10N"), kExitScriptEnd);
  // Covers both runs above: a question left unanswered must keep the files just as N does.
  EXPECT_EQ(DirectoryFiles("."), before);
  EXPECT_EQ(Fileset("Y10Y"), kExitScriptEnd);
  // SizeOf gives -1 for a missing file, so 0 means the file is there but emptied.
  EXPECT_EQ(SizeOf("QzC1.Dat"), 0);
}

// Where the headless screen goes: a run without QZ_SCREEN says on standard
// error that it went nowhere; a FIFO nobody reads is given up after the wait
// limit (short here) with the reason, instead of holding the program.
TEST_F(ProgramsTest, HeadlessRunsSayWhereTheScreenWent) {
  InstallTestTable();
  // N at the warning hands over to the main menu, where the script ends.
  EXPECT_EQ(RunProgram("fileset", "", "env -u QZ_SCREEN QZ_KEYS=N QZ_DATE=07-04-1988"),
            kExitScriptEnd)
      << output_;
  EXPECT_NE(output_.find("the screen was shown nowhere"), std::string::npos) << output_;
  ASSERT_EQ(mkfifo("screen.fifo", 0600), 0);
  EXPECT_EQ(RunProgram("fileset", "",
                       "QZ_KEYS=N QZ_SCREEN=screen.fifo QZ_DEVICE_WAIT_MS=300 "
                       "QZ_DATE=07-04-1988"),
            kExitIoError)
      << output_;
  EXPECT_NE(output_.find("screen.fifo: open: no reader came within 300 ms"), std::string::npos)
      << output_;
}

// A station number or drive map a program cannot run on stops it before
// anything is read, with the reason on standard error.
TEST_F(ProgramsTest, BadStationOrDriveMapStopsEveryProgram) {
  InstallTestTable();
  struct Case {
    const char* env;
    const char* reason;
  } cases[] = {{"QZ_STATION=4x", "QZ_STATION must be a station number"},
               {"QZ_DRIVES='F=.;GG=.'", "QZ_DRIVES entries must be a drive letter"}};
  for (const Case& c : cases) {
    for (const char* program : {"custmnt", "mainmenu", "fileset"}) {
      SCOPED_TRACE(std::string(program) + " " + c.env);
      EXPECT_EQ(
          RunProgram(program, "",
                     std::string("QZ_KEYS='' QZ_SCREEN=screen.txt QZ_DATE=07-04-1988 ") + c.env),
          kExitStopped)
          << output_;
      EXPECT_NE(output_.find(c.reason), std::string::npos) << output_;
    }
  }
}

// A fixed clock or key script the screen cannot start on stops every
// program as a usage error, with the reason, before anything is drawn.
TEST_F(ProgramsTest, BadClockOrKeyScriptIsAUsageError) {
  InstallTestTable();
  struct Case {
    const char* env;
    const char* reason;
  } cases[] = {{"QZ_KEYS='' QZ_TIME=noon", "QZ_TIME must be hh:mm:ss"},
               {"QZ_KEYS='{NOSUCH}'", "key script: unknown key name {NOSUCH}"}};
  for (const Case& c : cases) {
    for (const char* program : {"custmnt", "mainmenu", "fileset"}) {
      SCOPED_TRACE(std::string(program) + " " + c.env);
      EXPECT_EQ(
          RunProgram(program, "", std::string("QZ_SCREEN=screen.txt QZ_DATE=07-04-1988 ") + c.env),
          kExitUsage)
          << output_;
      EXPECT_NE(output_.find(c.reason), std::string::npos) << output_;
      EXPECT_FALSE(std::filesystem::exists("screen.txt"));  // nothing was drawn
    }
  }
}

TEST_F(ProgramsTest, FilesetDateLimitAcceptsEightyFive) {
  InstallTestTable();
  EXPECT_EQ(Fileset("", "12-31-1985"), kExitScriptEnd) << output_;
  EXPECT_NE(screen_.find("******* WARNING *******"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find("Proceed? (Y,N)"), std::string::npos) << screen_;
  EXPECT_NE(Fileset("", "12-31-1984"), kExitScriptEnd);
  EXPECT_NE(screen_.find(" Invalid System Date "), std::string::npos) << screen_;
}

TEST_F(ProgramsTest, FilesetNoAtTheWarningChangesNothing) {
  InstallTestTable();
  const auto before = DirectoryFiles(".");
  int rc = Fileset("N");
  EXPECT_TRUE(rc == kExitScriptEnd || rc == kExitNoProgram) << rc << output_;
  EXPECT_EQ(DirectoryFiles("."), before);
}

TEST_F(ProgramsTest, MkstoreMakesACheckedDemoStore) {
  EXPECT_EQ(RunProgram("mkstore", "store --stations 2 --demo 25"), kExitOk) << output_;
  fs::current_path("store");
  // This store comes from the installation template, not the test table, hence drive G instead of
  // F.
  for (const char* idx : {"G:QzC1.IDX", "G:QzR1.IDX", "G:QzR2.IDX", "G:QzA1.IDX", "G:QzA3.IDX"}) {
    IndexCheckResult r = CheckIndex(idx);
    EXPECT_TRUE(r.ok) << idx << ": " << r.fault;
  }
  // 25 customers with two keys each give 50 entries.
  EXPECT_EQ(ListIndexPair("QzC1.IDX", "QzC1.MAP").size(), 50u);
  EXPECT_EQ(SizeOf("Qz2.Mas"), 3 * 64);
  if (fs::exists(std::string(QZ_BIN_DIR) + "/idxtool")) {
    for (const char* idx : {"QzC1.IDX", "QzR1.IDX", "QzR2.IDX", "QzA1.IDX", "QzA3.IDX"}) {
      EXPECT_EQ(RunProgram("idxtool", std::string("check ") + idx), 0) << idx << output_;
    }
  }
  // The current directory belongs to the whole process; going back makes "store" name the same
  // directory again.
  fs::current_path("..");
  EXPECT_NE(RunProgram("mkstore", "store"), kExitOk);
  EXPECT_NE(output_.find("already holds a store"), std::string::npos) << output_;
  EXPECT_EQ(RunProgram("mkstore", "other --stations 0"), kExitUsage);
  EXPECT_EQ(RunProgram("mkstore", ""), kExitUsage);
}

// A mistyped drive map is refused before anything is made or read.
TEST_F(ProgramsTest, ToolsRefuseAMistypedDriveMap) {
  // F=data is well formed, so the two-letter GG alone must condemn the map. The inner quotes keep
  // the semicolon from ending the shell command.
  const std::string env = "QZ_DRIVES='F=data;GG=index'";
  EXPECT_EQ(RunProgram("mkstore", "store", env), kExitUsage) << output_;
  EXPECT_NE(output_.find("QZ_DRIVES"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists("store"));
  if (fs::exists(std::string(QZ_BIN_DIR) + "/idxtool")) {
    // No QzC1.IDX exists here, so the complaint must be about the map and not the file.
    EXPECT_EQ(RunProgram("idxtool", "check QzC1.IDX", env), kExitUsage) << output_;
    EXPECT_NE(output_.find("QZ_DRIVES"), std::string::npos) << output_;
  }
}

}  // namespace
}  // namespace qz::testing
