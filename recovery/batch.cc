// The batch command over the recovery engines (see batch.h): its options,
// the observer that writes the messages to standard error, and the line or
// JSON object of each outcome.
#include "recovery/batch.h"

#include <cstdio>
#include <string>
#include <utility>

#include "data/report.h"
#include "frame/program.h"
#include "platform/exit_codes.h"
#include "platform/text.h"

namespace qz {
namespace {

// A message without the stars and blanks that frame it on the bar.
std::string Bare(const std::string& text) {
  // [a, b) is the part still kept: " * Index Overflow * " becomes "Index Overflow". Stars and
  // blanks inside the text stay, and a text of nothing else gives an empty string because both
  // loops stop where a meets b.
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '*')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '*')) --b;
  return text.substr(a, b - a);
}

// Stands in for the operator, so that no recovery waits for a key. Started sets the file name that
// prefixes the messages following it, which is why one observer can serve the whole run.
class BatchObserver : public RecoveryObserver {
 public:
  explicit BatchObserver(bool examine) : examine_(examine) {}
  void Started(RecoveryFile file) override { file_ = file; }
  RecoveryAnswer Ask(RecoveryQuestion question) override {
    // The question is whether to skip, so the answer is the reverse of the flag: examine_ true
    // gives kNo. Any other question gets yes, which lets the recovery go ahead.
    if (question == RecoveryQuestion::kSkipExamination)
      return examine_ ? RecoveryAnswer::kNo : RecoveryAnswer::kYes;
    return RecoveryAnswer::kYes;
  }
  void Message(const RecoveryMessage& message) override {
    if (message.kind == RecoveryMessage::kEnd) return;  // the line says it
    std::fprintf(stderr, "filefix: %s: %s\n", RecoveryFileName(file_), Bare(message.text).c_str());
  }

 private:
  bool examine_;
  RecoveryFile file_ = RecoveryFile::kCustomers;
};

// The data layer's reports: no screen to show them on and no one to press
// Escape; the operation goes on with its status (a recovery that meets a
// failure undoes itself), and the run's exit status tells a stop or an
// input/output error it heard of.
class StderrReporter : public DataReporter {
 public:
  void Report(const DataReport& report) override {
    std::fprintf(stderr, "filefix: %s\n", Bare(report.text).c_str());
    if (!report.detail.empty()) std::fprintf(stderr, "filefix: %s\n", report.detail.c_str());
    // Once set, the flag stays set for the rest of the run; RunBatch reads it after the last file.
    if (report.kind == ReportKind::kIoError) io_error = true;
  }
  bool io_error = false;
};

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and print as eight hex digits,
    // too long for buf; the cast keeps it within 0 to 255.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u > 0x7e) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* Kind(RecoveryMessage::Kind kind) {
  switch (kind) {
    case RecoveryMessage::kRefusal:
      return "refusal";
    case RecoveryMessage::kFault:
      return "fault";
    case RecoveryMessage::kNote:
      return "note";
    case RecoveryMessage::kEnd:
      return "end";
  }
  return "";
}

}  // namespace

BatchArguments ParseBatchRequest(int argc, char** argv) {
  BatchArguments parsed;
  BatchRequest* request = &parsed.request;
  // Returns a copy of parsed with whatever was collected so far, so the request means nothing
  // until the status has been found OK.
  auto refuse = [&](std::string why) {
    parsed.status = Status::Invalid(std::move(why));
    return parsed;
  };
  bool other = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_value = false;
    const size_t eq = a.find('=');
    // Splits "--recover=daily" at the first "=". An empty value, as in "--recover=", still counts
    // as given, so the next argument is not taken in its place; it matches no file name and is
    // refused.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    if (a == "--recover") {
      if (!has_value) {
        if (i + 1 >= argc) {
          return refuse(
              "--recover needs a file (customers tickets prices daily postings items summary)");
        }
        // The next argument is taken whatever it looks like: in "--recover --json" the file is
        // "--json", which is refused as not a file.
        value = argv[++i];
      }
      RecoveryFile file;
      if (!ParseRecoveryFile(value, &file)) {
        return refuse("--recover " + value +
                      ": not a file to recover (customers tickets prices daily postings items "
                      "summary, or 1 to 7)");
      }
      // Duplicates are kept, so a file named twice is recovered twice.
      request->files.push_back(file);
      parsed.is_batch = true;
      continue;
    }
    bool* flag = nullptr;
    // Handled apart from the other switches because it clears a field that starts true; flag stays
    // null and the assignment below is passed over.
    if (a == "--no-examination") {
      request->examine = false;
      parsed.is_batch = true;
      other = true;
    } else if (a == "--listing") {
      flag = &request->listing;
    } else if (a == "--closed") {
      flag = &request->closed;
    } else if (a == "--json") {
      flag = &request->json;
    } else {
      return refuse("unknown argument " + std::string(argv[i]));
    }
    if (has_value) {
      return refuse(a + " takes no value");
    }
    if (flag != nullptr) *flag = true;
    parsed.is_batch = true;
    other = true;
  }
  // Checked after the loop so that options may stand before or after --recover.
  if (other && request->files.empty()) {
    return refuse("--recover FILE is needed with the batch options");
  }
  return parsed;
}

