// mkstore's store maker and demo data: the same files as file
// initialization makes, sound indexes, deterministic demo data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "ar/names_keys.h"
#include "data/index_check.h"
#include "data/records/customer.h"
#include "platform/text.h"
#include "setup/fileset.h"
#include "setup/store_maker.h"
#include "tests/setup/store_fixture.h"

namespace qz::testing {
namespace {

class StoreMakerTest : public StoreTest {
 protected:
  // A template directory holding the test file table and the key tables.
  std::string MakeTemplate() {
    std::string t = dir_ + "/template";
    fs::create_directories(t);
    WriteTable(t + "/Qz1.Mas", TestTableRows());
    fs::copy_file(InstallDir() + "/QZ3.MAS", t + "/QZ3.MAS");
    return t;
  }
  Status Make(const std::string& sub, int stations, int demo, uint64_t seed = 1988) {
    StoreOptions o;
    o.dir = dir_ + "/" + sub;
    o.stations = stations;
    o.demo_customers = demo;
    o.seed = seed;
    o.install_dir = template_.empty() ? (template_ = MakeTemplate()) : template_;
    return MakeStore(o);
  }
  std::string template_;
};

const char* const kIndexes[] = {"QzC1.IDX", "QzR1.IDX", "QzR2.IDX", "QzA1.IDX", "QzA3.IDX"};

// Runs every choice of the file initialization menu in turn in `sub`,
// setting `stations` workstations inside choice 4.
void InitializeEverything(const std::string& sub, Program& p) {
  fs::current_path(sub);
  ASSERT_TRUE(ReadFileTable(p.files, &p.run.FileTable).ok());
  Fileset f(p);
  f.SelectionLoop();
  fs::current_path("..");
}

TEST_F(StoreMakerTest, FilesetAndMkstoreMakeTheSameBytes) {
  ASSERT_TRUE(Make("made", 3, 0).ok());
  fs::create_directories("byhand");
  fs::copy_file(template_ + "/Qz1.Mas", "byhand/Qz1.Mas");
  fs::copy_file(template_ + "/QZ3.MAS", "byhand/QZ3.MAS");
  std::string keys;
  for (int c : FileChoices()) {
    keys += c < 10 ? std::to_string(c) + "{CR}" : std::to_string(c);
    if (c == kChoiceRetailControl) keys += "3{CR}{ESC}";
    if (c == kChoiceDaily) keys += "Y";  // choice 14 made it just before
  }
  keys += "{ESC}";
  program_ = std::make_unique<Program>(UiOptions::Headless(keys));
  InitializeEverything("byhand", *program_);
  EXPECT_FALSE(program_->ui.ScriptEnded);

  auto made = DirectoryFiles(dir_ + "/made");
  auto byhand = DirectoryFiles(dir_ + "/byhand");
  std::set<std::string> made_names, byhand_names;
  for (auto& [name, bytes] : made) made_names.insert(name);
  for (auto& [name, bytes] : byhand) byhand_names.insert(name);
  EXPECT_EQ(made_names, byhand_names);
  // Every file alike but the company file, where mkstore puts a company
  // (file initialization leaves its 21 values empty for the owner).
  for (auto& [name, bytes] : made) {
    if (name != "QzB1.Mas") {
      EXPECT_TRUE(byhand[name] == bytes) << name;
    }
  }
  EXPECT_EQ(made["QzB1.Mas"].substr(0, 20), "\"1\",\"My Cleaners\",\"\"");
  EXPECT_EQ(byhand["QzB1.Mas"].substr(0, 8), "\"\",\"\",\"\"");
  // The template, the station and company files, 28 files of the table and
  // the quick-load file.
  EXPECT_EQ(made.size(), 33u);
  for (const char* idx : kIndexes) {
    fs::current_path(dir_ + "/made");
    IndexCheckResult r = CheckIndex(std::string("F:") + idx);
    EXPECT_TRUE(r.ok) << idx << ": " << r.fault;
  }
}

TEST_F(StoreMakerTest, DemoDataIsSoundAndDeterministic) {
  ASSERT_TRUE(Make("a", 2, 60).ok());
  ASSERT_TRUE(Make("b", 2, 60).ok());
  ASSERT_TRUE(Make("c", 2, 60, 7).ok());
  auto a = DirectoryFiles(dir_ + "/a");
  EXPECT_TRUE(a == DirectoryFiles(dir_ + "/b"));
  EXPECT_FALSE(a == DirectoryFiles(dir_ + "/c"));

  fs::current_path(dir_ + "/a");
  for (const char* idx : kIndexes) {
    IndexCheckResult r = CheckIndex(std::string("F:") + idx);
    EXPECT_TRUE(r.ok) << idx << ": " << r.fault;
  }
  auto customers = ListIndexPair("QzC1.IDX", "QzC1.MAP");
  ASSERT_EQ(customers.size(), 120u);  // two keys each

  // Every customer is found under both its keys, cash and account, phone
  // and name codes are all there.
  Program& p = NewProgram("");
  CustomerRecord c(p.files, p.net);
  ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
  int accounts = 0, name_codes = 0;
  std::set<std::string> codes;
  for (const IndexEntryText& e : customers) {
    if (e.keyno != 1) continue;
    ASSERT_TRUE(c.CustomerRead(static_cast<int>(e.record)).ok());
    EXPECT_EQ(c.status, "O");
    EXPECT_TRUE(codes.insert(c.code).second) << c.code;
    std::string last = c.lastName, first = c.firstName, key;
    NameKeyOf(last, first, key);
    EXPECT_NE(std::find(customers.begin(), customers.end(), IndexEntryText{2, key, e.record}),
              customers.end())
        << c.code;
    if (c.customerType == "A") {
      ++accounts;
      EXPECT_FALSE(c.billingCycle.empty());
    } else {
      EXPECT_EQ(c.customerType, "C");
    }
    if (c.code == key) ++name_codes;
  }
  EXPECT_GT(accounts, 5);
  EXPECT_GT(name_codes, 5);
  EXPECT_LT(name_codes, 60);

  auto tickets = ListIndexPair("QzR1.IDX", "QzR1.MAP");
  int drop_ins = 0, picked_up = 0;
  for (const IndexEntryText& e : tickets) {
    if (e.keyno == 1) (e.key[0] == '1' ? drop_ins : picked_up)++;
  }
  EXPECT_GT(drop_ins, 0);
  EXPECT_GT(picked_up, 0);
  EXPECT_GT(ListIndexPair("QzA3.IDX", "QzA3.MAP").size(), 0u);
  EXPECT_GT(ListIndexPair("QzA1.IDX", "QzA1.MAP").size(), 0u);

  Decimal limit;
  ASSERT_TRUE(CreditLimitOf(p.files, p.net, p.run.FileTable, 5, "3", limit).ok());
  EXPECT_EQ(limit, Decimal::FromInt(1000));
}

// The company file of a new store: the owner's values, else a name and
// branch 1, so that a new customer's branch default works; the demo store's
// names are in upper case as the add screen stores them and its roll dates
// lie in the weeks before the run date, across a new year too.
TEST_F(StoreMakerTest, CompanyDetailsAndDemoDatesAndNames) {
  if (template_.empty()) template_ = MakeTemplate();
  auto company = [&](const std::string& sub) { return ReadBytes(dir_ + "/" + sub + "/QzB1.Mas"); };
  StoreOptions plain;
  plain.dir = dir_ + "/plain";
  plain.install_dir = template_;
  ASSERT_TRUE(MakeStore(plain).ok());
  EXPECT_EQ(company("plain").substr(0, 24), "\"1\",\"My Cleaners\",\"\",\"\",");

  StoreOptions own = plain;
  own.dir = dir_ + "/own";
  own.company.name = "Best Press, Inc.";
  own.company.branch = "12";
  own.company.city = "Dover";
  own.company.state = "DE";
  own.company.zip = "19901";
  ASSERT_TRUE(MakeStore(own).ok());
  const std::string line = company("own");
  EXPECT_EQ(line.substr(0, 53),
            "\"12\",\"Best Press, Inc.\",\"\",\"\",\"Dover\",\"DE\",\"19901\",\"\"");
  EXPECT_EQ(std::count(line.begin(), line.end(), '"'), 42);  // 21 values

  // Changing an existing store keeps what is not given.
  CompanyDetails change;
  change.city = "Smyrna";
  ASSERT_TRUE(SetCompanyDetails(dir_ + "/own", change).ok());
  EXPECT_EQ(company("own").substr(0, 54),
            "\"12\",\"Best Press, Inc.\",\"\",\"\",\"Smyrna\",\"DE\",\"19901\",\"\"");
  EXPECT_FALSE(SetCompanyDetails(dir_ + "/nostore", change).ok());
  fs::create_directories(dir_ + "/empty");
  EXPECT_TRUE(SetCompanyDetails(dir_ + "/empty", change).IsNotFound());  // not a store
  EXPECT_FALSE(fs::exists(dir_ + "/empty/QzB1.Mas"));
  const struct {
    std::optional<std::string> CompanyDetails::*field;
    const char* value;
    const char* problem;
  } bad[] = {{&CompanyDetails::branch, "0", "--branch \"0\""},
             {&CompanyDetails::branch, "100", "--branch \"100\""},
             {&CompanyDetails::name, "", "--company \"\""},
             {&CompanyDetails::name, "Say \"Hi\"", "--company"},
             {&CompanyDetails::state, "Ill", "--state \"Ill\""},
             {&CompanyDetails::zip, "1234", "--zip \"1234\""}};
  for (const auto& b : bad) {
    CompanyDetails d;
    d.*b.field = b.value;
    EXPECT_NE(CheckCompanyDetails(d).find(b.problem), std::string::npos) << b.problem;
    EXPECT_FALSE(SetCompanyDetails(dir_ + "/own", d).ok()) << b.problem;
  }

  StoreOptions demo = plain;
  demo.dir = dir_ + "/demo";
  demo.demo_customers = 80;
  demo.today = "01/10/27";
  ASSERT_TRUE(MakeStore(demo).ok());
  EXPECT_EQ(company("demo").substr(0, 29), "\"1\",\"Sunrise Cleaners\",\"\",\"\",");
  fs::current_path(dir_ + "/demo");
  Program& p = NewProgram("");
  CustomerRecord c(p.files, p.net);
  ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
  int rolled = 0;
  for (int rec = 1; rec <= 80; ++rec) {
    ASSERT_TRUE(c.CustomerRead(rec).ok());
    EXPECT_EQ(c.lastName, UpperText(c.lastName)) << rec;
    EXPECT_EQ(c.firstName, UpperText(c.firstName)) << rec;
    EXPECT_EQ(c.city, UpperText(c.city)) << rec;
    const std::string d = TrimmedText(c.cycleRollDate);  // mmddyy
    if (d.empty()) continue;
    ++rolled;
    EXPECT_TRUE((d.substr(0, 2) == "12" && d.substr(4) == "26") ||
                (d.substr(0, 2) == "01" && d.substr(4) == "27" && d.substr(2, 2) <= "10"))
        << rec << " " << d;
  }
  EXPECT_GT(rolled, 0);
}

// A store built in a directory of its own is written without record locks
// (nobody else can reach it); one whose data files lie on a mapped drive is
// written under the locks.  Both hold the same bytes.
TEST_F(StoreMakerTest, DemoDataIsTheSameWrittenAloneOrUnderLocks) {
  ASSERT_TRUE(Make("alone", 2, 60).ok());
  fs::create_directories(dir_ + "/data");
  setenv("QZ_DRIVES", (std::string("F=") + dir_ + "/data").c_str(), 1);
  Status s = Make("mapped", 2, 60);
  unsetenv("QZ_DRIVES");
  ASSERT_TRUE(s.ok()) << s.message();
  auto alone = DirectoryFiles(dir_ + "/alone");
  auto mapped = DirectoryFiles(dir_ + "/data");
  ASSERT_GT(mapped.size(), 10u);
  for (const auto& [name, bytes] : mapped) {
    ASSERT_TRUE(alone.count(name)) << name;
    EXPECT_TRUE(alone[name] == bytes) << name;
  }
}

TEST_F(StoreMakerTest, RefusesAStoreThatExistsAndBadCounts) {
  ASSERT_TRUE(Make("s", 1, 0).ok());
  WriteBytes(dir_ + "/s/QzC1.Dat", "precious");
  Status s = Make("s", 1, 0);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("already holds a store"), std::string::npos) << s.message();
  EXPECT_EQ(ReadBytes(dir_ + "/s/QzC1.Dat"), "precious");
  EXPECT_FALSE(Make("t", 0, 0).ok());
  EXPECT_FALSE(Make("t", 100, 0).ok());
  EXPECT_FALSE(Make("t", 1, -1).ok());
}

TEST_F(StoreMakerTest, InstallationTemplateMakesAStore) {
  StoreOptions o;
  o.dir = dir_ + "/store";
  o.stations = 2;
  o.demo_customers = 10;
  Status s = MakeStore(o);
  ASSERT_TRUE(s.ok()) << s.message();
  fs::current_path(o.dir);
  Program& p = NewProgram("");
  for (int row : {kRowCustomer, kRowTicket, kRowDaily, kRowArCurrentItems, kRowArPostings}) {
    FileNames n;
    BuildFileNames(p.run.FileTable, row, &n);
    IndexCheckResult r = CheckIndex(n.indexFileName);
    EXPECT_TRUE(r.ok) << n.indexFileName << ": " << r.fault;
  }
  FileNames n;
  BuildFileNames(p.run.FileTable, kRowPriceList, &n);
  EXPECT_EQ(FileSize(n.dataFileName), 100 * n.recordLength);
}

// The drives of the file table may lead into another store's directories:
// mkstore erases nothing that holds data.
TEST_F(StoreMakerTest, RefusesDrivesThatHoldData) {
  fs::create_directories("data");
  WriteBytes("data/QzS2.Dat", "another store's sales");
  setenv("QZ_DRIVES", (std::string("F=") + dir_ + "/data").c_str(), 1);
  Status s = Make("new", 1, 0);
  unsetenv("QZ_DRIVES");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("QzS2.Dat"), std::string::npos) << s.message();
  EXPECT_EQ(ReadBytes("data/QzS2.Dat"), "another store's sales");
  EXPECT_EQ(DirectoryFiles("data").size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ + "/new"));
}

