// FILEFIX, file recovery: start-up, then the recovery menu (recovery/
// filefix.h), which ends the program by handing over to the main menu; or,
// with --recover, the batch command (recovery/batch.h), which prints what
// each recovery did and exits.
#include <cstdio>
#include <string>

#include "frame/startup.h"
#include "platform/exit_codes.h"
#include "platform/program_info.h"
#include "recovery/batch.h"
#include "recovery/filefix.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "filefix",
    .summary = "file recovery",
    .usage =
        "filefix\n"
        "filefix --recover FILE [--recover FILE ...] [--no-examination] [--listing]\n"
        "        [--closed] [--json]",
    .description =
        "Started in the store directory (or from the main menu) while no other\n"
        "station uses the file to recover: examines a file for damaged records,\n"
        "rebuilds its index from the good records, repairs the files without an\n"
        "index, and prints the lost-ticket listing to the station's printer\n"
        "(QZ_PRINTER).  A recovery that was cut off is undone at the next start.\n"
        "Escape at its menu returns to the main menu.\n"
        "\n"
        "With --recover it runs unattended, with no terminal: FILE is customers,\n"
        "tickets, prices, daily, postings, items or summary (or 1 to 7, as in the\n"
        "menu).  --no-examination skips the record examination, --listing prints\n"
        "the lost-ticket listing after the ticket recovery, --closed recovers the\n"
        "closed daily transactions, --json writes one JSON object a file.  One\n"
        "line a file on standard output, e.g.\n"
        "  filefix: customers: 7 kept, 3 dropped (kept in F:QzC1.REJ)\n"
        "Exit 0 when done, 4 when another station is using a file (nothing\n"
        "changed), 2 on any other refusal or failure (message on standard error).\n"
        "A nightly recovery of the customers and tickets from cron:\n"
        "  30 2 * * *  cd /srv/store && filefix --recover customers --recover tickets",
};

}  // namespace

// The argument line is read before any Program exists, so a bad option is answered before either
// start-up begins. The menu and the batch command then each build their own Program, because they
// need different screen options and handle a failed start-up differently.
int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  const qz::BatchArguments arguments = qz::ParseBatchRequest(argc, argv);
  // The status is tested before is_batch because a refused line can leave is_batch false: "filefix
  // foo" does, and would otherwise open the menu. With no arguments at all the status is OK and
  // is_batch is false, which is how the menu is chosen.
  if (!arguments.status.ok()) return qz::UsageError(kInfo, arguments.status.message());
  const qz::BatchRequest& request = arguments.request;
  // RunFilefix ends the program itself, so this branch has no return and relies on control not
  // coming back from it.
  if (!arguments.is_batch) {
    qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
    qz::StartRunOrStop(p, qz::ProgramId::kFileFix);
    qz::RunFilefix(p);
  }
  // The batch command: the start-up of the program, without a screen.
  qz::NetState::FromEnvironmentResult env = qz::NetState::FromEnvironment();
  // Only the net member is moved out, so env.status can still be read below. The moved state goes
  // into a Program only once that status is OK.
  qz::NetState net = std::move(env.net);
  if (!env.status.ok()) {
    std::fprintf(stderr, "filefix: %s\n", env.status.message().c_str());
    return qz::kExitStopped;
  }
  qz::UiOptions options;  // headless, no key script, no dump, the real clock
  options.headless = true;
  options.exit_at_script_end = false;
  qz::Program p(options, std::move(net));
  // StartRun hands its failure back as a status, so the reason can go to standard error with an
  // exit code that a calling script can test.
  const qz::Status started = qz::StartRun(p, qz::ProgramId::kFileFix, {});
  if (!started.ok()) {
    const std::string stop = started.message();
    std::fprintf(stderr, "filefix: %s\n", stop.c_str());
    return qz::kExitStopped;
  }
  return qz::RunBatch(p, request);
}
