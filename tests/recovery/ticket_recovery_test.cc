// The ticket master recovery (its own examination, rules, keys and
// fillers) and the lost-ticket listing on the station's printer, compared
// line by line with the printer file.
#include <cstdlib>
#include <map>
#include <sstream>

#include "data/data_check.h"
#include "data/records/ticket.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

struct TicketSeed {
  int16_t status;
  std::string number, code1, code2;
};

class TicketTest : public RecoveryTest {
 protected:
  void WriteTickets(const std::vector<TicketSeed>& seeds) {
    Program p;
    TicketRecord t(p.files, p.net);
    t.ticketChannel = 5;
    FileNames n = Names(kRowTicket);
    ASSERT_TRUE(p.files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
    ASSERT_TRUE(t.TicketDefineFields().ok());
    for (size_t i = 0; i < seeds.size(); ++i) {
      t.TicketDefaults();
      t.ticketStatus = seeds[i].status;
      t.ticketNumber = seeds[i].number;
      t.ticketCode1 = seeds[i].code1;
      t.ticketCode2 = seeds[i].code2;
      t.ticketText1 = "PRESS";
      ASSERT_TRUE(t.TicketWrite(static_cast<int>(i) + 1).ok());
    }
  }
  // The printer file's lines (split at LF; a form feed stays in front of
  // the line after it).
  static std::vector<std::string> PrinterLines(const std::string& path = "Station1.prn") {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
};

TEST_F(TicketTest, RebuildKeysRulesAndFillers) {
  WriteTickets({{1, "100", "5551234", "SMITH  JOH"},
                {1, "101", "JONES  AMY", "JONES  AMY"},  // code 1 holds a name key
                {0, "102", "5551234", "SMITH  JOH"},     // no such status
                {1, "0", "5551234", "SMITH  JOH"},       // no ticket number
                {1, "104", "5551234", "SMITH  JOH"},     // damaged below
                {2, "105", "5557777", "BROWN  BOB"}});
  Damage(kRowTicket, 5, 35, '\x05');
  Damage(kRowTicket, 6, 81, '\x00');  // beyond the examined bytes
  const std::string before = Bytes(kRowTicket);
  FileFix& fix = NewProgram("N{ESC}");
  fix.RecoverTickets();
  ASSERT_TRUE(fix.outcome().finished) << fix.outcome().message;
  EXPECT_EQ(fix.outcome().rejected, 3);
  EXPECT_EQ(fix.outcome().reject_file, "F:QzR1.REJ");

  std::map<uint32_t, std::vector<std::string>> keys;
  for (const IndexEntryText& e : Entries(kRowTicket)) keys[e.record].push_back(e.key);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1], (std::vector<std::string>{"1   1000", "15551234      100", "1SMITH  JOH"}));
  EXPECT_EQ(keys[2], (std::vector<std::string>{"1   1010", "1JONES  AMY   101", "1JONES  AMY"}));
  EXPECT_EQ(keys[3], (std::vector<std::string>{"2   1050", "25557777      105", "2BROWN  BOB"}));
  const std::string after = Bytes(kRowTicket);
  ASSERT_EQ(after.size(), before.size());
  // Untouched parts of a ticket are copied byte for byte.
  EXPECT_EQ(after.substr(256 * 2 + 30, 226), before.substr(256 * 5 + 30, 226));
  for (int r = 4; r <= 6; ++r) {
    const std::string rec = after.substr(static_cast<size_t>(r - 1) * 256, 256);
    EXPECT_EQ(rec.substr(0, 2), "9 ") << r;
    EXPECT_EQ(rec.substr(12, 6), "999999") << r;
  }
  // A second recovery takes the fillers for what they are.
  FileFix& again = NewProgram("N");
  again.RecoverTickets();
  EXPECT_TRUE(again.outcome().finished);
  EXPECT_EQ(again.outcome().rejected, 0);
  EXPECT_EQ(again.outcome().dropped, 3);
  EXPECT_TRUE(Check(kRowTicket).ok);
  // Nor does the data check take them for tickets missing from the index.
  DataCheckReport report = CheckKeyedData(p_->run.FileTable, "G:QzR1.IDX");
  EXPECT_TRUE(report.ok() && report.notes.empty())
      << (report.ok() ? report.notes[0] : report.faults[0]);
}

TEST_F(TicketTest, ListingLinesOnThePrinter) {
  WriteCustomers({{"5551111", "ALPHA", "AL"}, {"5552222", "BETA", "BO"}});
  NewProgram("Y").RecoverCustomers();
  WriteTickets({{1, "100", "5551111", "ALPHA  AL "},       // found by both
                {1, "101", "5551111", "ZED    ZZ "},       // name key not found
                {1, "102", "5550001", "ZED    ZZ "},       // neither found
                {2, "103", "5559999", "ZED    ZZ "},       // picked up
                {1, "104", "NOPE   XY ", "BETA   BO "}});  // name key in code 1, not found
  FileFix& fix = NewProgram("");
  fix.ListLostTickets();
  EXPECT_EQ(fix.outcome().lost, 3);
  EXPECT_EQ(fix.outcome().good, 1);
  const std::vector<std::string> want = {
      "Could Not Find Ticket's Customer (*1 Using Code), (*2 Using Name Code)",
      "                    LOST TICKET LISTING",
      "    TICKET#   SEARCH CODE       TICKET#   SEARCH CODE",
      "    --------  -----------       -------   -----------",
      std::string(26, ' ') + "  *2     101    ZED    ,ZZ  ",
      "*1     102    5550001       *2     102    ZED    ,ZZ  ",
      "*1     104    NOPE   ,XY  ",
      "",
      "TOTAL DROP-IN TICKETS LOST = 3",
      "TOTAL DROP-IN TICKETS GOOD = 1",
      "----------------------------------",
      "TOTAL DROP-IN TICKETS      = 4",
      "",
      "ALL LOST TICKETS CAN BE RECAPTURED BY ADDING OR",
      "MODIFYING A CUSTOMER TO CONTAIN THE SAME SEARCH CODES",
      "\f",
  };
  EXPECT_EQ(PrinterLines(), want);
  const std::string screen = ScreenText(p_->ui);
  EXPECT_NE(screen.find("    4           103     PICK UP IGNORED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    5           104     CUSTOMER NOT FOUND"), std::string::npos) << screen;
}

