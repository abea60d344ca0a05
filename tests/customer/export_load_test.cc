// qzdump and qzload on a store.  qzdump's CSV and JSON Lines, parsed back
// here, must give every record of a demo store field by field as the record
// modules read it (special values included: six-digit and negative amounts,
// blank and two-digit-year dates, a name with a comma and a quote, deleted
// and damaged records).  qzload must add good rows as customer maintenance
// does, refuse each bad row by its line with nothing of it on file, and
// lose nothing while a custmnt station adds customers at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/named_fields.h"
#include "data/records/pickup_journal.h"
#include "data/records/ticket.h"
#include "platform/decimal.h"
#include "platform/text.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

constexpr int kCustomers = 1;

using Row = std::map<std::string, std::string>;

struct ToolRun {
  // Stays -1 when the tool ended without an exit code of its own, for instance by a signal, so
  // such a run cannot pass for exit code 0.
  int exit_code = -1;
  std::string out, err;
};

// Runs a built tool in dir with the test's run date.
ToolRun Tool(const std::string& dir, const std::string& args, const std::string& env = "") {
  const std::string err_file = dir + "/tool.err";
  // The command goes through the shell, so args may hold several words and env one or more
  // NAME=value settings. popen reads standard output only; standard error goes to a file, which
  // keeps the two apart.
  const std::string cmd = "cd " + dir + " && env QZ_DATE=07-04-1988 " + env + " " + QZ_BIN_DIR +
                          "/" + args + " 2>" + err_file;
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The output has been read to its end by now. Closing earlier could stop a tool that is still
  // writing, and the exit code is known only after pclose.
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

// RFC 4180 records of text with the given line end; *bad when a line ends
// otherwise.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, const std::string& eol,
                                               bool* bad) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> rec;
  std::string cell;
  size_t i = 0;
  while (i < text.size()) {
    // Inside quotes, commas and line ends are part of the cell, and a doubled quote stands for
    // one: "a""b" gives a"b. A single quote mark ends the quoted part.
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          cell.push_back('"');
          ++i;
        } else if (text[i] == '"') {
          ++i;
          break;
        } else {
          cell.push_back(text[i]);
        }
      }
    }
    // Takes an unquoted cell, or whatever follows a closing quote, up to the next comma or line
    // end. With the line end set to \n, the \r of a \r\n is an ordinary character here and sets
    // *bad, which is how a wrong line end is noticed. Line ends inside quotes do not count.
    while (i < text.size() && text[i] != ',' && text.compare(i, eol.size(), eol) != 0) {
      if (text[i] == '\r' || text[i] == '\n') *bad = true;
      cell.push_back(text[i++]);
    }
    rec.push_back(cell);
    cell.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    // For a last line without a line end this moves past the end of the text, which ends the loop
    // after that record has been stored.
    i += eol.size();
    out.push_back(rec);
    rec.clear();
  }
  return out;
}

// The rows of one file's CSV block (header first).
std::vector<Row> CsvRows(const std::string& text, const std::string& eol) {
  bool bad = false;
  auto recs = ParseCsv(text, eol, &bad);
  EXPECT_FALSE(bad) << "a line end other than the chosen one";
  std::vector<Row> rows;
  // Record 0 is the header, whose names become the keys of each row. Empty output gives no rows,
  // and recs[0] is not touched then.
  for (size_t r = 1; r < recs.size(); ++r) {
    EXPECT_EQ(recs[r].size(), recs[0].size()) << "row " << r;
    Row row;
    // The loop stops at the shorter of the two records, so a row with too few or too many cells is
    // reported above without reading past either one.
    for (size_t c = 0; c < recs[0].size() && c < recs[r].size(); ++c) row[recs[0][c]] = recs[r][c];
    rows.push_back(row);
  }
  return rows;
}

