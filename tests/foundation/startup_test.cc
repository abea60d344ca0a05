// Start-up of the four programs: date limits, control files, station rules,
// company values, and the hand-over.
#include "frame/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/exec.h"
#include "platform/exit_codes.h"
#include "platform/system_clock.h"
#include "screen/fields.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

// StartRun, with its failure's whole text in *stop (empty when it started).
bool Started(Program& p, ProgramId id, std::string* stop) {
  // *stop is overwritten by each call, on success too, so one string can serve several runs in a
  // test, as the damaged file test does.
  Status s = StartRun(p, id);
  *stop = s.message();
  return s.ok();
}

// Rows are named by the screen's own row number, but callers cut the text with substr, which
// counts from 0: substr(27, 29) starts at the 28th character.
std::string Row(const Program& p, int row) { return ScreenRowText(p.ui, row); }

// Every test here starts from a complete set of control files in its own directory, then changes
// or removes the one it is about. dir_ is built before the constructor's body runs, so the
// relative names written there belong to the temporary directory.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    std::filesystem::copy_file(std::string(QZ_SOURCE_DIR) + "/install/Qz1.Mas", "Qz1.Mas");
    std::filesystem::copy_file(std::string(QZ_SOURCE_DIR) + "/install/QZ3.MAS", "QZ3.MAS");
    // A total of 4 with one station record, whose first value is 9. Station 1 is therefore the
    // only one with devices, and that 9 is what the run context and the printer hook are later
    // expected to show.
    WriteStations("4", {{"9", "", "", "", "", ""}});
    // Eight values are enough for customer maintenance, but file recovery reads fifteen, so tests
    // that start it write a longer list first. The blanks around the city are there to be trimmed.
    WriteCompany({"7", "Acme Cleaners", "v3", "v4", " Springfield ", "IL", "62704", " v8 "});
  }

  // Station file: record 1 with the total, then one record per station.
  void WriteStations(const std::string& total, std::vector<std::vector<std::string>> stations) {
    // The file layer lives only for this call, so it is gone before StartRun opens the same file.
    // An ASSERT that fails here leaves this helper only; the calling test goes on.
    FileLayer f;
    ASSERT_TRUE(f.OpenRecordFile(1, "Qz2.Mas", 64).ok());
    ASSERT_TRUE(f.PutValues(1, 1, {total, "x2", "x3"}).ok());
    for (size_t s = 0; s < stations.size(); s++) {
      std::vector<Value> v(stations[s].begin(), stations[s].end());
      // Station n is stations[n - 1] and lies in record n + 1, because record 1 holds the total:
      // station 3 is stations[2], written with s = 2 to record 4.
      ASSERT_TRUE(f.PutValues(1, static_cast<int>(s) + 2, v).ok());
    }
  }

  void WriteCompany(const std::vector<std::string>& values) {
    FileLayer f;
    ASSERT_TRUE(f.OpenTextOutput(1, "QzB1.Mas").ok());
    std::vector<Value> v(values.begin(), values.end());
    ASSERT_TRUE(f.WriteText(1, v).ok());
  }

  TempDir dir_;
};