TEST_F(TicketTest, PageBreaksAfterThe49thAnd99thLostTicket) {
  std::vector<TicketSeed> seeds;
  for (int i = 0; i < 120; ++i)
    seeds.push_back({1, std::to_string(1000 + i), "5550001", "ZED    ZZ "});
  WriteTickets(seeds);
  NewProgram("").ListLostTickets();
  std::vector<std::string> lines = PrinterLines();
  std::vector<size_t> breaks;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] == '\f') breaks.push_back(i);
  ASSERT_EQ(breaks.size(), 3u);  // two page breaks and the last form feed
  EXPECT_EQ(lines[breaks[0] - 1].substr(0, 10), "*1    1048");  // the 49th
  EXPECT_EQ(lines[breaks[0]],
            "\fCould Not Find Ticket's Customer (*1 Using Code), (*2 Using Name Code)");
  EXPECT_EQ(lines[breaks[1] - 1].substr(0, 10), "*1    1098");  // the 99th
}

// Without the customer file or its index every drop-in ticket would be
// listed as lost: the listing says so, prints nothing and makes no file.
TEST_F(TicketTest, ListingWithoutTheCustomerFileOrIndexPrintsNothing) {
  WriteTickets({{1, "100", "5550001", "ZED    ZZ "}, {1, "101", "5550002", "ZED    ZY "}});
  struct Case {
    std::string remove;
    std::string message;
  } cases[] = {
      {"QzC1.Dat", " * File F:QzC1.Dat Not Found - Nothing Changed * "},
      {"QzC1.IDX", " * File G:QzC1.IDX Not Found - Nothing Changed * "},
  };
  for (const Case& c : cases) {
    const std::string kept = Slurp(c.remove);
    fs::remove(c.remove);
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(".")) before.push_back(e.path().filename());
    FileFix& fix = NewProgram("{ESC}{ESC}");
    fix.ListLostTickets();
    EXPECT_EQ(fix.outcome().message, c.message);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(".")) after.push_back(e.path().filename());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << c.remove;
    Spill(c.remove, kept);
  }
  // An index that is there but can not be opened.
  const std::string index = Slurp("QzC1.IDX");
  Spill("QzC1.IDX", "not an index");
  FileFix& fix = NewProgram("{ESC}{ESC}{ESC}");
  fix.ListLostTickets();
  EXPECT_EQ(fix.outcome().message.substr(0, 26), " * Customer Index G:QzC1.I")
      << fix.outcome().message;
  EXPECT_FALSE(fs::exists("Station1.prn"));
  Spill("QzC1.IDX", index);

  // Both, with the ticket master missing: the recovery says so, and the
  // listing does not say it a second time (no other message waits).
  const std::string tickets = Names(kRowTicket).dataFileName;
  fs::remove(Host(tickets));
  FileFix& both = NewProgram("3N{ESC}");
  both.TicketMenu();
  EXPECT_EQ(both.outcome().message, " * File " + tickets + " Not Found - Nothing Changed * ");
  EXPECT_FALSE(p_->ui.ScriptEnded);
}

TEST_F(TicketTest, PrinterChoices) {
  WriteTickets({{1, "100", "5550001", "ZED    ZZ "}});
  // A command: the listing is piped to it.
  setenv("QZ_PRINTER", ("|cat >> " + dir_ + "/piped.txt").c_str(), 1);
  NewProgram("").ListLostTickets();
  EXPECT_NE(Slurp("piped.txt").find("TOTAL DROP-IN TICKETS LOST = 1"), std::string::npos);
  // A file path: appended.
  setenv("QZ_PRINTER", (dir_ + "/counter.txt").c_str(), 1);
  NewProgram("").ListLostTickets();
  NewProgram("").ListLostTickets();
  EXPECT_EQ(Slurp("counter.txt"), Slurp("piped.txt") + Slurp("piped.txt"));
  // A printer that can not be written is said; the recovery is done all the same.
  setenv("QZ_PRINTER", "/nonexistent-dir/printer.txt", 1);
  FileFix& fix = NewProgram("3N{ESC}{ESC}");
  fix.TicketMenu();
  unsetenv("QZ_PRINTER");
  EXPECT_TRUE(fix.outcome().finished);
  EXPECT_EQ(fix.outcome().message.substr(0, 21), " * Printer Not Ready:") << fix.outcome().message;
  EXPECT_TRUE(Check(kRowTicket).ok);
}

}  // namespace
}  // namespace qz::testing
