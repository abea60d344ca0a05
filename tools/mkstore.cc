// mkstore: makes a ready store directory -- the installation files, the
// station file, every file of the store created empty as file
// initialization creates it, and optionally demo customers.
//
//   mkstore DIR [--stations N] [--demo N] [--seed N] [--accounts] [--items N] [--group NAME]
//               [--install DIR]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "platform/program_info.h"
#include "setup/store_maker.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "mkstore",
    .summary = "makes a ready store directory",
    .usage =
        "mkstore DIR [--stations N] [--demo N] [--seed N] [--accounts] [--items N] [--install "
        "DIR]\n"
        "mkstore DIR --group NAME [...]",
    .description =
        "Makes DIR with the installation files, the station and company files and\n"
        "every data file created empty with its index, as file initialization\n"
        "creates them.  It never overwrites a store or files that hold data.\n"
        "  --stations N  workstation total, 1 to 99 (default 1)\n"
        "  --demo N      N demo customers with tickets and A/R items (default 0)\n"
        "  --seed N      seed of the demo data (default 1988)\n"
        "  --accounts    every demo customer an account customer\n"
        "  --items N     current A/R items of each demo account customer, 0 to 9\n"
        "                (default 1 to 3)\n"
        "  --install DIR the installation template (default: this build's install/)\n"
        "  --group NAME  the store belongs to group NAME, for several logins: the\n"
        "                directory set-group-ID and group-writable (2770), every\n"
        "                file 0660; the programs keep new files so",
    .environment =
        "QZ_DRIVES         drive letters to directories (the store's data and index drives)\n"
        "QZ_INSTALL_DIR    another installation template than this build's install/",
    .exit_statuses =
        "0   the store is made\n"
        "2   the store could not be made (reason on standard error)\n"
        "64  used wrongly (usage on standard error)",
};

bool ParseNumber(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  qz::StoreOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    long long v = 0;
    bool has_value = i + 1 < argc;
    if (arg == "--stations" && has_value) {
      if (!ParseNumber(argv[++i], 1, 99, &v)) {
        return qz::UsageError(kInfo, "--stations takes a number from 1 to 99");
      }
      o.stations = static_cast<int>(v);
    } else if (arg == "--demo" && has_value) {
      if (!ParseNumber(argv[++i], 0, 30000, &v)) {
        return qz::UsageError(kInfo, "--demo takes a number from 0 to 30000");
      }
      o.demo_customers = static_cast<int>(v);
    } else if (arg == "--seed" && has_value) {
      if (!ParseNumber(argv[++i], 0, 1LL << 62, &v)) {
        return qz::UsageError(kInfo, "--seed takes a number");
      }
      o.seed = static_cast<uint64_t>(v);
    } else if (arg == "--accounts") {
      o.demo_all_accounts = true;
    } else if (arg == "--items" && has_value) {
      if (!ParseNumber(argv[++i], 0, 9, &v)) {
        return qz::UsageError(kInfo, "--items takes a number from 0 to 9");
      }
      o.demo_items_per_account = static_cast<int>(v);
    } else if (arg == "--install" && has_value) {
      o.install_dir = argv[++i];
    } else if (arg == "--group" && has_value) {
      o.group = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && o.dir.empty()) {
      o.dir = arg;
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + arg + "\"");
    }
  }
  if (o.dir.empty()) return qz::UsageError(kInfo, "the store directory DIR is missing");
  // A mistyped drive map would put the store's files in the wrong place.
  std::string why;
  if (const char* drives = std::getenv("QZ_DRIVES");
      drives != nullptr && !qz::CheckDriveMap(drives, &why)) {
    std::fprintf(stderr, "mkstore: %s\n", why.c_str());
    return qz::kExitUsage;
  }
  qz::DemoSummary demo;
  qz::Status s = qz::MakeStore(o, &demo);
  if (!s.ok()) {
    std::fprintf(stderr, "mkstore: %s\n", s.message().c_str());
    return qz::kExitStopped;
  }
  std::printf("mkstore: store made in %s (%d workstation%s, %d demo customer%s)\n", o.dir.c_str(),
              o.stations, o.stations == 1 ? "" : "s", o.demo_customers,
              o.demo_customers == 1 ? "" : "s");
  if (demo.customers > 0) {
    std::printf(
        "  %d account and %d cash customers (%d with a name code), %d tickets dropped in,\n"
        "  %d picked up, %d A/R postings, %d current items\n",
        demo.account_customers, demo.customers - demo.account_customers, demo.name_code_customers,
        demo.drop_in_tickets, demo.picked_up_tickets, demo.postings, demo.current_items);
  }
  return qz::kExitOk;
}