// The date check refuses a clock that was never set (a year before 1986,
// before 1985 for file initialization) and accepts every later year.
TEST_F(StartupTest, DateLimitsPerProgram) {
  // File recovery reads fifteen company values.
  WriteCompany({"7", "Acme", "", "", "Springfield", "IL", "62704", "", "9", "10", "11", "12", "13",
                "14", "15"});
  const ProgramId programs[] = {ProgramId::kCustMnt, ProgramId::kFileFix, ProgramId::kArRoll,
                                ProgramId::kFileSet};
  struct Case {
    const char* date;
    bool ok;          // CUSTMNT, FILEFIX, ARROLL
    bool fileset_ok;  // FILESET
  } cases[] = {
      {"01-01-1984", false, false}, {"12-31-1985", false, true}, {"01-01-1986", true, true},
      {"12-31-1999", true, true},   {"01-01-2000", true, true},  {"12-22-2026", true, true},
      {"02-29-2028", true, true},   {"12-31-2085", true, true},  {"06-15-2086", true, true},
  };
  for (const Case& c : cases) {
    for (ProgramId id : programs) {
      // File initialization accepts one year more than the others, so 12-31-1985 is the only row
      // of the table where the two flags differ.
      const bool ok = id == ProgramId::kFileSet ? c.fileset_ok : c.ok;
      Program p;
      p.ui.fixed_date = c.date;
      std::string stop;
      EXPECT_EQ(Started(p, id, &stop), ok) << c.date << " " << TraitsOf(id).name;
      std::string d = c.date;
      // The century is dropped and the dashes become slashes: "12-31-1985" gives "12" + "31" +
      // "85", or "12/31/85". Both copies of Today are checked on refused dates as well, so they
      // must be filled in before the refusal.
      std::string today = d.substr(0, 2) + "/" + d.substr(3, 2) + "/" + d.substr(8, 2);
      EXPECT_EQ(p.run.Today, today);
      EXPECT_EQ(p.ui.Today, today);
      if (!ok) {
        // The width is 21 characters of message, with its leading and trailing blank, plus the 8
        // of the date. The screen also asks for the date again, while the returned text holds the
        // first line alone and without the leading blank.
        EXPECT_EQ(Row(p, 10).substr(27, 29), " Invalid System Date " + today);
        EXPECT_EQ(Row(p, 18).substr(0, 18), " Reenter The Date ");
        EXPECT_EQ(stop, "Invalid System Date " + today);
      }
      // Start-up has to give back each channel it used, whether it succeeded or stopped, since the
      // program opens its own files on the same channels afterwards.
      for (int ch = 1; ch <= FileLayer::kMaxChannel; ch++) EXPECT_FALSE(p.files.IsOpen(ch));
    }
  }
}

// Two-digit years turn over at 86: 86 to 99 belong to the 1900s and 0 to 85 to the 2000s, and a
// number outside 0 to 99 gives -1. SortableDate builds year, month, day as one number, so "122299"
// becomes 19991222. It takes six digits, or eight characters with the same separator twice; mixed
// separators, blanks, letters and short text give -1.
TEST(TwoDigitYearTest, YearsRunFrom1986To2085) {
  const struct {
    int yy, year;
  } years[] = {{86, 1986}, {99, 1999}, {0, 2000}, {26, 2026}, {85, 2085}, {100, -1}, {-1, -1}};
  for (const auto& y : years) EXPECT_EQ(FullYear(y.yy), y.year) << y.yy;
  const struct {
    const char* date;
    long sortable;
  } dates[] = {{"122299", 19991222},   {"010100", 20000101}, {"02/29/28", 20280229},
               {"07-04-88", 19880704}, {"123185", 20851231}, {"      ", -1},
               {"12/22-26", -1},       {"1222", -1},         {"12a299", -1}};
  for (const auto& d : dates) EXPECT_EQ(SortableDate(d.date), d.sortable) << d.date;
  // The order of the calendar, across the turn of the century.
  EXPECT_LT(SortableDate("123199"), SortableDate("010100"));
  // As two-digit years 86 is above 85, but the full years order them the other way: 19860615 is
  // less than 20850101.
  EXPECT_LT(SortableDate("06/15/86"), SortableDate("01/01/85"));
}

