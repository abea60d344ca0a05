// qzload: adds customers to a store from a CSV file, each as customer
// maintenance adds a customer typed at a station -- the same start-up, the
// same checks, defaults and key forms (customer/load_customer.h) and the
// same add step with its locks and index inserts (customer/new_customer.h)
// -- so it runs safely beside working stations.
//
//   qzload customers FILE.csv [--dry-run]
//
// The file is RFC 4180 CSV (CRLF or LF line ends, an optional UTF-8 byte
// order mark); its first row names the fields.  A row that fails is
// reported on standard error as "FILE:LINE: reason" (the line its record
// starts on) and nothing of it is written; the other rows are loaded.
// --dry-run checks every row, against the customers on file and against the
// rows before it, and writes nothing.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "customer/field_table.h"
#include "customer/load_customer.h"
#include "customer/maint.h"
#include "customer/new_customer.h"
#include "frame/program.h"
#include "frame/startup.h"
#include "platform/exit_codes.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "qzload",
    .summary = "add customers to a store from a CSV file",
    .usage = "qzload customers FILE.csv [--dry-run]",
    .description =
        "Run in the store directory.  The first row of FILE.csv names the customer\n"
        "fields (code, lastName, firstName, address1, ... as qzdump writes them);\n"
        "each further row is added as customer maintenance adds a customer: the\n"
        "same checks, defaults, key forms, index inserts and locks.  A row that\n"
        "fails is reported with its line number and reason, and nothing of it is\n"
        "written.\n"
        "  --dry-run  check every row and write nothing",
    .exit_statuses =
        "0   every row added (with --dry-run: every row would be added)\n"
        "1   some rows refused (each reported on standard error)\n"
        "2   the store or the file can not be used (reason on standard error)\n"
        "3   an input/output error (disk full, ...): the file and the reason on standard error\n"
        "64  used wrongly (usage on standard error)",
};

// The data layer's reports on standard error: a batch run has no screen to
// show them on and no one to press Escape.  The operation that reported goes
// on with its status; a stop ends the run with exit 2, an input/output
// error with exit 3 and "Input/output error on FILE: REASON".
class StderrReporter : public qz::DataReporter {
 public:
  void Report(const qz::DataReport& report) override {
    if (report.kind == qz::ReportKind::kIoError) qz::FatalStop(report.text, qz::kExitIoError);
    std::string text = report.text;
    while (!text.empty() && (text.front() == ' ' || text.front() == '*')) text.erase(0, 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '*')) text.pop_back();
    std::fprintf(stderr, "qzload: %s\n", text.c_str());
    if (!report.detail.empty()) std::fprintf(stderr, "qzload: %s\n", report.detail.c_str());
    if (report.kind == qz::ReportKind::kFatal) qz::FatalStop(report.text, qz::kExitStopped);
  }
};

struct CsvRecord {
  int line = 0;  // the line the record starts on
  std::vector<std::string> cells;
};