// A flat JSON object: strings unescaped, numbers, true/false/null as written.
Row ParseJsonObject(const std::string& line) {
  Row row;
  size_t i = 0;
  // Shares i with the loop below: it expects i on the opening quote and leaves it just after the
  // closing one.
  auto string_at = [&]() {
    std::string s;
    EXPECT_EQ(line[i], '"');
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        s.push_back(line[i]);
        continue;
      }
      const char e = line[++i];
      if (e == 'u') {
        s.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
      } else {
        s.push_back(e);
      }
    }
    ++i;
    return s;
  };
  EXPECT_EQ(line[i++], '{');
  while (i < line.size() && line[i] != '}') {
    const std::string name = string_at();
    EXPECT_EQ(line[i++], ':');
    if (line[i] == '"') {
      row[name] = string_at();
    } else {
      // Numbers, true, false and null end at the next comma or brace and are kept as text, so a
      // row does not tell true from "true".
      size_t end = line.find_first_of(",}", i);
      row[name] = line.substr(i, end - i);
      i = end;
    }
    if (line[i] == ',') ++i;
  }
  return row;
}

std::vector<Row> JsonRows(const std::string& text) {
  std::vector<Row> rows;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    rows.push_back(ParseJsonObject(text.substr(start, end - start)));
    start = end + 1;
  }
  // Text after the last line end would not have been parsed at all, so it has to be reported here.
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return rows;
}

// Every field of a module's record as exported: texts exactly, numbers as
// exact decimals, dates with their ISO form.
// Text fields come without their padding unless the export was --padded.
void ExpectFields(const std::vector<NamedField>& fields, const Row& row, const std::string& where,
                  bool padded = false) {
  for (const NamedField& f : fields) {
    SCOPED_TRACE(where + " " + f.name);
    ASSERT_TRUE(row.count(f.name)) << "no column";
    const std::string& got = row.at(f.name);
    const Value v = f.ref.Get();
    switch (v.kind()) {
      case Value::kText:
        EXPECT_EQ(got, padded ? v.text() : TrimmedText(v.text()));
        break;
      case Value::kInt:
        EXPECT_EQ(got, std::to_string(v.int_value()));
        break;
      case Value::kDecimal: {
        Decimal d;
        ASSERT_TRUE(Decimal::Parse(got, &d)) << got;
        EXPECT_EQ(d.ToText(), v.decimal().ToText());
        break;
      }
    }
  }
}

class ExportTest : public StoreTest {
 protected:
  // The ticket and item test adds no records of its own and relies on those that come with the
  // demo store.
  int demo_customers() const override { return 30; }

  // Rewrites customer rec through the record module.
  template <class Change>
  void ChangeCustomer(int rec, Change change) {
    CustomerRecord c(p_->files, p_->net);
    ASSERT_TRUE(c.CustomerOpen(p_->idx, p_->run.FileTable).ok());
    ASSERT_TRUE(c.CustomerRead(rec).ok());
    change(c);
    ASSERT_TRUE(c.CustomerWrite(rec).ok());
    p_->files.CloseFile(1);
    p_->idx.IdxFileOp("K", 1);
  }

  // Every exported row of a file, by record number.
  std::map<int, Row> ByNumber(const std::vector<Row>& rows) {
    std::map<int, Row> out;
    // A record number that came twice would keep its last row only, and the size checks in the
    // test would then come out short.
    for (const Row& r : rows) out[std::stoi(r.at("recordNumber"))] = r;
    return out;
  }
};