TEST_F(StartupTest, FillsTheRunContext) {
  Program p;
  ASSERT_TRUE(StartRun(p, ProgramId::kCustMnt).ok());
  const RunContext& r = p.run;
  EXPECT_EQ(r.Today, "07/04/88");
  EXPECT_EQ(r.slot[RunContext::kBranchNumber], "7");
  EXPECT_EQ(r.slot[RunContext::kCompanyName], "Acme Cleaners");
  EXPECT_EQ(r.slot[RunContext::kCompanyValue3], "v3");
  EXPECT_EQ(r.slot[RunContext::kCompanyValue8], "v8");
  // The city is trimmed, then come two blanks, the state, four blanks and the zip code.
  EXPECT_EQ(r.slot[RunContext::kCompanyPlaceLine], "Springfield  IL    62704");
  EXPECT_EQ(r.slot[RunContext::kStationTotal], "4");
  EXPECT_EQ(r.slot[RunContext::kStationValue2], "x2");
  EXPECT_EQ(r.slot[RunContext::kStationNumber], " 1");
  // The station record's six values, each as two digits with an empty one as 00: "9" and five
  // empty values make 09 00 00 00 00 00.
  EXPECT_EQ(r.slot[RunContext::kStationDevices], "090000000000");
  EXPECT_EQ(r.FileTable.at(1, 5), "QzC1.Dat");
  EXPECT_EQ(r.FileTable.at(1, 0), "");  // the label is dropped
  EXPECT_EQ(r.FileTable.at(2, 6), "17");
  EXPECT_FALSE(r.BillingBuilderPresent);
  EXPECT_EQ(r.MenuProgram, "MAINMENU");
  EXPECT_FALSE(p.ui.KeyTables.empty());
  EXPECT_EQ(p.ui.stationNumber, " 1");
  EXPECT_EQ(p.ui.companyName, "Acme Cleaners");
  for (int ch = 1; ch <= FileLayer::kMaxChannel; ch++) EXPECT_FALSE(p.files.IsOpen(ch));

  // An empty file is enough, because only its presence counts. It is looked for at each start, so
  // the second program sees it while the first did not.
  TempDir::Write("BILLCTR.EXE", "");
  Program q;
  ASSERT_TRUE(StartRun(q, ProgramId::kCustMnt).ok());
  EXPECT_TRUE(q.run.BillingBuilderPresent);
}

TEST_F(StartupTest, StationRules) {
  // Station 3 has the row whose devices are checked below. The total of 4 lets connection 3 in and
  // refuses connection 5.
  WriteStations("4", {{"9", "", "", "", "", ""},
                      {"1", "2", "", "", "", ""},
                      {"3", "12", "5", "", "", "7"},
                      {"", "", "", "", "", ""}});
  struct Case {
    int connection;
    bool marker;
    const char* total;
    bool ok;
    const char* station;
  } cases[] = {
      {0, false, "4", true, " 1"},                                  // no network
      {3, false, "4", true, " 3"},                                  // right-justified in two
      {12, false, "20", true, "12"}, {21, false, "4", true, " 1"},  // outside 1 to 20
      {3, true, "4", true, " 1"},  // marker file: station 1, no check
      {5, true, "4", true, " 1"},    {5, false, "4", false, " 5"},  // above the total
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    if (c.marker) TempDir::Write("Qz5.Mas", "");
    if (std::string(c.total) != "4") {
      // Only the total matters for this case. No record is ever written for station 12, which
      // would be record 13, and the start must succeed all the same.
      WriteStations(c.total, {});
    }
    Program p(UiOptions::Headless(""), NetState(c.connection));
    std::string stop;
    EXPECT_EQ(Started(p, ProgramId::kCustMnt, &stop), c.ok);
    // The number is set even when the start is refused: connection 5 leaves " 5". With the marker
    // file the same connection becomes station 1, which is why it passes a total of 4.
    EXPECT_EQ(p.run.stationNumber(), c.station);
    if (!c.ok) {
      EXPECT_EQ(stop.substr(0, stop.find('\n')), "ERROR STATION # 5 > 4");
      EXPECT_NE(stop.find("choice 26"), std::string::npos) << stop;  // what sets the total
      EXPECT_NE(ScreenText(p.ui).find("ERROR STATION # 5 > 4"), std::string::npos);
    }
    // Six values of two digits again: 3, 12, 5, empty, empty, 7 give 03 12 05 00 00 07. With the
    // marker file the run is station 1, so the check applies only without it.
    if (c.connection == 3 && !c.marker) {
      EXPECT_EQ(p.run.stationDevices(), "031205000007");
    }
    // The cases share one directory, so the marker and a changed total must be undone before the
    // next one. Removing a marker that was not written is no error.
    std::filesystem::remove("Qz5.Mas");
    if (std::string(c.total) != "4") {
      WriteStations(
          "4",
          {{"9", "", "", "", "", ""}, {"1", "2", "", "", "", ""}, {"3", "12", "5", "", "", "7"}});
    }
  }
}

