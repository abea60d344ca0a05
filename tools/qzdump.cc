// qzdump: exports the files of a store as CSV or JSON Lines, every record
// with every field by its field name, for spreadsheets, accounting packages
// and reports.  Run in the store directory like the programs (QZ_DRIVES
// applies); it only reads, taking no lock a reading program would not take.
//
//   qzdump [--format csv|json] [--eol crlf|lf] [--deleted] [--padded] [--output-dir DIR] FILE...
//
// FILE is a file of the store by its name here (customers, tickets, daily,
// summary, items, postings, tax, creditlimits, terms, prices, pickups,
// operators, retailcontrol, departments, messages, sales, sales2,
// arcontrol, and the control files filetable, stations, company,
// keytables, quickload) or by its DOS name ("QzC1.Dat", "F:QZC1.DAT", "Qz2.Mas").
//
// Each record is one CSV row or one JSON object, led by:
//   recordNumber   the record number (the line number in a text file)
//   deleted        true for a record marked deleted (shown with --deleted only)
//   damaged        true when the record's bytes do not hold a sound record
//   rawHex         the record's bytes in hex, for a damaged record only
// then the fields of its record module in record order, read through the
// module: texts as read, integers, amounts as exact decimals (the digits
// stored, never through binary floating point).  A date field is given as
// stored and, as NAMEIso, as an ISO date ("" when blank or not a date).
// Files without a record module give their values in order as value1,
// value2 and so on.
//
// Text fields are given without the blanks that pad them to their width
// (--padded: as stored; a damaged record's rawHex keeps its exact bytes).
//
// CSV follows RFC 4180: one header row per file, fields with a comma, a
// double quote or a line end quoted, quotes doubled, CRLF line ends unless
// --eol lf.  Several files as CSV go to a directory (--output-dir DIR:
// DIR/customers.csv, ...), never run together on standard output; JSON
// Lines may share a stream, each line naming its file.  JSON Lines: one object a line, with "file"
// naming the file; numbers are JSON numbers, damaged values null.  Text bytes beyond ASCII are code
// page 437, written as UTF-8.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/ar_item.h"
#include "data/records/ar_tables.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/named_fields.h"
#include "data/records/pickup_journal.h"
#include "data/records/summary_transaction.h"
#include "data/records/ticket.h"
#include "frame/startup.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/program_info.h"
#include "platform/system_clock.h"
#include "platform/text.h"
#include "setup/store_files.h"
#include "setup/store_maker.h"

namespace {

using qz::Decimal;
using qz::FileLayer;
using qz::NamedField;
using qz::Status;
using qz::Value;

const qz::ProgramInfo kInfo = {
    .name = "qzdump",
    .summary = "export the files of a store as CSV or JSON Lines",
    .usage =
        "qzdump [--format csv|json] [--eol crlf|lf] [--deleted] [--padded] FILE\n"
        "qzdump [--format csv|json] [...] --output-dir DIR FILE...\n"
        "qzdump --format json [...] FILE...",
    .description =
        "Run in the store directory.  FILE is a file by its name here (customers,\n"
        "tickets, daily, summary, items, postings, tax, creditlimits, terms, prices,\n"
        "pickups, operators, retailcontrol, departments, messages, sales, sales2,\n"
        "arcontrol, filetable, stations, company, keytables, quickload) or by its DOS\n"
        "name.\n"
        "Every record with every field by name, amounts as exact decimals, dates as\n"
        "stored and as ISO dates, damaged records with their bytes in hex.\n"
        "  --format csv|json  RFC 4180 CSV (default) or JSON Lines\n"
        "  --eol crlf|lf      CSV line ends (default crlf)\n"
        "  --deleted          deleted records too\n"
        "  --padded           text fields with the blanks that pad them to their width\n"
        "  --output-dir DIR   one file per table, DIR/NAME.csv (or .jsonl), replaced whole\n"
        "Several files as CSV need --output-dir; JSON Lines name their file on each line.\n"
        "Every option also takes the form --option=value.",
    .environment =
        "QZ_DRIVES         drive letters to directories (the store's data and index drives)",
    .exit_statuses =
        "0   every file exported\n"
        "1   a file could not be read (named on standard error)\n"
        "64  used wrongly (usage on standard error)",
};

constexpr int kChannel = 1;

// ---- Output cells ----

struct Cell {
  enum Kind { kText, kNumber, kBool, kNull };
  Kind kind = kNull;
  std::string text;
};

Cell Text(const std::string& bytes) {
  Cell c{Cell::kText, {}};
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7f) {
      c.text.push_back(ch);
    } else if (b >= 0x80) {
      c.text += qz::Cp437ToUtf8(b);
    } else {
      c.text.push_back(ch);  // control bytes stay; the writers escape them
    }
  }
  return c;
}
Cell Number(const std::string& text) { return {Cell::kNumber, text}; }
Cell Bool(bool b) { return {Cell::kBool, b ? "true" : "false"}; }
Cell Null() { return {}; }