// The finished case is tested first, then nothing_there, and what remains is a failure. "Kept in"
// depends on rejected, not dropped, because the keyed rebuild can drop a record without rejecting
// it. That rebuild also counts overflowed records within dropped: 3 dropped (2 overflowed) means 3
// in all.
std::string BatchLine(RecoveryFile file, const RecoveryOutcome& outcome) {
  std::string line = std::string("filefix: ") + RecoveryFileName(file) + ": ";
  if (outcome.finished) {
    line += std::to_string(outcome.kept) + " kept, " + std::to_string(outcome.dropped) + " dropped";
    if (outcome.overflowed > 0) line += " (" + std::to_string(outcome.overflowed) + " overflowed)";
    if (outcome.rejected > 0) line += " (kept in " + outcome.reject_file + ")";
  } else if (outcome.nothing_there) {
    line += "nothing to recover: " + Bare(outcome.message);
  } else {
    line += "not recovered: " + Bare(outcome.message);
  }
  // The listing adds a second line inside the same string; the caller supplies only the final line
  // end.
  if (outcome.listed) {
    line += "\nfilefix: " + std::string(RecoveryFileName(file)) +
            ": listing: " + std::to_string(outcome.lost) + " lost, " +
            std::to_string(outcome.good) + " good (printed to " + outcome.printed_to + ")";
  }
  return line;
}

// Builds the object by hand in a fixed order. Each later member brings its own leading comma, so
// "file" must stay first. Text values go through Json; names passed to flag and number are written
// unescaped and must be plain literals.
std::string BatchJson(RecoveryFile file, const RecoveryOutcome& o) {
  std::string j = "{\"file\":" + Json(RecoveryFileName(file));
  auto flag = [&](const char* name, bool v) {
    j += std::string(",\"") + name + "\":" + (v ? "true" : "false");
  };
  auto number = [&](const char* name, int v) {
    j += std::string(",\"") + name + "\":" + std::to_string(v);
  };
  flag("finished", o.finished);
  flag("in_use", o.in_use);
  flag("nothing_there", o.nothing_there);
  number("records", o.records);
  number("bad", o.bad);
  number("kept", o.kept);
  number("dropped", o.dropped);
  number("overflowed", o.overflowed);
  number("rejected", o.rejected);
  j += ",\"reject_file\":" + Json(o.reject_file);
  // Without a printed listing the member is left out altogether, so a reader must test for it.
  if (o.listed) {
    j += ",\"listing\":{\"lost\":" + std::to_string(o.lost) +
         ",\"good\":" + std::to_string(o.good) + ",\"printed_to\":" + Json(o.printed_to) + "}";
  }
  j += ",\"messages\":[";
  // These include the closing kEnd message, which the observer keeps off standard error.
  for (size_t i = 0; i < o.messages.size(); ++i) {
    if (i > 0) j += ",";
    j += "{\"kind\":" + Json(Kind(o.messages[i].kind)) +
         ",\"text\":" + Json(Bare(o.messages[i].text)) + "}";
  }
  return j + "]}";
}

int RunBatch(Program& p, const BatchRequest& request) {
  StderrReporter reporter;
  // The reporter is a local object, so the diversion has to be ended before this function returns.
  p.reporter.Divert(&reporter);
  RecoveryStore store = RecoveryStore::Of(p);
  BatchObserver observer(request.examine);
  // Comes before the loop and looks at the store's files whether or not they were requested,
  // undoing cut-off recoveries where sole use can be had.
  RestoreInterrupted(store, observer);
  int status = kExitOk;
  for (RecoveryFile file : request.files) {
    RecoveryRequest r;
    r.file = file;
    // Setting this to on or off, never ask, settles the examination before the observer would be
    // questioned.
    r.examination = request.examine ? Examination::kOn : Examination::kOff;
    r.closed = request.closed;
    r.chosen_by = request.closed ? "2" : "1";
    RecoveryOutcome out = RunRecovery(store, r, observer);
    // The listing's results are merged into the ticket outcome, so the file still gives one
    // report. If the listing fails, the status is set but the loop goes on: the tickets are
    // recovered, and a later success does not reset the status.
    if (out.finished && file == RecoveryFile::kTickets && request.listing) {
      RecoveryOutcome listing = ListLostTickets(store, observer);
      out.listed = listing.listed;
      out.lost = listing.lost;
      out.good = listing.good;
      out.printed_to = listing.printed_to;
      out.listing_lines = listing.listing_lines;
      out.messages.insert(out.messages.end(), listing.messages.begin(), listing.messages.end());
      if (!listing.listed) {
        out.message = listing.message;
        status = kExitStopped;
      }
    }
    const std::string text = request.json ? BatchJson(file, out) : BatchLine(file, out);
    std::printf("%s\n", text.c_str());
    // Flushed for each file so that finished results are already out if a later recovery is cut
    // off.
    std::fflush(stdout);
    // The outcome has been printed by now, so the file that stops the run is reported too.
    if (out.in_use) {
      status = kExitScriptEnd;
      break;
    }
    if (!out.finished && !out.nothing_there) {
      status = out.io_error ? kExitIoError : kExitStopped;
      break;
    }
  }
  p.reporter.Divert(nullptr);
  // Only a run that already failed is turned into an input/output error; a report heard during a
  // run that ended well leaves the exit status alone.
  if (status != kExitOk && reporter.io_error) status = kExitIoError;
  return status;
}

}  // namespace qz