TEST_F(StoreMakerTest, MissingTemplateFileIsReported) {
  StoreOptions o;
  o.dir = dir_ + "/x";
  o.install_dir = dir_ + "/empty";
  fs::create_directories(o.install_dir);
  Status s = MakeStore(o);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("Qz1.Mas"), std::string::npos);
}

// A template that lacks its second file leaves nothing in the store
// directory, so the same directory takes a store from a sound template.
TEST_F(StoreMakerTest, TemplateWithoutKeyTablesLeavesNoHalfStore) {
  StoreOptions o;
  o.dir = dir_ + "/x";
  o.install_dir = dir_ + "/half";
  fs::create_directories(o.install_dir);
  WriteTable(o.install_dir + "/Qz1.Mas", TestTableRows());
  Status s = MakeStore(o);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("QZ3.MAS"), std::string::npos) << s.message();
  EXPECT_FALSE(fs::exists(o.dir));
  s = Make("x", 1, 0);
  EXPECT_TRUE(s.ok()) << s.message();
}

// mkstore under a file size limit (ulimit -f, in 512-byte blocks) that each
// of its files in turn runs into: it says so and leaves nothing behind, so
// the same name takes a store afterwards.
TEST_F(StoreMakerTest, AFailedMkstoreLeavesNothing) {
  const std::string mkstore = std::string(QZ_BIN_DIR) + "/mkstore";
  const std::string install = std::string(QZ_SOURCE_DIR) + "/install";
  fs::create_directories(dir_ + "/room");
  for (int blocks : {1, 4, 30, 200}) {
    SCOPED_TRACE(blocks);
    std::string cmd = "cd " + dir_ + "/room && (ulimit -f " + std::to_string(blocks) + "; " +
                      mkstore + " shop --demo 300 --install " + install + ") >../out.txt 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_NE(rc, 0);
    EXPECT_NE(ReadBytes(dir_ + "/out.txt").find("file size limit"), std::string::npos)
        << ReadBytes(dir_ + "/out.txt");
    EXPECT_EQ(DirectoryFiles(dir_ + "/room").size(), 0u);
    EXPECT_TRUE(fs::is_empty(dir_ + "/room"));
  }
  std::string cmd =
      "cd " + dir_ + "/room && " + mkstore + " shop --install " + install + " >../out.txt 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadBytes(dir_ + "/out.txt");
  EXPECT_TRUE(fs::exists(dir_ + "/room/shop/Qz1.Mas"));
}

}  // namespace
}  // namespace qz::testing