Cell OfValue(const Value& v) {
  switch (v.kind()) {
    case Value::kText:
      return Text(v.text());
    case Value::kInt:
      return Number(std::to_string(v.int_value()));
    case Value::kDecimal:
      return v.decimal().ok() ? Number(v.decimal().ToText()) : Null();
  }
  return Null();
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The ISO form of a stored six-digit date; "" when it is not one.
std::string IsoDate(const std::string& stored, qz::DateForm form) {
  if (stored.size() != 6) return "";
  for (char c : stored)
    if (c < '0' || c > '9') return "";
  std::string mm, dd, yy;
  if (form == qz::DateForm::kMonthDayYear) {
    mm = stored.substr(0, 2), dd = stored.substr(2, 2), yy = stored.substr(4, 2);
  } else {
    yy = stored.substr(0, 2), mm = stored.substr(2, 2), dd = stored.substr(4, 2);
  }
  const int month = std::stoi(mm), day = std::stoi(dd);
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  return std::to_string(qz::FullYear(std::stoi(yy))) + "-" + mm + "-" + dd;
}

// ---- Writers ----

struct Row {
  std::vector<std::string> names;
  std::vector<Cell> cells;
  void Add(const std::string& name, Cell cell) {
    names.push_back(name);
    cells.push_back(std::move(cell));
  }
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Where the text goes: stdout when no sink is set.
  void SetSink(std::string* sink) { sink_ = sink; }
  // A new file begins; its rows all have these columns.
  virtual void BeginFile(const std::string& file, const std::vector<std::string>& columns) = 0;
  virtual void Write(const Row& row) = 0;

 protected:
  void Put(const std::string& text) {
    if (sink_ != nullptr) {
      sink_->append(text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }

 private:
  std::string* sink_ = nullptr;
};

class CsvWriter : public Writer {
 public:
  explicit CsvWriter(std::string eol) : eol_(std::move(eol)) {}
  void BeginFile(const std::string&, const std::vector<std::string>& columns) override {
    std::vector<Cell> header;
    for (const std::string& c : columns) header.push_back({Cell::kText, c});
    Line(header);
  }
  void Write(const Row& row) override { Line(row.cells); }

 private:
  void Line(const std::vector<Cell>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line.push_back(',');
      const std::string& t = cells[i].text;
      if (t.find_first_of(",\"\r\n") == std::string::npos) {
        line += t;
        continue;
      }
      line.push_back('"');
      for (char c : t) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
      }
      line.push_back('"');
    }
    line += eol_;
    Put(line);
  }
  std::string eol_;
};

class JsonWriter : public Writer {
 public:
  void BeginFile(const std::string& file, const std::vector<std::string>&) override {
    file_ = file;
  }
  void Write(const Row& row) override {
    std::string line = "{\"file\":" + Quote(file_);
    for (size_t i = 0; i < row.names.size(); ++i) {
      line += "," + Quote(row.names[i]) + ":";
      const Cell& c = row.cells[i];
      switch (c.kind) {
        case Cell::kText:
          line += Quote(c.text);
          break;
        case Cell::kNumber:
        case Cell::kBool:
          line += c.text;
          break;
        case Cell::kNull:
          line += "null";
          break;
      }
    }
    line += "}\n";
    Put(line);
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out.push_back('\\');
        out.push_back(ch);
      } else if (b < 0x20 || b == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", b);
        out += buf;
      } else {
        out.push_back(ch);
      }
    }
    return out + "\"";
  }
  std::string file_;
};