TEST_F(ExportTest, CsvAndJsonGiveEveryRecordFieldByField) {
  const int special = AddCustomer({"5550001", "O\"NEIL, SONS & CO", "PAT"});
  ChangeCustomer(special, [](CustomerRecord& c) {
    c.previousBalance = Decimal::FromScaled(987654, -2);  // six digits
    c.currentBalance = Decimal::FromScaled(-123456, -2);
    c.ytdSales = Decimal::FromScaled(999999, 0);
    c.lastPaymentDate = "070401";  // 2001
    c.cycleRollDate = "123198";
    c.reference = "line\"with,both";
  });
  const int blank_dates = AddCustomer({"5550002", "PLAIN", "JO"});
  const int deleted = AddCustomer({"5550003", "GONE", "AL"});
  ChangeCustomer(deleted, [](CustomerRecord& c) { c.status = "D"; });
  // A damaged record: a control byte in the name, an amount with a bad digit.
  std::string bytes = DataBytes(kCustomers);
  const int damaged = static_cast<int>(bytes.size() / kCustomerRecordLength) + 1;
  std::string bad = bytes.substr(0, kCustomerRecordLength);
  bad[12] = '\x01';
  bad[207] = '\xFA';
  {
    std::ofstream out("QzC1.Dat", std::ios::binary | std::ios::app);
    out << bad;
  }

  const ToolRun csv = Tool(dir_, "qzdump customers");
  const ToolRun lf = Tool(dir_, "qzdump --eol=lf --deleted --padded customers");
  const ToolRun json = Tool(dir_, "qzdump --format json --deleted customers");
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  ASSERT_EQ(lf.exit_code, 0) << lf.err;
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::map<int, Row> plain = ByNumber(CsvRows(csv.out, "\r\n"));
  const std::map<int, Row> with_deleted = ByNumber(CsvRows(lf.out, "\n"));
  const std::map<int, Row> from_json = ByNumber(JsonRows(json.out));

  EXPECT_EQ(plain.count(deleted), 0u);
  EXPECT_EQ(with_deleted.at(deleted).at("deleted"), "true");
  EXPECT_EQ(with_deleted.size(), static_cast<size_t>(damaged));
  EXPECT_EQ(from_json.size(), static_cast<size_t>(damaged));
  EXPECT_EQ(plain.size(), static_cast<size_t>(damaged - 1));

  for (int n = 1; n < damaged; ++n) {
    std::unique_ptr<CustomerRecord> c = ReadCustomer(n);
    for (const auto* rows : {&with_deleted, &from_json}) {
      const Row& row = rows->at(n);
      EXPECT_EQ(row.at("damaged"), "false");
      ExpectFields(c->Fields(), row, "record " + std::to_string(n), rows == &with_deleted);
    }
    if (n != deleted) {
      for (const auto& [column, value] : plain.at(n))
        EXPECT_EQ(value, TrimmedText(with_deleted.at(n).at(column))) << n << " " << column;
    }
  }
  const Row& s = from_json.at(special);
  EXPECT_EQ(s.at("lastName"), "O\"NEIL, SONS & CO");
  EXPECT_EQ(s.at("previousBalance"), "9876.54");
  EXPECT_EQ(s.at("currentBalance"), "-1234.56");
  EXPECT_EQ(s.at("ytdSales"), "999999");
  EXPECT_EQ(s.at("lastPaymentDateIso"), "2001-07-04");
  EXPECT_EQ(s.at("cycleRollDateIso"), "1998-12-31");
  EXPECT_EQ(plain.at(special).at("lastName"), "O\"NEIL, SONS & CO");
  // Without the padding; --padded keeps the field as stored.
  EXPECT_EQ(plain.at(special).at("reference"), "line\"with,both");
  EXPECT_EQ(with_deleted.at(special).at("reference"),
            std::string("line\"with,both").append(1, ' '));
  EXPECT_EQ(plain.at(blank_dates).at("cycleRollDate"), "");
  EXPECT_EQ(with_deleted.at(blank_dates).at("cycleRollDate"), "      ");
  EXPECT_EQ(plain.at(blank_dates).at("cycleRollDateIso"), "");

  // The damaged record is there, flagged, with its bytes.
  for (const auto* rows : {&plain, &from_json}) {
    const Row& d = rows->at(damaged);
    EXPECT_EQ(d.at("damaged"), "true");
    std::string hex;
    for (unsigned char b : bad) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", b);
      hex += two;
    }
    EXPECT_EQ(d.at("rawHex"), hex);
  }
}