TEST_F(StartupTest, CompanyZipAndRecoveryValues) {
  // Nine digits with blanks around them are trimmed and split five and four. Values 13 to 15 go to
  // the slots of the same number for file recovery only; customer maintenance leaves slot 13
  // empty.
  WriteCompany({"7", "Acme", "", "", "Springfield", "IL", " 627041234 ", "", "9", "10", "11", "12",
                "v13", "v14", "v15", "16"});
  Program p;
  ASSERT_TRUE(StartRun(p, ProgramId::kFileFix).ok());
  EXPECT_EQ(p.run.companyPlaceLine(), "Springfield  IL    62704-1234");
  EXPECT_EQ(p.run.slot[13], "v13");
  EXPECT_EQ(p.run.slot[15], "v15");
  Program q;
  ASSERT_TRUE(StartRun(q, ProgramId::kCustMnt).ok());
  EXPECT_EQ(q.run.slot[13], "");
  EXPECT_EQ(FormatZip("62704"), "62704");
  EXPECT_EQ(FormatZip(" 6270 "), " 6270 ");  // not rewritten: kept as read
  // The dash goes in after the fifth digit even when fewer than four follow.
  EXPECT_EQ(FormatZip("627041"), "62704-1");
}

TEST_F(StartupTest, CompanyFileOfEmptyValuesIsRead) {
  FileLayer f;
  ASSERT_TRUE(f.OpenTextOutput(1, "QzB1.Mas").ok());
  ASSERT_TRUE(f.WriteText(1, std::vector<Value>(21, Value(""))).ok());
  // f stays alive for the rest of the test, so the file must be closed by hand for the programs
  // below to read what was written.
  f.CloseFile(1);
  for (ProgramId id : {ProgramId::kCustMnt, ProgramId::kFileFix}) {
    Program p;
    ASSERT_TRUE(StartRun(p, id).ok());
    EXPECT_EQ(p.run.companyName(), "");
    // With city, state and zip code empty, only the separators remain: two blanks and four.
    EXPECT_EQ(p.run.companyPlaceLine(), "      ");
  }
}

TEST_F(StartupTest, MissingControlFilesStop) {
  struct Case {
    const char* host;
    const char* shown;
  } cases[] = {{"Qz1.Mas", "File Qz1.Mas Not Found"},
               {"Qz2.Mas", "File Qz2.Mas Not Found"},
               {"QzB1.Mas", "File QzB1.MAS Not Found"},
               {"QZ3.MAS", "File QZ3.MAS Not Found"}};
  for (const Case& c : cases) {
    // One file at a time is moved aside and then put back, so the file named in the message is the
    // only one missing. The names shown are compared exactly, and QzB1.MAS is not spelled there as
    // it is on disk.
    std::filesystem::rename(c.host, "saved");
    Program p;
    std::string stop;
    EXPECT_FALSE(Started(p, ProgramId::kArRoll, &stop));
    EXPECT_EQ(Row(p, 10).substr(9, std::string(c.shown).size()), c.shown);
    EXPECT_EQ(stop, c.shown);
    std::filesystem::rename("saved", c.host);
  }
}

// The station and company files are removed, so a start that still read either would stop. The
// labels in column 0, which customer maintenance drops, must stay for this program.
TEST_F(StartupTest, FileSetNeedsOnlyTheFileTableAndKeepsItsLabels) {
  std::filesystem::remove("Qz2.Mas");
  std::filesystem::remove("QzB1.Mas");
  Program p(UiOptions::Headless(""), NetState(6));
  ASSERT_TRUE(StartRun(p, ProgramId::kFileSet).ok());
  EXPECT_EQ(p.run.FileTable.at(1, 0), "Customer Master");
  EXPECT_EQ(p.run.stationNumber(), " 6");  // from the network, no total to compare
  EXPECT_EQ(p.run.MenuProgram, "MAINMENU");
}

TEST_F(StartupTest, ArRollSetsUpThePrinterWithItsDevice) {
  // -1 tells a hook that was never called from one given a device. The 9 expected below is the
  // first value of station 1's record, as the fixture wrote it.
  int device = -1;
  StartHooks hooks;
  hooks.setup_printer = [&](Program& p, int d) {
    device = d;
    (void)p;
  };
  Program p;
  ASSERT_TRUE(StartRun(p, ProgramId::kArRoll, hooks).ok());
  EXPECT_EQ(device, 9);
  EXPECT_EQ(p.run.MenuProgram, "ARMENU");
}