// ---- The files of a store ----

enum class Kind {
  kCustomer,
  kTicket,
  kDaily,
  kSummary,
  kArItem,
  kTax,
  kCreditLimit,
  kTerms,
  kPickup,
  kValues,     // value-list file without a record module
  kText,       // text control file
  kFileTable,  // the file table, a text control file with named columns
};

struct FileSpec {
  const char* name;
  int row;  // file-table row; 0 for a control file named below
  Kind kind;
  const char* control_name = nullptr;  // DOS name of a control file
  int record_length = 0;               // fixed length of a control record file
};

const FileSpec kFiles[] = {
    {"customers", qz::kRowCustomer, Kind::kCustomer},
    {"tickets", qz::kRowTicket, Kind::kTicket},
    {"prices", qz::kRowPriceList, Kind::kValues},
    {"daily", qz::kRowDaily, Kind::kDaily},
    {"summary", qz::kRowSummary, Kind::kSummary},
    {"pickups", qz::kRowPickupJournal, Kind::kPickup},
    {"items", qz::kRowArCurrentItems, Kind::kArItem},
    {"postings", qz::kRowArPostings, Kind::kArItem},
    {"operators", qz::kRowOperators, Kind::kText},
    {"retailcontrol", qz::kRowRetailControl, Kind::kText},
    {"departments", qz::kRowDepartments, Kind::kValues},
    {"tax", qz::kRowTaxTable, Kind::kTax},
    {"creditlimits", qz::kRowCreditLimitTable, Kind::kCreditLimit},
    {"terms", qz::kRowTermsTable, Kind::kTerms},
    {"messages", qz::kRowMessageTable, Kind::kValues},
    {"sales", qz::kRowSalesMaster, Kind::kValues},
    {"arcontrol", qz::kRowArControl, Kind::kText},
    {"sales2", qz::kRowSecondSales, Kind::kValues},
    {"filetable", 0, Kind::kFileTable, "Qz1.Mas"},
    {"stations", 0, Kind::kValues, qz::kStationFileName, qz::kStationRecordLength},
    {"company", 0, Kind::kText, qz::kCompanyFileName},
    {"keytables", 0, Kind::kText, "QZ3.MAS"},
    {"quickload", 0, Kind::kValues, "", qz::kQuickLoadRecordLength},
};

// The name part of a DOS name, without its drive: "F:QZC1.DAT" -> "QZC1.DAT".
std::string WithoutDrive(const std::string& dos_name) {
  return dos_name.size() > 2 && dos_name[1] == ':' ? dos_name.substr(2) : dos_name;
}

struct Target {
  const FileSpec* file_spec = nullptr;
  std::string dos_name;
  int record_length = 0;
};