TEST_F(ExportTest, TicketsAndArItemsRoundTripAndNamesResolve) {
  struct Case {
    const char* name;
    int row;
  } cases[] = {{"tickets", 2}, {"items", 8}, {"postings", 9}, {"F:QZA3.TRN", 9}, {"pickups", 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ToolRun json = Tool(dir_, std::string("qzdump --format json --deleted ") + k.name);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const std::map<int, Row> rows = ByNumber(JsonRows(json.out));
    ASSERT_FALSE(rows.empty());
    for (const auto& [n, row] : rows) {
      if (k.row == 2) {
        ExpectFields(ReadTicket(n)->Fields(), row, std::to_string(n));
      } else if (k.row == 6) {
        FileNames names;
        BuildFileNames(p_->run.FileTable, 6, &names);
        ASSERT_TRUE(p_->files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok());
        PickupJournalRecord journal(p_->files);
        ASSERT_TRUE(journal.PickupDefineFields(4).ok());
        ASSERT_TRUE(journal.PickupRead(4, n).ok());
        EXPECT_EQ(journal.pickupInt1, 2);
        ExpectFields(journal.Fields(), row, std::to_string(n));
        p_->files.CloseFile(4);
      } else {
        ExpectFields(ReadArItem(k.row, n)->Fields(), row, std::to_string(n));
      }
    }
  }
  // Several files at once, control files among them: as CSV only into a
  // directory, one file each, never run together on standard output; a file
  // that is not one of the store's is refused.
  const ToolRun together = Tool(dir_, "qzdump filetable stations company daily");
  EXPECT_EQ(together.exit_code, 64);
  EXPECT_NE(together.err.find("--output-dir"), std::string::npos) << together.err;
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0700), 0);
  const ToolRun several = Tool(dir_, "qzdump --output-dir out filetable stations company daily");
  EXPECT_EQ(several.exit_code, 0) << several.err;
  EXPECT_EQ(several.out, "");
  const std::string table = ReadFileBytes(dir_ + "/out/filetable.csv");
  EXPECT_EQ(table.substr(0, table.find('\r')),
            "recordNumber,label,dataDrive,indexDrive,column3,"
            "recordLength,fileName,keyLength");
  EXPECT_NE(ReadFileBytes(dir_ + "/out/company.csv").find("\r\n1,1,TEST CLEANERS,"),
            std::string::npos);
  for (const char* name : {"stations.csv", "daily.csv"})
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/out/" + name)) << name;
  const ToolRun json = Tool(dir_, "qzdump --format=json stations company");
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_NE(json.out.find("{\"file\":\"company\""), std::string::npos);
  EXPECT_EQ(Tool(dir_, "qzdump NOSUCH.DAT").exit_code, 64);
}

// The file table is read as the programs read it, a stream of 140 values,
// whatever its line ends: here one value a line.
TEST_F(ExportTest, TheFileTableIsReadAsAStreamOfValues) {
  const ToolRun before = Tool(dir_, "qzdump filetable");
  ASSERT_EQ(before.exit_code, 0) << before.err;
  const std::string table = ReadFileBytes(dir_ + "/Qz1.Mas");
  std::string lines;
  int values = 0;
  bool quoted = false;
  for (char ch : table) {
    if (ch == '"') quoted = !quoted;
    if (ch == '\r') continue;
    if ((ch == ',' && !quoted) || ch == '\n') {
      lines += "\r\n";
      ++values;
      continue;
    }
    lines.push_back(ch);
  }
  EXPECT_EQ(values, 140);
  std::ofstream(dir_ + "/Qz1.Mas", std::ios::binary | std::ios::trunc) << lines;
  const ToolRun after = Tool(dir_, "qzdump filetable");
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(CsvRows(after.out, "\r\n").size(), 20u);
  EXPECT_EQ(Tool(dir_, "qzdump customers").exit_code, 0);
}

// ---- qzload ----