TEST_F(StartupTest, DamagedControlFilesStopWithAClearMessage) {
  TempDir::Write("Qz1.Mas", "\"a\",\"F\",\"G\",\"\",248,\"QzC1.Dat\",\"10\"\r\n");
  Program p;
  std::string stop;
  EXPECT_FALSE(Started(p, ProgramId::kCustMnt, &stop));
  EXPECT_NE(stop.find("File Qz1.Mas is damaged"), std::string::npos);
  EXPECT_NE(Row(p, 10).find("File Qz1.Mas is damaged"), std::string::npos);

  // The good file table goes back first; otherwise the next start would stop on it and never show
  // the fault in QZ3.MAS.
  std::filesystem::copy_file(std::string(QZ_SOURCE_DIR) + "/install/Qz1.Mas", "Qz1.Mas",
                             std::filesystem::copy_options::overwrite_existing);
  TempDir::Write("QZ3.MAS", "garbage");
  Program q;
  EXPECT_FALSE(Started(q, ProgramId::kCustMnt, &stop));
  EXPECT_NE(stop.find("QZ3.MAS"), std::string::npos);

  unsetenv("QZ_DATE");
  Program r;
  // QZ3.MAS is still damaged here, so a message about the date's form also shows that the date is
  // checked before that file.
  r.ui.fixed_date = "1988-07-04";
  EXPECT_FALSE(Started(r, ProgramId::kCustMnt, &stop));
  EXPECT_NE(stop.find("mm-dd-yyyy"), std::string::npos);
}

// A station above the total is refused by every program that reads the
// station file, and by the menu programs' own check, with the hint that file
// initialization's choice 26 sets the total; file initialization, which sets
// it, is not refused.
TEST_F(StartupTest, StationAboveTheTotalIsRefusedEverywhereButFileInitialization) {
  // The refused station, 3, is just above the total of 2, and the menu cases below include 2
  // itself, which is still allowed.
  WriteStations("2", {{"9", "", "", "", "", ""}, {"9", "", "", "", "", ""}});
  WriteCompany({"7", "Acme", "", "", "Springfield", "IL", "62704", "", "9", "10", "11", "12", "13",
                "14", "15"});
  for (ProgramId id : {ProgramId::kCustMnt, ProgramId::kFileFix, ProgramId::kArRoll}) {
    Program p(UiOptions::Headless(""), NetState(3));
    std::string stop;
    EXPECT_FALSE(Started(p, id, &stop)) << TraitsOf(id).name;
    EXPECT_EQ(stop.substr(0, stop.find('\n')), "ERROR STATION # 3 > 2") << stop;
    EXPECT_NE(stop.find("choice 26"), std::string::npos) << stop;
  }
  Program fileset(UiOptions::Headless(""), NetState(3));
  EXPECT_TRUE(StartRun(fileset, ProgramId::kFileSet).ok());

  struct Case {
    int connection;
    bool ok;
  } menu_cases[] = {{0, true}, {2, true}, {3, false}, {21, true}};
  for (const Case& c : menu_cases) {
    Program p(UiOptions::Headless(""), NetState(c.connection));
    // StartRun is not called here, so the station number is set by hand under the same rules: 3
    // becomes " 3", and 0 or 21 becomes " 1". The total is not set in the program either; the
    // check has to get its 2 from the station file.
    p.run.stationNumber() = c.connection >= 1 && c.connection <= 20
                                ? (c.connection < 10 ? " " : "") + std::to_string(c.connection)
                                : " 1";
    std::string stop;
    Status checked = CheckStationWithinTotal(p);
    stop = checked.message();
    EXPECT_EQ(checked.ok(), c.ok) << c.connection;
    if (!c.ok) {
      EXPECT_NE(Row(p, 10).find("ERROR STATION # 3 > 2"), std::string::npos);
      EXPECT_NE(ScreenText(p.ui).find("choice 26"), std::string::npos) << ScreenText(p.ui);
    }
  }
}

