// ARROLL, the billing-cycle roll.  Without arguments: start-up (with the
// station's printer codes), then the roll menu loop (arscreen/roll_screen.h);
// ends by handing over to the A/R menu.  With a selection (--everyone or
// --cycle CODE): the same roll engine run as a batch command for cron and
// scripts, with no terminal and no key script; its messages on standard
// error, its count (or --json's object) on standard output.
#include <cstdio>
#include <string>
#include <string_view>

#include "ar/roll.h"
#include "arscreen/roll_screen.h"
#include "frame/startup.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/program_info.h"

namespace {

// The options and exit statuses are written here by hand; main parses the options and RunBatch and
// ExitOf choose the statuses, so a change there has to be repeated in these texts.
const qz::ProgramInfo kInfo = {
    .name = "arroll",
    .summary = "billing-cycle roll of the A/R balances",
    .usage =
        "arroll\n"
        "arroll --everyone [--dry-run] [--again] [--json]\n"
        "arroll --cycle CODE [--dry-run] [--again] [--json]",
    .description =
        "Started in the store directory (or from the A/R menu) at the end of a\n"
        "billing cycle: rolls the balances of every account customer, or of the\n"
        "customers of one billing-cycle code, one period older and retires their\n"
        "current A/R items.  A roll that was interrupted is offered for finishing\n"
        "when the program starts again on the same station.  Escape at its menu\n"
        "returns to the A/R menu.\n"
        "\n"
        "With a selection it runs as a batch command, with no terminal and no keys:\n"
        "  --everyone     roll every account customer\n"
        "  --cycle CODE   roll the customers of one billing-cycle code (as typed in\n"
        "                 the cycle box: upper-cased, right-justified in 2)\n"
        "  --dry-run      say how many customers it would roll; change nothing\n"
        "  --again        roll customers that already carry today's roll date\n"
        "                 (without it such a roll is refused, exit 4)\n"
        "  --json         one JSON object with the counts and the messages\n"
        "It prints \"arroll: N customers updated\" and exits 0.  A message the\n"
        "screen would wait on is printed on standard error and the command exits 4,\n"
        "keeping the roll's journal, as the screen does; an unfinished roll of this\n"
        "station is finished first (said on standard error).  In a crontab, every\n"
        "customer of cycle 5 on the 28th at 23:30:\n"
        "  30 23 28 * *  cd /srv/store && QZ_STATION=1 arroll --cycle 5",
    .exit_statuses =
        "0   the roll went through (with --dry-run: nothing changed)\n"
        "2   the start-up failed (reason on standard error)\n"
        "3   an input/output error, reported with the file\n"
        "4   stopped at a message, refused (another roll runs, customers already\n"
        "    rolled today without --again), or its files could not be opened\n"
        "64  used wrongly (usage on standard error)",
};

// A screen message without its frame: " * Text * " is "Text".
std::string Plain(std::string text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '*')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '*')) text.pop_back();
  // Only the ends are stripped: a star inside the message stays, and a text of nothing but blanks
  // and stars comes back empty.
  return text;
}

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The test above casts to unsigned because a byte from 0x80 up is negative where char is
      // signed and would be taken for a control character. Such bytes are copied unchanged. The
      // escape needs six characters and the closing null, which fit in 8.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The data layer's reports on standard error.  An error the screen would
// show and wait on ends the command there (exit 4), as an unattended screen
// run ends at it; a stop ends it with exit 2, an input/output error with
// exit 3 and "Input/output error on FILE: REASON".
class BatchReporter : public qz::DataReporter {
 public:
  // The order of the tests matters. An input/output error stops first, so its text is given to
  // FatalStop and not printed here as well. An error is printed with its detail before the stop,
  // which therefore gets an empty text. A report of any other kind is printed and control returns
  // to the roll.
  void Report(const qz::DataReport& report) override {
    if (report.kind == qz::ReportKind::kIoError) qz::FatalStop(report.text, qz::kExitIoError);
    std::fprintf(stderr, "arroll: %s\n", Plain(report.text).c_str());
    if (!report.detail.empty()) std::fprintf(stderr, "arroll: %s\n", report.detail.c_str());
    if (report.kind == qz::ReportKind::kError) qz::FatalStop("", qz::kExitScriptEnd);
    if (report.kind == qz::ReportKind::kFatal) qz::FatalStop(report.text, qz::kExitStopped);
  }
};