class LoadTest : public StoreTest {
 protected:
  // Counts the records in the data file by its size, deleted ones included, so even a record
  // written and then marked deleted would show.
  int Records() { return static_cast<int>(DataBytes(kCustomers).size() / kCustomerRecordLength); }
  void WriteCsv(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  static std::string NameKey(std::string last, std::string first) {
    std::string key;
    // The key is made by the program's own routine: BYNAME and ONLY give "BYNAME ONL", the last
    // name in seven places and three letters of the first.
    NameKeyOf(last, first, key);
    return key;
  }
};

TEST_F(LoadTest, GoodRowsAddedBadRowsReportedByLineAndLeftOut) {
  AddCustomer({"5550100", "TAKEN", "NAME"});
  const int before = Records();
  WriteCsv("in.csv",
           "code,lastName,firstName,address1,city,customerType,branch,previousBalance,"
           "financeChargeFlag\r\n"
           "5551001,Smith,John,\"1 Main St, Apt 2\",Town,C,,,\r\n"  // 2 good, by phone
           "5550100,Other,Person,,,C,,,\r\n"                        // 3 duplicate code
           "5551003,Taken,Name,,,C,,,\r\n"                          // 4 name key in use
           ",Ward,Ann,,,A,7,-12.34,Y\r\n"                           // 5 good, by name, account
           "5551005,Sm1th!,Bad,,,C,,,\r\n"                          // 6 bad name
           "0551006,Good,Code,,,C,,,\r\n"                           // 7 bad phone code
           "5551007,Extra,Value,,,C,,,,surplus\r\n"                 // 8 beyond the columns
           "5551008,Last,Good,,,C,,,\r\n");                         // 9 good
  const std::string bytes = DataBytes(kCustomers);
  const ToolRun dry = Tool(dir_, "qzload customers in.csv --dry-run");
  EXPECT_EQ(dry.exit_code, 1);
  EXPECT_EQ(DataBytes(kCustomers), bytes) << "a dry run wrote";
  const ToolRun load = Tool(dir_, "qzload customers in.csv");
  EXPECT_EQ(load.exit_code, 1);
  EXPECT_EQ(dry.err, load.err);
  for (int line : {3, 4, 6, 7, 8})
    EXPECT_NE(load.err.find("in.csv:" + std::to_string(line) + ": "), std::string::npos) << line;
  for (int line : {2, 5, 9})
    EXPECT_EQ(load.err.find("in.csv:" + std::to_string(line) + ": "), std::string::npos) << line;
  EXPECT_NE(load.err.find("already on file"), std::string::npos) << load.err;
  EXPECT_NE(load.err.find("name key"), std::string::npos) << load.err;

  // The good rows, found by both keys, as custmnt would have stored them.
  struct Good {
    std::string code, last, first;
  } good[] = {{"5551001", "SMITH", "JOHN"},
              {NameKey("WARD", "ANN"), "WARD", "ANN"},
              {"5551008", "LAST", "GOOD"}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.code);
    const int rec = FindKey(kCustomers, 1, g.code);
    ASSERT_GT(rec, 0);
    EXPECT_EQ(FindKey(kCustomers, 2, NameKey(g.last, g.first)), rec);
    std::unique_ptr<CustomerRecord> c = ReadCustomer(rec);
    EXPECT_EQ(c->lastName, g.last);
    EXPECT_EQ(c->firstName, g.first);
    EXPECT_EQ(c->branch, g.last == "WARD" ? "7" : "1");  // empty: this branch
    EXPECT_EQ(c->release, "P");
  }
  std::unique_ptr<CustomerRecord> ward = ReadCustomer(FindKey(kCustomers, 1, good[1].code));
  EXPECT_EQ(ward->customerType, "A");
  EXPECT_EQ(ward->previousBalance.ToText(), "-12.34");
  EXPECT_EQ(ReadCustomer(FindKey(kCustomers, 1, "5551001"))->address1, "1 MAIN ST, APT 2");
  // Nothing of the bad rows.
  EXPECT_EQ(Records(), before + 3);
  for (const char* code : {"5551003", "5551005", "0551006", "5551007"})
    EXPECT_EQ(FindKey(kCustomers, 1, code), 0) << code;
  EXPECT_EQ(FindKey(kCustomers, 2, NameKey("OTHER", "PERSON")), 0);
  EXPECT_TRUE(Check(kCustomers).ok) << Check(kCustomers).fault;
  const ToolRun check = Tool(dir_, "idxtool check QzC1.IDX");
  EXPECT_EQ(check.exit_code, 0) << check.out;

  // A file whose header names an unknown column loads nothing.
  WriteCsv("unknown.csv", "code,lastName,shoeSize\n5552001,FOOT,12\n");
  const ToolRun unknown = Tool(dir_, "qzload customers unknown.csv");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("unknown.csv:1: unknown column \"shoeSize\""), std::string::npos)
      << unknown.err;
  EXPECT_EQ(Records(), before + 3);
}