// Splits RFC 4180 text into records.  False with *why (and *line) for a
// quote that is never closed or stray text after a closing quote.
bool ParseCsv(const std::string& text, std::vector<CsvRecord>* out, std::string* why, int* line) {
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int at = 1;
  while (i < text.size()) {
    CsvRecord rec;
    rec.line = at;
    std::string cell;
    bool done = false;
    while (!done) {
      if (i < text.size() && text[i] == '"') {
        const int opened = at;
        ++i;
        while (true) {
          if (i >= text.size()) {
            *why = "a quoted value is not closed";
            *line = opened;
            return false;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++at;
          cell.push_back(text[i++]);
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          *why = "text after a closing quote";
          *line = at;
          return false;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
          cell.push_back(text[i++]);
      }
      rec.cells.push_back(cell);
      cell.clear();
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++at;
      done = true;
    }
    // A blank line holds no record.
    if (!(rec.cells.size() == 1 && rec.cells[0].empty())) out->push_back(std::move(rec));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  bool dry_run = false;
  std::vector<std::string> args;
  for (const std::string& a : qz::CommandArguments(argc, argv)) {
    if (a == "--dry-run") {
      dry_run = true;
    } else if (!a.empty() && a[0] != '-') {
      args.push_back(a);
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + a + "\"");
    }
  }
  if (args.empty()) return qz::UsageError(kInfo, "what to load is missing (customers)");
  if (args[0] != "customers") {
    return qz::UsageError(kInfo,
                          "unknown argument \"" + args[0] + "\" (only customers are loaded)");
  }
  if (args.size() < 2) return qz::UsageError(kInfo, "the CSV file is missing");
  if (args.size() > 2) return qz::UsageError(kInfo, "unknown argument \"" + args[2] + "\"");
  const std::string& path = args[1];

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qzload: %s can not be read\n", path.c_str());
    return qz::kExitStopped;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::vector<CsvRecord> records;
  std::string why;
  int bad_line = 0;
  if (!ParseCsv(bytes.str(), &records, &why, &bad_line)) {
    std::fprintf(stderr, "qzload: %s:%d: %s; nothing loaded\n", path.c_str(), bad_line,
                 why.c_str());
    return qz::kExitStopped;
  }
  if (records.empty()) {
    std::fprintf(stderr, "qzload: %s has no header row\n", path.c_str());
    return qz::kExitStopped;
  }

  // The start-up of customer maintenance, without a screen.
  qz::NetState::FromEnvironmentResult env = qz::NetState::FromEnvironment();
  qz::NetState net = std::move(env.net);
  if (!env.status.ok()) {
    std::fprintf(stderr, "qzload: %s\n", env.status.message().c_str());
    return qz::kExitStopped;
  }
  // Headless without a screen, on the real date (or QZ_DATE): the new
  // customers' dates and representative code are today's.
  qz::UiOptions ui = qz::UiOptions::Headless("");
  ui.fixed_date.clear();
  ui.fixed_time.clear();
  qz::Program p(ui, std::move(net));
  StderrReporter reporter;
  p.reporter.Divert(&reporter);
  const qz::Status started = qz::StartRun(p, qz::ProgramId::kCustMnt, {});
  if (!started.ok()) {
    const std::string stop = started.message();
    std::fprintf(stderr, "qzload: %s\n", qz::WithStoreHint(stop).c_str());
    return qz::kExitStopped;
  }
  qz::CustomerMaint m(p);

  const std::vector<std::string>& header = records[0].cells;
  std::set<std::string> seen_columns;
  for (const std::string& name : header) {
    const char* problem = nullptr;
    if (qz::ClassifyLoadColumn(m, name) == qz::LoadColumn::kUnknown) {
      problem = "unknown column";
    } else if (!seen_columns.insert(name).second) {
      problem = "column named twice:";
    }
    if (problem != nullptr) {
      std::string known;
      for (int n = 1; n <= qz::kHighestCustomerField; ++n) {
        const std::string field = qz::CustomerFieldName(n);
        if (!field.empty()) known += (known.empty() ? "" : ", ") + field;
      }
      std::fprintf(stderr, "qzload: %s:%d: %s \"%s\"; nothing loaded\n", path.c_str(),
                   records[0].line, problem, name.c_str());
      if (std::string(problem) == "unknown column") {
        std::fprintf(stderr,
                     "qzload: the columns are the customer fields as qzdump writes them: %s\n",
                     known.c_str());
      }
      return qz::kExitStopped;
    }
  }

  qz::Status s = m.customer.CustomerOpen(p.idx, p.run.FileTable);
  if (!s.ok()) {
    std::fprintf(stderr, "qzload: %s\n", s.message().c_str());
    return qz::kExitStopped;
  }
  std::set<std::string> codes, name_keys;  // of the rows before, for --dry-run
  int added = 0, refused = 0;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& rec = records[r];
    std::string reason;
    if (rec.cells.size() > header.size()) {
      reason = "a value beyond the " + std::to_string(header.size()) + " named columns";
    }
    qz::LoadedCustomer c;
    if (reason.empty()) {
      qz::NamedValues row;
      for (size_t i = 0; i < rec.cells.size(); ++i) row.emplace_back(header[i], rec.cells[i]);
      c = qz::PrepareNewCustomer(m, row);
      reason = c.reason;
    }
    if (reason.empty()) {
      if (codes.count(c.code) != 0) {
        reason = "the code " + c.code + " is that of an earlier row";
      } else if (name_keys.count(c.name_key) != 0) {
        reason = "the name key " + c.name_key + " is that of an earlier row";
      } else {
        reason = qz::KeyOnFile(m, c.code, c.name_key);
      }
    }
    if (reason.empty() && !dry_run) {
      qz::NewCustomerResult a = qz::AddNewCustomer(m.customer, p.files, p.idx.kit, p.net);
      if (a.outcome == qz::NewCustomerOutcome::kAdded) {
        qz::ReopenCustomerFile(m);
      } else {
        reason = a.message.empty() ? "the customer was not added" : a.message;
        if (a.index_status != 0) reason += " (index status " + std::to_string(a.index_status) + ")";
      }
      if (a.outcome == qz::NewCustomerOutcome::kOverflow) {
        std::fprintf(stderr, "qzload: %s:%d: %s; the rest is not loaded\n", path.c_str(), rec.line,
                     reason.c_str());
        ++refused;
        break;
      }
    }
    if (!reason.empty()) {
      std::fprintf(stderr, "qzload: %s:%d: %s\n", path.c_str(), rec.line, reason.c_str());
      ++refused;
      continue;
    }
    codes.insert(c.code);
    name_keys.insert(c.name_key);
    ++added;
  }
  qz::CloseCustomerOption(m);
  std::printf("qzload: %d customer%s %s, %d row%s refused\n", added, added == 1 ? "" : "s",
              dry_run ? "would be added" : "added", refused, refused == 1 ? "" : "s");
  return refused == 0 ? qz::kExitOk : 1;
}