// The data files a program opens on every task must be where the file table
// says: a drive whose directory does not exist, or a data file missing
// beside its index pair, stops the program with the file, the directory and
// the fix, and nothing is created.  One odd row of the file table stops only
// the programs that use that row.
TEST_F(StartupTest, DataFilesAndFileTableRowsAreGuardedWhereUsed) {
  WriteCompany({"7", "Acme", "", "", "Springfield", "IL", "62704", "", "9", "10", "11", "12", "13",
                "14", "15"});
  const std::string install = TempDir::Read(std::string(QZ_SOURCE_DIR) + "/install/Qz1.Mas");
  // Returns the installed file table with one row, counted from 1, replaced along with its line
  // end. For row 9 the loop steps past eight line ends. The row must exist: past the last one,
  // find returns npos, and adding 1 brings start back to 0.
  auto with_row = [&](int row, const std::string& line) {
    std::string t = install;
    size_t start = 0;
    for (int r = 1; r < row; ++r) start = t.find('\n', start) + 1;
    t.replace(start, t.find('\n', start) + 1 - start, line + "\r\n");
    return t;
  };
  // Each case sets up one fault and says which of the four programs still start. File
  // initialization starts in all of them. In the sound store QzC1.Dat is absent too, but so is its
  // index pair, so a missing data file alone does not stop a program.
  struct Case {
    const char* what;
    const char* drives;  // QZ_DRIVES, "" unset
    bool index_pair;     // G:QzC1.IDX and .MAP made, QzC1.Dat not
    int row;             // a row replaced, 0 none
    const char* line;
    bool custmnt, arroll, filefix, fileset;  // started
    const char* fault;
  } cases[] = {
      {"a sound store", "", false, 0, "", true, true, true, true, ""},
      {"drive F's directory missing", "F=/nonexistent/qz", false, 0, "", false, false, false, true,
       "drive F is the directory /nonexistent/qz, which does not exist"},
      {"customers missing beside their index", "", true, 0, "", false, false, false, true,
       "File F:QzC1.Dat (the customer file) Not Found in "},
      {"a message table named without a dot", "", false, 17,
       "\"Message Table\",\"F\",\"G\",\"\",128,\"QzM1\",\"\"", true, true, true, true, ""},
      {"a blank name with a length", "", false, 17,
       "\"Message Table\",\"F\",\"G\",\"\",128,\"\",\"\"", true, true, true, true, ""},
      {"postings that leave their drive", "", false, 9,
       "\"A/R Postings\",\"F\",\"G\",\"\",128,\"../QzA2.Dat\",\"20\"", false, true, false, true,
       "File table row 9 (../QzA2.Dat): the name leaves its drive's directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is written anew for each case, so a row replaced by the case before does not carry
    // over.
    TempDir::Write("Qz1.Mas", c.row ? with_row(c.row, c.line) : install);
    if (*c.drives) setenv("QZ_DRIVES", c.drives, 1);
    if (c.index_pair) {
      TempDir::Write("QzC1.IDX", "");
      TempDir::Write("QzC1.MAP", "");
    }
    const struct {
      ProgramId id;
      bool ok;
    } runs[] = {{ProgramId::kCustMnt, c.custmnt},
                {ProgramId::kArRoll, c.arroll},
                {ProgramId::kFileFix, c.filefix},
                {ProgramId::kFileSet, c.fileset}};
    for (const auto& run : runs) {
      Program p;
      std::string stop;
      EXPECT_EQ(Started(p, run.id, &stop), run.ok) << TraitsOf(run.id).name << ": " << stop;
      if (!run.ok) {
        EXPECT_NE(stop.find(c.fault), std::string::npos) << stop;
        EXPECT_NE(ScreenText(p.ui).find("File"), std::string::npos);
        // Only a data file missing beside its index has this remedy, so the hint is looked for in
        // that case alone.
        if (c.index_pair) {
          EXPECT_NE(stop.find("choice 10"), std::string::npos) << stop;
        }
      }
    }
    // Checked after all four programs have run, so it covers those that started as well as those
    // that were refused.
    EXPECT_FALSE(std::filesystem::exists("QzC1.Dat"));  // never created in its place
    unsetenv("QZ_DRIVES");
    std::filesystem::remove("QzC1.IDX");
    std::filesystem::remove("QzC1.MAP");
  }
}

TEST(SystemDateTest, QzDateOverridesTheClock) {
  std::string date;
  setenv("QZ_DATE", "02-29-1988", 1);
  ASSERT_TRUE(SystemDate(&date).ok());
  EXPECT_EQ(date, "02-29-1988");
  setenv("QZ_DATE", "2/29/88", 1);
  const Status refused = SystemDate(&date);
  EXPECT_EQ(refused.kind(), Status::kInvalid);
  EXPECT_NE(refused.message().find("QZ_DATE \"2/29/88\""), std::string::npos);
  // A refused value must leave the caller's date as it was. 2/29/88 is a real day, so it is the
  // form that is refused here.
  EXPECT_EQ(date, "02-29-1988");
  unsetenv("QZ_DATE");
  ASSERT_TRUE(SystemDate(&date).ok());
  // The clock's date differs from run to run, so only its form and validity can be checked.
  EXPECT_TRUE(IsDosDate(date));
}

// The leap year cases cover the whole rule: 1996 divides by 4, 1900 by 100 but not 400, and 2000
// by 400, so only 1900 of these has no 29 February.
TEST(SystemDateTest, OnlyDaysOfTheCalendarAreDates) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"01-31-1998", true},  {"04-30-1998", true},  {"02-28-1998", true},
               {"02-29-1996", true},  {"02-29-2000", true},  {"02-29-1998", false},
               {"02-29-1900", false}, {"02-30-1996", false}, {"04-31-1998", false},
               {"06-31-1998", false}, {"13-01-1998", false}, {"06-00-1998", false}};
  for (const auto& c : cases) EXPECT_EQ(IsDosDate(c.text), c.ok) << c.text;
}