// A column that is absent takes a new customer's default; a phone code may
// be written as the screen shows it; a refusal names the column, the value
// and what is allowed in plain words.
TEST_F(LoadTest, AbsentColumnsTakeTheDefaultsAndRefusalsSayWhatIsAllowed) {
  WriteCsv("names.csv", "lastName,firstName\nFirstonly,Ann\nBusiness Name Inc,\n");
  const ToolRun names = Tool(dir_, "qzload customers names.csv");
  EXPECT_EQ(names.exit_code, 0) << names.err;
  std::unique_ptr<CustomerRecord> ann =
      ReadCustomer(FindKey(kCustomers, 2, NameKey("FIRSTONLY", "ANN")));
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->customerType, "C");
  EXPECT_EQ(ann->financeChargeFlag, "N");
  EXPECT_EQ(ann->release, "P");
  EXPECT_EQ(ann->branch, "1");  // this branch, from the company file
  EXPECT_EQ(ann->taxCode, "0");
  EXPECT_EQ(ann->rep, "07");  // the run date's month, as the add screen sets it
  EXPECT_GT(FindKey(kCustomers, 2, NameKey("BUSINESS NAME INC", "")), 0);

  WriteCsv("dash.csv", "code,lastName,firstName\n555-4444,Dash,Code\n555-4445B,Dash,Suffix\n");
  const ToolRun dash = Tool(dir_, "qzload customers dash.csv");
  EXPECT_EQ(dash.exit_code, 0) << dash.err;
  EXPECT_GT(FindKey(kCustomers, 1, "5554444"), 0);
  EXPECT_GT(FindKey(kCustomers, 1, "5554445B"), 0);

  const struct {
    const char* row;
    const char* reason;
  } refused[] = {
      {"5556001,Jones,Ann,X,,",
       "customerType \"X\" is not allowed: it takes C (a cash customer) "
       "or A (an account customer)"},
      {"5556002,Jones,Bob,C,11,",
       "taxCode \"11\" is not allowed: it takes a whole number from 0 "
       "to 10; empty is 0"},
      {"5556003,Lee,Kim,A,,Q", "financeChargeFlag \"Q\" is not allowed: it takes Y or N"},
      {",\"Smith, Jr\",John,C,,",
       "lastName \"Smith, Jr\" holds a comma, which separates the last "
       "name from the first name; write it without the comma "
       "(\"Smith Jr\")"},
      {",Sm1th,John,C,,",
       "lastName \"Sm1th\" is not allowed: it takes letters, blanks and the "
       "marks ' / & - . (no digits, not beginning with a blank)"},
      {"55-1234,Odd,Code,C,,", "code \"55-1234\" is not allowed: it takes a phone code"},
  };
  std::string csv = "code,lastName,firstName,customerType,taxCode,financeChargeFlag\n";
  for (const auto& r : refused) csv += std::string(r.row) + "\n";
  WriteCsv("refused.csv", csv);
  const ToolRun bad = Tool(dir_, "qzload customers refused.csv --dry-run");
  EXPECT_EQ(bad.exit_code, 1);
  int line = 2;
  for (const auto& r : refused) {
    EXPECT_NE(bad.err.find("refused.csv:" + std::to_string(line++) + ": " + r.reason),
              std::string::npos)
        << r.row << "\n"
        << bad.err;
  }
}

TEST_F(LoadTest, AnExportedFileLoadsIntoAnotherStore) {
  AddCustomer({"5553001", "EXPORTED", "ONE"});
  AddCustomer({"5553002", "EXPORTED", "TWO"});
  // Without a code the customer is filed under its name key, the case that the last row of the
  // dump has to carry over.
  AddCustomer({"", "BYNAME", "ONLY"});
  const ToolRun dump = Tool(dir_, "qzdump customers");
  ASSERT_EQ(dump.exit_code, 0);
  // The dump is loaded just as qzdump wrote it, including columns such as recordNumber that are
  // not customer fields.
  WriteCsv("dump.csv", dump.out);
  // Into the same store: every row is on file already.
  const ToolRun again = Tool(dir_, "qzload customers dump.csv --dry-run");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("dump.csv:2: a customer with code 5553001 is already on file"),
            std::string::npos)
      << again.err;
  // Into a new store: all of them, by phone and by name.
  ASSERT_EQ(Tool(dir_, "mkstore other").exit_code, 0);
  const ToolRun other = Tool(dir_ + "/other", "qzload customers ../dump.csv");
  EXPECT_EQ(other.exit_code, 0) << other.err;
  // The count also shows that the first store held no customers but the three added above.
  EXPECT_EQ(other.out, "qzload: 3 customers added, 0 rows refused\n");
  const ToolRun back = Tool(dir_ + "/other", "qzdump customers");
  for (const char* code :
       {"5553001,EXPORTED,ONE", "5553002,EXPORTED,TWO", "BYNAME ONL,BYNAME,ONLY"})
    EXPECT_NE(back.out.find(code), std::string::npos) << code << back.out;
}