// The file an argument names: a name of kFiles, or the DOS name of a row's
// data file or of a control file (compared without regard to case, with or
// without a drive).
bool Resolve(const std::string& arg, const qz::FileTable& table, Target* t, std::string* why) {
  auto fill = [&](const FileSpec& f) {
    t->file_spec = &f;
    if (f.row > 0) {
      qz::FileNames names;
      qz::BuildFileNames(table, f.row, &names);
      t->dos_name = names.dataFileName;
      t->record_length = names.recordLength;
    } else if (f.kind == Kind::kValues && f.control_name[0] == '\0') {
      qz::FileNames names;
      qz::BuildFileNames(table, qz::kRowPriceList, &names);
      t->dos_name = qz::QuickLoadFileName(names.dataFileName);
      t->record_length = f.record_length;
    } else {
      t->dos_name = f.control_name;
      t->record_length = f.record_length;
    }
  };
  for (const FileSpec& f : kFiles) {
    if (qz::UpperText(arg) == qz::UpperText(f.name)) {
      fill(f);
      return true;
    }
  }
  for (const FileSpec& f : kFiles) {
    fill(f);
    if (qz::UpperText(WithoutDrive(arg)) == qz::UpperText(WithoutDrive(t->dos_name)) &&
        (WithoutDrive(arg) == arg || qz::UpperText(arg) == qz::UpperText(t->dos_name))) {
      return true;
    }
  }
  t->file_spec = nullptr;
  *why = arg + ": not a file of this store";
  return false;
}

// ---- Exporting ----

struct Options {
  bool deleted = false;
  bool padded = false;  // text fields as stored, with their fixed-width padding
};

// A record field's text without the blanks that pad it to its width (the
// rawHex column of a damaged record keeps the exact bytes; --padded keeps
// the padding).
Cell Unpadded(Cell c) {
  if (c.kind == Cell::kText) c.text = qz::TrimmedText(c.text);
  return c;
}

const std::vector<std::string> kLead(qz::kExportLeadColumns.begin(), qz::kExportLeadColumns.end());

// The columns of a record module's fields (date fields followed by their
// ISO form).
std::vector<std::string> FieldColumns(const std::vector<NamedField>& fields) {
  std::vector<std::string> out = kLead;
  for (const NamedField& f : fields) {
    out.push_back(f.name);
    if (f.date != qz::DateForm::kNone) out.push_back(f.name + qz::kIsoDateSuffix);
  }
  return out;
}

void AddFields(const std::vector<NamedField>& fields, bool readable, bool padded, Row* row) {
  for (const NamedField& f : fields) {
    const Value v = f.ref.Get();
    row->Add(f.name, !readable ? Null() : padded ? OfValue(v) : Unpadded(OfValue(v)));
    if (f.date != qz::DateForm::kNone) {
      const std::string iso = readable ? IsoDate(v.text(), f.date) : "";
      row->Add(f.name + qz::kIsoDateSuffix, readable ? Text(iso) : Null());
    }
  }
}

Row Lead(int n, bool deleted, bool damaged, const std::string& raw) {
  Row row;
  row.Add(kLead[0], Number(std::to_string(n)));
  row.Add(kLead[1], Bool(deleted));
  row.Add(kLead[2], Bool(damaged));
  row.Add(kLead[3], Text(damaged ? Hex(raw) : ""));
  return row;
}

// One record-module file: read(n) reads record n through the module and
// tells whether it is sound; deleted() tells whether it is marked deleted.
struct ModuleReader {
  std::vector<NamedField> fields;
  std::function<Status(int n, bool* sound)> read;
  std::function<bool()> deleted = [] { return false; };
};

Status ExportModule(FileLayer& files, const Target& t, ModuleReader& m, const Options& o,
                    Writer& w) {
  w.BeginFile(t.file_spec->name, FieldColumns(m.fields));
  const int64_t count = files.RecordCount(kChannel);
  for (int n = 1; n <= count && n <= FileLayer::kMaxRecord; ++n) {
    bool sound = true;
    Status s = m.read(n, &sound);
    const bool readable = s.ok();
    const bool damaged = !readable || !sound;
    const bool deleted = readable && m.deleted();
    if (deleted && !o.deleted) continue;
    Row row = Lead(n, deleted, damaged, files.RecordBuffer(kChannel));
    AddFields(m.fields, readable, o.padded, &row);
    w.Write(row);
  }
  return Status::OK();
}