TEST(HandOverDeathTest, StopAndChain) {
  // In this style each child process starts the test program again and runs this test from the top
  // to its own EXPECT_EXIT, so the setup lines before it run in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Program p;
  EXPECT_EXIT(StopProgram(p, "File Qz1.Mas Not Found"), ::testing::ExitedWithCode(kExitStopped),
              "File Qz1.Mas Not Found");
  EXPECT_EXIT(ChainTo(p, "NOSUCHPROG"), ::testing::ExitedWithCode(kExitNoProgram),
              "Program NOSUCHPROG not found");
  EXPECT_EXIT(ChainTo(p, "../X"), ::testing::ExitedWithCode(kExitNoProgram), "not valid");
  // A program in the executable's directory, named in lower case.
  std::string probe = ExecutableDirectory() + "/qzchainprobe";
  // Status 7 can come only from the script, so seeing it shows that the chained program really ran
  // and that its exit status is the one reported. The file needs the execute bit set below.
  TempDir::Write(probe, "#!/bin/sh\necho \"started as $0\" >&2\nexit 7\n");
  chmod(probe.c_str(), 0755);
  EXPECT_EXIT(ChainTo(p, "QZCHAINPROBE"), ::testing::ExitedWithCode(7), "started as");
  // The probe lies beside the test program, outside any temporary directory, so it has to be
  // removed by hand.
  std::filesystem::remove(probe);
}

// The screen library's failures reach the program's reporter, which stops
// the program with the message and status the whole programs always had.
TEST(ScreenFailureDeathTest, TheProgramStopsWithTheScreensMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Bad options do not fail where they are made: the fault travels in status, and building the
  // Program is what ends the process. That is why the Program is constructed inside the
  // EXPECT_EXIT statement.
  UiOptions bad_clock = UiOptions::Headless("");
  bad_clock.status = Status::Invalid("QZ_TIME must be hh:mm:ss (00:00:00 to 23:59:59), not \"x\"");
  EXPECT_EXIT(Program{bad_clock}, ::testing::ExitedWithCode(kExitUsage), "QZ_TIME must be");
  EXPECT_EXIT(Program{UiOptions::Headless("{NOSUCHKEY}")}, ::testing::ExitedWithCode(kExitUsage),
              "NOSUCHKEY");
  Program p(UiOptions::Headless("A"));
  // No StartRun has filled the key tables, so they are given a size here. The key selection below
  // must refer to a table outside these nine, or the entry would not stop the program.
  p.ui.KeyTables.resize(9);
  FieldRequest entry;
  entry.key_select = "1004007001";
  EXPECT_EXIT(EnterField(p.ui, entry), ::testing::ExitedWithCode(kExitStopped),
              "TABLE STRING REFERS TO UNDEFINED TABLE");
}

}  // namespace
}  // namespace qz