TEST_F(LoadTest, ADamagedIndexIsReportedAndNothingIsWritten) {
  // Cut the customer index short: a batch run reports the kit's error on
  // standard error instead of waiting for Escape on a screen no one sees.
  std::filesystem::resize_file(dir_ + "/QzC1.IDX", 100);
  WriteCsv("one.csv", "code,lastName,customerType\n5554001,ZED,C\n");
  // Taken after the index was cut: the load may not change the data file when it cannot search for
  // duplicates.
  const std::string bytes = DataBytes(kCustomers);
  const ToolRun load = Tool(dir_, "qzload customers one.csv");
  EXPECT_EQ(load.exit_code, 1);
  EXPECT_NE(load.err.find("one.csv:2: the customer index could not be searched"), std::string::npos)
      << load.err;
  // The kit's own word on it: the file and the fault.
  EXPECT_NE(load.err.find("QzC1.IDX has 100"), std::string::npos) << load.err;
  EXPECT_EQ(DataBytes(kCustomers), bytes);
}

TEST_F(LoadTest, LoadBesideAnAddingStationLosesNothing) {
  constexpr int kLoaded = 40, kTyped = 6;
  std::string csv = "code,lastName,firstName,customerType\n";
  for (int i = 0; i < kLoaded; ++i) {
    // Each row needs its own name key, because the first name is the same throughout. Two letters
    // tell them apart within the seven places used: i = 0 gives LOADAA and i = 27 gives LOADBB.
    csv += "77" + std::to_string(10000 + i) + ",LOAD" + std::string(1, 'A' + i % 26) +
           std::string(1, 'A' + i / 26) + ",ROW,C\n";
  }
  WriteCsv("many.csv", csv);
  // The 2 picks Add Customer from the menu; the loop then types the customers one after the other
  // in the same option.
  std::string keys = "2";
  for (int i = 0; i < kTyped; ++i) {
    keys += "66" + std::to_string(10000 + i) + "{CR}TYPED" + std::string(1, 'A' + i) +
            "{CR}AT{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
  }
  keys += "{ESC}{ESC}{ESC}";
  // launch::async makes the station run in a thread of its own at once. With the default policy
  // the call could be put off until get(), after the load had finished, and the two would never
  // overlap. The station types as number 2 while the load runs as station 1.
  auto station = std::async(std::launch::async, [&] { return Custmnt(keys, 2); });
  const ToolRun load = Tool(dir_, "qzload customers many.csv", "QZ_STATION=1");
  const RunResult typed = station.get();
  EXPECT_EQ(load.exit_code, 0) << load.err;
  EXPECT_EQ(typed.exit_code, 0) << typed.screen;
  std::set<int> records;
  for (int i = 0; i < kLoaded; ++i) {
    const std::string code = "77" + std::to_string(10000 + i);
    EXPECT_EQ(CountKey(kCustomers, 1, code), 1) << code;
    records.insert(FindKey(kCustomers, 1, code));
  }
  for (int i = 0; i < kTyped; ++i) {
    const std::string code = "66" + std::to_string(10000 + i);
    EXPECT_EQ(CountKey(kCustomers, 1, code), 1) << code;
    records.insert(FindKey(kCustomers, 1, code));
  }
  // FindKey gives 0 for a missing key, and two keys naming the same record would shrink the set.
  // 46 different numbers without a 0 mean that neither side took a record the other had used.
  EXPECT_EQ(records.size(), static_cast<size_t>(kLoaded + kTyped));
  EXPECT_EQ(records.count(0), 0u);
  for (int rec : records) {
    std::unique_ptr<CustomerRecord> c = ReadCustomer(rec);
    // Reads each record back and looks up the code it holds. This finds a record overwritten with
    // the other side's customer, which the numbers alone would not show.
    EXPECT_EQ(FindKey(kCustomers, 1, c->code), rec) << "record " << rec << " holds " << c->code;
  }
  EXPECT_TRUE(Check(kCustomers).ok) << Check(kCustomers).fault;
}

}  // namespace
}  // namespace qz