// Value-list records without a module: value1, value2, ...
Status ExportValues(FileLayer& files, const Target& t, const Options& o, Writer& w) {
  const int64_t count = files.RecordCount(kChannel);
  std::vector<std::vector<Value>> records;
  std::vector<bool> damaged;
  std::vector<std::string> raw;
  size_t width = 0;
  for (int n = 1; n <= count && n <= FileLayer::kMaxRecord; ++n) {
    std::vector<Value> values;
    Status s = files.GetAllValues(kChannel, n, &values);
    damaged.push_back(!s.ok());
    raw.push_back(files.RecordBuffer(kChannel));
    width = std::max(width, values.size());
    records.push_back(std::move(values));
  }
  std::vector<std::string> columns = kLead;
  for (size_t i = 1; i <= width; ++i) columns.push_back("value" + std::to_string(i));
  w.BeginFile(t.file_spec->name, columns);
  for (size_t r = 0; r < records.size(); ++r) {
    Row row = Lead(static_cast<int>(r + 1), false, damaged[r], raw[r]);
    for (size_t i = 0; i < width; ++i) {
      Cell c = i < records[r].size() ? OfValue(records[r][i]) : Text("");
      row.Add(columns[kLead.size() + i], o.padded ? c : Unpadded(c));
    }
    w.Write(row);
  }
  return Status::OK();
}

// A text control file: one row a line.
Status ExportText(FileLayer& files, const Target& t, Writer& w) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> line;
  size_t width = 0;
  Status s;
  while ((s = files.ReadTextLine(kChannel, &line)).ok()) {
    width = std::max(width, line.size());
    lines.push_back(line);
  }
  if (!s.IsNotFound()) return s;
  std::vector<std::string> columns = {kLead[0]};
  for (size_t i = 1; i <= width; ++i) columns.push_back("value" + std::to_string(i));
  w.BeginFile(t.file_spec->name, columns);
  for (size_t r = 0; r < lines.size(); ++r) {
    Row row;
    row.Add(kLead[0], Number(std::to_string(r + 1)));
    for (size_t i = 0; i < width; ++i) {
      row.Add(columns[i + 1], Text(i < lines[r].size() ? lines[r][i] : ""));
    }
    w.Write(row);
  }
  return Status::OK();
}

// The file table as the programs read it: a stream of 140 values, seven
// for each of the 20 rows in turn, wherever its lines end.  A table that
// ends early gives the rows read whole and the fault.
Status ExportFileTable(FileLayer& files, const Target& t, Writer& w) {
  std::vector<std::string> columns = {kLead[0]};
  for (const char* name : qz::kFileTableColumnNames) columns.push_back(name);
  w.BeginFile(t.file_spec->name, columns);
  Status s = files.OpenTextInput(kChannel, t.dos_name);
  for (int r = 1; s.ok() && r <= qz::FileTable::kRows; ++r) {
    std::array<std::string, 7> c;
    s = files.ReadText(kChannel, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]});
    if (!s.ok()) break;
    Row row;
    row.Add(kLead[0], Number(std::to_string(r)));
    for (size_t i = 0; i < c.size(); ++i) row.Add(columns[i + 1], Text(c[i]));
    w.Write(row);
  }
  files.CloseFile(kChannel);
  return s;
}