// The roll's observer for the batch command.
class BatchObserver : public qz::RollObserver {
 public:
  explicit BatchObserver(bool again) : again_(again) {}
  // Waiting for a customer is the one event reported, since it explains a run that seems to hang;
  // all other progress is dropped.
  void Progress(const qz::RollProgress& progress) override {
    if (progress.event == qz::RollEvent::kWaiting) {
      std::fprintf(stderr, "arroll: customer %s is in use at another station - waiting\n",
                   progress.code.c_str());
    }
  }
  // There is no one to answer, so every notice is printed and answered with false.
  bool Notice(const qz::RollNotice& notice) override {
    std::fprintf(stderr, "arroll: %s\n", Plain(notice.text).c_str());
    return false;
  }
  bool FinishNow(const qz::InterruptedRoll& roll) override {
    // The date is cut into pairs, so 112233 prints as 11/22/33. It needs at least four characters,
    // because substr throws when its start lies beyond the end.
    const std::string& d = roll.roll_date;
    // The cycle text is a temporary that lives until fprintf returns; its c_str must not be kept
    // in a variable before the call.
    std::fprintf(stderr,
                 "arroll: finishing the interrupted roll (%s, started %s/%s/%s, %d of %d "
                 "customers done)\n",
                 roll.everyone ? "Roll Everyone"
                               : ("Roll for Billing Cycle Code " + roll.cycle_code).c_str(),
                 d.substr(0, 2).c_str(), d.substr(2, 2).c_str(), d.substr(4, 2).c_str(), roll.done,
                 roll.count);
    // The batch run never leaves an interrupted roll waiting: it is finished before the requested
    // one starts.
    return true;
  }
  // The answer is fixed by --again when the command starts. The count is printed only when the
  // roll is refused, to explain the exit status.
  bool RollAgain(int rolled_today, const std::string& question) override {
    (void)question;
    if (!again_) {
      std::fprintf(stderr,
                   "arroll: %d customers already rolled today - not rolled again (give --again "
                   "to roll them again)\n",
                   rolled_today);
    }
    return again_;
  }

 private:
  bool again_;
};

// These words are the values of "end" in the JSON output, so renaming one changes what scripts
// read. The switch has no default, which lets a compiler warn when a new end is added without a
// word.
const char* EndName(qz::RollOutcome::End end) {
  switch (end) {
    case qz::RollOutcome::End::kNothing:
      return "nothing";
    case qz::RollOutcome::End::kDone:
      return "done";
    case qz::RollOutcome::End::kStopped:
      return "stopped";
    case qz::RollOutcome::End::kDeclined:
      return "declined";
    case qz::RollOutcome::End::kRefused:
      return "refused";
    case qz::RollOutcome::End::kFailed:
      return "failed";
  }
  return "?";
}

// All counts come from o except finished_interrupted, which comes from the roll finished
// beforehand. When the finished roll is itself the result, callers pass it as o with an empty
// second outcome.
void PrintJson(const qz::RollOutcome& o, const qz::RollOutcome& finished, bool dry_run) {
  std::string m;
  // The finished roll's messages go first, in the order the two rolls ran. A comma is put before
  // each entry but the first.
  for (const auto* outcome : {&finished, &o})
    for (const std::string& text : outcome->messages)
      m += (m.empty() ? "" : ",") + Json(Plain(text));
  std::printf(
      "{\"end\":%s,\"dry_run\":%s,\"customers_updated\":%d,\"customers_skipped\":%d,"
      "\"items_retired\":%d,\"customers_selected\":%d,\"already_rolled_today\":%d,"
      "\"finished_interrupted\":%d,\"messages\":[%s]}\n",
      Json(EndName(o.end)).c_str(), dry_run ? "true" : "false", o.rolled, o.skipped,
      o.items_retired, o.selected, o.rolled_today, finished.rolled, m.c_str());
}

int ExitOf(const qz::RollOutcome& o) {
  // A failed read or write outranks the end value and stops the process here, so callers must
  // print their result before calling ExitOf.
  if (!o.io_file.empty()) qz::FatalIoError(o.io_file, o.io_reason);
  return o.end == qz::RollOutcome::End::kDone || o.end == qz::RollOutcome::End::kNothing
             ? qz::kExitOk
             : qz::kExitScriptEnd;
}

// Control runs through start-up, finishing an interrupted roll, the requested roll, its output and
// the exit status. A failure at any stage keeps the later rolls from starting.
int RunBatch(const qz::RollRequest& request, bool json) {
  qz::NetState::FromEnvironmentResult env = qz::NetState::FromEnvironment();
  if (!env.status.ok()) qz::FatalStop("arroll: " + env.status.message(), qz::kExitStopped);
  qz::NetState net = std::move(env.net);
  // The program's own options (the run date from QZ_DATE or the clock),
  // with no screen and no keys: a key the roll would wait for ends it.
  qz::UiOptions ui = qz::UiOptions::FromEnvironment();
  // These settings override what the environment asked for, so they must follow FromEnvironment
  // and come before the Program is built from ui.
  ui.headless = true;
  ui.keys.clear();
  ui.screen_file.clear();
  ui.exit_at_script_end = true;
  ui.say_where_screen_went = false;
  qz::Program p(ui, std::move(net));
  BatchReporter reporter;
  // Diverted before StartRun, so that reports made during start-up also reach standard error.
  p.reporter.Divert(&reporter);
  qz::BillingRoll roll(p);
  qz::StartHooks hooks;
  // The hook fills the printer codes of this roll object through a reference, so roll has to be
  // built before StartRun and outlive it.
  hooks.setup_printer = [&roll](qz::Program&, int printer_device) {
    qz::SetPrinterType(roll.printer, static_cast<int16_t>(printer_device));
  };
  const qz::Status started = qz::StartRun(p, qz::ProgramId::kArRoll, hooks);
  if (!started.ok()) {
    const std::string stop = started.message();
    std::string hint;
    // The two fixed parts are 5 and 10 characters long, hence the 15: "File F:ABC Not Found" has
    // 20 characters and leaves the 5 of F:ABC.
    if (stop.starts_with("File ") && stop.ends_with(" Not Found"))
      hint = "\n" + qz::MissingStoreFileHint(stop.substr(5, stop.size() - 15));
    qz::FatalStop("arroll: " + stop + hint, qz::kExitStopped);
  }
  BatchObserver observer(request.again);
  qz::RollOutcome finished;
  // Finishing a roll changes balances, so a dry run skips it and finished stays empty.
  if (!request.dry_run) {
    finished = qz::FinishInterruptedRoll(roll, observer);
    if (finished.end != qz::RollOutcome::End::kNothing) {
      // Printed before ExitOf, which may end the process; a successful finish is printed further
      // down.
      if (json && finished.end != qz::RollOutcome::End::kDone) PrintJson(finished, {}, false);
      const int status = ExitOf(finished);
      // The requested roll must not start on top of one that could not be finished.
      if (status != qz::kExitOk) return status;
      // The same roll started today and finished now is the roll asked for.
      if (finished.request.everyone == request.everyone &&
          (request.everyone || finished.request.cycle_code == request.cycle_code) &&
          finished.roll_date == qz::RollDate(p)) {
        // Going on would roll the same customers a second time. With --cycle 5, an interrupted
        // roll of cycle 5 started today ends the command here, while one started yesterday, or for
        // another cycle, is followed by the requested roll.
        if (json) {
          PrintJson(finished, {}, false);
        } else {
          std::printf("arroll: %d customers updated\n", finished.rolled);
        }
        return qz::kExitOk;
      }
      // This count goes to standard error, so standard output carries only the result of the
      // requested roll.
      std::fprintf(stderr, "arroll: %d customers updated by the interrupted roll\n",
                   finished.rolled);
    }
  }
  const qz::RollOutcome o = qz::RunRoll(roll, request, observer);
  if (json) {
    // The object is printed whatever the end was. The plain count further down appears only for a
    // completed roll, as the reason for any other end goes to standard error.
    PrintJson(o, finished, request.dry_run);
  } else if (request.dry_run) {
    std::printf("arroll: %d customers would be updated", o.selected);
    if (o.rolled_today > 0) std::printf(" (%d already rolled today)", o.rolled_today);
    std::printf("\n");
  } else if (o.end == qz::RollOutcome::End::kDone) {
    std::printf("arroll: %d customers updated\n", o.rolled);
  }
  // Flushed first because ExitOf can stop the process, and the result should be out before an
  // error text follows it.
  std::fflush(stdout);
  return ExitOf(o);
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  if (argc < 2) {
    qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
    qz::BillingRoll roll(p);
    qz::StartHooks hooks;
    // The same hook as in RunBatch; a change to one belongs in the other.
    hooks.setup_printer = [&roll](qz::Program&, int printer_device) {
      qz::SetPrinterType(roll.printer, static_cast<int16_t>(printer_device));
    };
    qz::StartRunOrStop(p, qz::ProgramId::kArRoll, hooks);
    qz::RunRollProgram(roll);
  }
  qz::RollRequest request;
  bool everyone = false, cycle = false, json = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    // Splits "--cycle=5" into "--cycle" and "5". An argument without two leading dashes is left
    // whole and ends as unknown.
    const size_t eq = arg.find('=');
    const bool has_value = arg.starts_with("--") && eq != std::string::npos;
    if (has_value) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (arg == "--cycle") {
      if (!has_value) {
        if (i + 1 >= argc) return qz::UsageError(kInfo, "--cycle needs a billing-cycle code");
        // The next argument is taken whatever it looks like: in "--cycle --json" the value is
        // "--json", which the length test below refuses.
        value = argv[++i];
      }
      // Longer codes are refused because the sort condition holds two characters and would keep
      // only the last two, turning 105 into 05. A backslash would end the condition early.
      if (value.empty() || value.size() > 2 || value.find('\\') != std::string::npos)
        return qz::UsageError(kInfo,
                              "--cycle takes a code of 1 or 2 characters, not \"" + value + "\"");
      cycle = true;
      request.cycle_code = qz::CycleCodeOf(value);
      continue;
    }
    // Only --cycle takes a value and it has already continued, so "--json=1" is refused here
    // instead of being read as --json.
    if (has_value) return qz::UsageError(kInfo, arg + " takes no value");
    if (arg == "--everyone") {
      everyone = true;
    } else if (arg == "--dry-run") {
      request.dry_run = true;
    } else if (arg == "--again") {
      request.again = true;
    } else if (arg == "--json") {
      json = true;
    } else {
      return qz::UsageError(kInfo, "unknown argument " + arg);
    }
  }
  // Equal means both or neither was given, so options such as --json alone are refused too and
  // never reach the screen program.
  if (everyone == cycle) return qz::UsageError(kInfo, "give either --everyone or --cycle CODE");
  request.everyone = everyone;
  return RunBatch(request, json);
}