Status Export(FileLayer& files, qz::NetState& net, const Target& t, const Options& o, Writer& w) {
  if (!qz::FileExists(t.dos_name)) return Status::NotFound(t.dos_name + " does not exist");
  const Kind kind = t.file_spec->kind;
  if (kind == Kind::kFileTable) return ExportFileTable(files, t, w);
  if (kind == Kind::kText) {
    Status s = files.OpenTextInput(kChannel, t.dos_name);
    if (!s.ok()) return s;
    s = ExportText(files, t, w);
    files.CloseFile(kChannel);
    return s;
  }
  if (t.record_length < 1) return Status::Invalid(t.dos_name + " has no record length");
  Status s = files.OpenRecordFile(kChannel, t.dos_name, t.record_length);
  if (!s.ok()) return s;
  std::optional<qz::CustomerRecord> customer;
  std::optional<qz::TicketRecord> ticket;
  std::optional<qz::DailyRecord> daily;
  std::optional<qz::SummaryRecord> summary;
  std::optional<qz::ArItemRecord> item;
  std::optional<qz::TaxRecord> tax;
  std::optional<qz::CreditLimitRecord> credit;
  std::optional<qz::TermsRecord> terms;
  std::optional<qz::PickupJournalRecord> pickup;
  ModuleReader m;
  switch (kind) {
    case Kind::kCustomer:
      customer.emplace(files, net);
      customer->customerChannel = kChannel;
      s = customer->CustomerDefineFields();
      m.fields = customer->Fields();
      m.read = [&](int n, bool* sound) {
        Status r = customer->CustomerRead(n);
        *sound = customer->CustomerSound();
        return r;
      };
      m.deleted = [&] { return customer->status == "D"; };
      break;
    case Kind::kTicket:
      ticket.emplace(files, net);
      ticket->ticketChannel = kChannel;
      s = ticket->TicketDefineFields();
      m.fields = ticket->Fields();
      m.read = [&](int n, bool* sound) {
        Status r = ticket->TicketRead(n);
        *sound = ticket->TicketSound();
        return r;
      };
      break;
    case Kind::kDaily:
      daily.emplace(files);
      m.fields = daily->Fields();
      m.read = [&](int n, bool*) { return daily->DailyRead(kChannel, n); };
      m.deleted = [&] { return daily->dailyType == "D"; };
      break;
    case Kind::kSummary:
      summary.emplace(files);
      m.fields = summary->Fields();
      m.read = [&](int n, bool*) { return summary->SummaryRead(kChannel, n); };
      break;
    case Kind::kArItem:
      item.emplace(files);
      m.fields = item->Fields();
      m.read = [&](int n, bool*) { return item->ItemRead(kChannel, n); };
      m.deleted = [&] { return item->arItemType == "D"; };
      break;
    case Kind::kTax:
      tax.emplace(files);
      m.fields = tax->Fields();
      m.read = [&](int n, bool*) { return tax->TaxRead(kChannel, n); };
      break;
    case Kind::kCreditLimit:
      credit.emplace(files);
      m.fields = credit->Fields();
      m.read = [&](int n, bool*) { return credit->CreditLimitRead(kChannel, n); };
      break;
    case Kind::kTerms:
      terms.emplace(files);
      m.fields = terms->Fields();
      m.read = [&](int n, bool*) { return terms->TermsRead(kChannel, n); };
      break;
    case Kind::kPickup:
      pickup.emplace(files);
      s = pickup->PickupDefineFields(kChannel);
      m.fields = pickup->Fields();
      m.read = [&](int n, bool* sound) {
        Status r = pickup->PickupRead(kChannel, n);
        *sound = pickup->PickupSound();
        return r;
      };
      break;
    case Kind::kValues:
      s = ExportValues(files, t, o, w);
      files.CloseFile(kChannel);
      return s;
    case Kind::kText:
    case Kind::kFileTable:
      break;
  }
  if (s.ok()) s = ExportModule(files, t, m, o, w);
  files.CloseFile(kChannel);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  std::string format = "csv", eol = "crlf", output_dir;
  Options o;
  std::vector<std::string> args;
  const std::vector<std::string> given = qz::CommandArguments(argc, argv);
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    const bool has_value = i + 1 < given.size();
    if (a == "--format") {
      format = has_value ? given[++i] : "";
      if (format != "csv" && format != "json") {
        return qz::UsageError(kInfo, "--format \"" + format + "\": csv or json");
      }
    } else if (a == "--eol") {
      eol = has_value ? given[++i] : "";
      if (eol != "crlf" && eol != "lf") {
        return qz::UsageError(kInfo, "--eol \"" + eol + "\": crlf or lf");
      }
    } else if (a == "--output-dir") {
      output_dir = has_value ? given[++i] : "";
      if (output_dir.empty()) return qz::UsageError(kInfo, "--output-dir needs a directory");
    } else if (a == "--deleted") {
      o.deleted = true;
    } else if (a == "--padded") {
      o.padded = true;
    } else if (!a.empty() && a[0] != '-') {
      args.push_back(a);
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + a + "\"");
    }
  }
  if (args.empty()) return qz::UsageError(kInfo, "no file named");
  // Two CSV tables in one stream would read as one table with odd rows.
  if (format == "csv" && output_dir.empty() && args.size() > 1) {
    return qz::UsageError(kInfo,
                          "several files as CSV on standard output would run together: name "
                          "one file, or give --output-dir DIR (one file each), or --format json");
  }
  std::string why;
  if (const qz::Status drive_map =
          qz::CheckDriveMap(std::getenv("QZ_DRIVES") ? std::getenv("QZ_DRIVES") : "");
      !drive_map.ok()) {
    std::fprintf(stderr, "qzdump: %s\n", drive_map.message().c_str());
    return qz::kExitUsage;
  }
  if (!output_dir.empty()) {
    struct stat st {};
    if (::stat(output_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "qzdump: --output-dir %s: not a directory\n", output_dir.c_str());
      return 1;
    }
  }

  FileLayer files;
  qz::NetState net(0);
  net.UseFileLayer(files);
  qz::FileTable table;
  // Outside a store: the programs' own message and hint.
  if (!qz::FileExists("Qz1.Mas")) {
    std::fprintf(stderr, "qzdump: %s\n", qz::WithStoreHint("File Qz1.Mas Not Found").c_str());
    return 1;
  }
  // Rows are checked when a file of theirs is exported (an odd row of
  // another file does not stop the export).
  Status s = qz::ReadFileTable(files, &table, false);
  if (!s.ok()) {
    std::fprintf(stderr, "qzdump: the file table Qz1.Mas can not be read: %s\n",
                 s.message().c_str());
    return 1;
  }
  std::vector<Target> targets;
  for (const std::string& a : args) {
    Target t;
    if (!Resolve(a, table, &t, &why)) {
      std::fprintf(stderr, "qzdump: %s\n", why.c_str());
      return qz::kExitUsage;
    }
    targets.push_back(t);
  }
  CsvWriter csv(eol == "crlf" ? "\r\n" : "\n");
  JsonWriter json;
  Writer& w = format == "csv" ? static_cast<Writer&>(csv) : json;
  int exit = qz::kExitOk;
  for (const Target& t : targets) {
    if (t.file_spec->row > 0) {
      s = qz::CheckFileTableRow(table, t.file_spec->row);
      if (!s.ok()) {
        std::fprintf(stderr, "qzdump: %s\n", s.message().c_str());
        exit = 1;
        continue;
      }
    }
    std::string text;
    if (!output_dir.empty()) w.SetSink(&text);
    // A record the system could not read is not exported as a damaged one:
    // the file could not be read.
    const uint64_t io_failures = files.IoFailureCount();
    s = Export(files, net, t, o, w);
    if (s.ok() && files.IoFailureCount() != io_failures) s = files.LastIoFailure();
    if (!s.ok()) {
      std::fprintf(stderr, "qzdump: %s: %s\n", t.dos_name.c_str(), s.message().c_str());
      exit = 1;
    }
    if (!output_dir.empty()) {
      w.SetSink(nullptr);
      const std::string path =
          output_dir + "/" + t.file_spec->name + (format == "csv" ? ".csv" : ".jsonl");
      Status written = qz::WriteWholeFile(path, text);
      if (!written.ok()) {
        std::fprintf(stderr, "qzdump: %s\n", written.message().c_str());
        exit = 1;
      }
    }
  }
  if (std::fflush(stdout) != 0) {
    std::perror("qzdump: standard output");
    return 1;
  }
  return exit;
}
