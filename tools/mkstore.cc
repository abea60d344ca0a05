// mkstore: makes a ready store directory -- the installation files, the
// station file, every file of the store created empty as file
// initialization creates it, and optionally demo customers.
//
//   mkstore DIR [--stations N] [--demo N] [--seed N] [--accounts] [--items N] [--group NAME]
//               [--install DIR] [--company NAME] [--city C] [--state S] [--zip Z] [--branch N]
//   mkstore --set-company DIR [--company NAME] [--city C] [--state S] [--zip Z] [--branch N]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "platform/program_info.h"
#include "setup/store_maker.h"

namespace {

// Turns a command line into one of two jobs: making a new store directory or changing the company
// details of an existing one. The main function reads the arguments into a single StoreOptions
// value and checks the company details before either job starts. The company job then returns
// early, while the making job still needs a directory and a drive map that passes its check. Both
// jobs hand the work to the qz library, print its error message on standard error and turn the
// result into an exit status.
const qz::ProgramInfo kInfo = {
    .name = "mkstore",
    .summary = "makes a ready store directory, or changes its company details",
    .usage =
        "mkstore DIR [--stations N] [--demo N] [--seed N] [--accounts] [--items N] [--install "
        "DIR]\n"
        "        [--company NAME] [--city CITY] [--state ST] [--zip ZIP] [--branch N]\n"
        "mkstore DIR --group NAME [...]\n"
        "mkstore --set-company DIR [--company NAME] [--city CITY] [--state ST] [--zip ZIP]\n"
        "        [--branch N]",
    .description =
        "Makes DIR with the installation files, the station and company files and\n"
        "every data file created empty with its index, as file initialization\n"
        "creates them.  It never overwrites a store or files that hold data.\n"
        "  --stations N   workstation total, 1 to 99 (default 1)\n"
        "  --demo N       N demo customers with tickets and A/R items (default 0)\n"
        "  --seed N       seed of the demo data (default 1988)\n"
        "  --accounts     every demo customer an account customer\n"
        "  --items N      current A/R items of each demo account customer, 0 to 9\n"
        "                 (default 1 to 3)\n"
        "  --install DIR  the installation template (default: this build's install/)\n"
        "  --group NAME   the store belongs to group NAME, for several logins: the\n"
        "                 directory set-group-ID and group-writable (2770), every\n"
        "                 file 0660; the programs keep new files so\n"
        "The company file: the menus' title and a new customer's branch.\n"
        "  --company NAME the company name, up to 40 characters (default \"My Cleaners\",\n"
        "                 with --demo \"Sunrise Cleaners\")\n"
        "  --branch N     this store's branch number, 1 to 99 (default 1)\n"
        "  --city CITY, --state ST, --zip ZIP   the place line (zip: 5 or 9 digits)\n"
        "--set-company DIR changes only the values given in the company file of the\n"
        "existing store DIR, keeping the others; the file is replaced whole.\n"
        "Every option also takes the form --option=value.",
    .environment =
        "QZ_DRIVES         drive letters to directories (the store's data and index drives)\n"
        "QZ_INSTALL_DIR    another installation template than this build's install/\n"
        "QZ_DATE           the date the demo data is made on, mm-dd-yyyy (default today)",
    .exit_statuses =
        "0   the store is made (or its company details changed)\n"
        "2   the store could not be made (reason on standard error)\n"
        "64  used wrongly (usage on standard error)",
};

// Reads the whole text as a decimal number within low and high, both included. On failure *out
// keeps its old value.
bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The empty test is needed because strtoll gives 0 for "", which would pass wherever low is 0. A
  // leftover character, as in "12x", fails through *end. A number too big for long long comes back
  // as the type's limit, which the range test rejects for the bounds used here.
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  const std::vector<std::string> args = qz::CommandArguments(argc, argv);
  // Options absent from the command line keep the values StoreOptions starts with, as the loop
  // only overwrites what is named.
  qz::StoreOptions o;
  std::string set_company_dir;
  bool set_company = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Worked out before a value is consumed, since taking one moves i. The number helper reads it
    // later to tell a missing value from a bad one.
    const bool has_value = i + 1 < args.size();
    // The value of an option that takes one; a missing value is named.
    auto value = [&](std::string* out) {
      // The next word is taken as it stands, even with a leading dash, so "-5" reaches the range
      // check. Advancing i keeps the loop from reading the value as an argument; arg still refers
      // to the option's name.
      if (!has_value) return false;
      *out = args[++i];
      return true;
    };
    long long v = 0;
    std::string text;
    auto number = [&](long long low, long long high, const std::string& what, long long* out) {
      // The order matters: text is filled first and parsed only if there was a value. "--stations
      // 0" is reported with the quoted "0", a bare "--stations" at the end without it. A lambda
      // can not return from main, hence the exit.
      if (!value(&text) || !ParseNumber(text, low, high, out)) {
        std::exit(
            qz::UsageError(kInfo, arg + (has_value ? " \"" + text + "\"" : "") + ": " + what));
      }
    };
    // The optional stays unset unless its option is given, which is how a detail to change differs
    // from one to keep.
    auto company_value = [&](std::optional<std::string>* field) {
      if (!value(&text)) {
        std::exit(qz::UsageError(kInfo, arg + " needs a value"));
      }
      *field = text;
    };
    if (arg == "--stations") {
      number(1, 99, "the workstation total is a number from 1 to 99", &v);
      o.stations = static_cast<int>(v);
    } else if (arg == "--demo") {
      number(0, 30000, "the demo customers are a number from 0 to 30000", &v);
      o.demo_customers = static_cast<int>(v);
    } else if (arg == "--seed") {
      // The upper bound lies below the largest long long, so an overflowing seed is refused rather
      // than cut down to the limit. With 0 as the lower bound, the unsigned cast keeps the value.
      number(0, 1LL << 62, "the seed is a number", &v);
      o.seed = static_cast<uint64_t>(v);
    } else if (arg == "--accounts") {
      o.demo_all_accounts = true;
    } else if (arg == "--items") {
      number(0, 9, "the current items are a number from 0 to 9", &v);
      o.demo_items_per_account = static_cast<int>(v);
    } else if (arg == "--install") {
      if (!value(&o.install_dir)) return qz::UsageError(kInfo, "--install needs a directory");
    } else if (arg == "--group") {
      if (!value(&o.group)) return qz::UsageError(kInfo, "--group needs a group name");
    } else if (arg == "--company") {
      company_value(&o.company.name);
    } else if (arg == "--city") {
      company_value(&o.company.city);
    } else if (arg == "--state") {
      company_value(&o.company.state);
    } else if (arg == "--zip") {
      company_value(&o.company.zip);
    } else if (arg == "--branch") {
      // Kept as text like the other details, with no range check in this loop; CheckCompanyDetails
      // gets it afterwards.
      company_value(&o.company.branch);
    } else if (arg == "--set-company") {
      set_company = true;
      // The directory goes into its own variable, leaving o.dir empty unless a further bare word
      // follows.
      if (!value(&set_company_dir))
        return qz::UsageError(kInfo, "--set-company needs the store DIR");
    } else if (!arg.empty() && arg[0] != '-' && o.dir.empty()) {
      // Only the first bare word becomes the store directory. A second one finds o.dir filled and
      // ends up as an unknown argument, as does an empty word.
      o.dir = arg;
    } else {
      return qz::UsageError(kInfo, "unknown argument \"" + arg + "\"");
    }
  }
  // Done ahead of both jobs, so a refused detail stops the program before any file is written. An
  // empty result means no problem was found.
  if (const std::string problem = qz::CheckCompanyDetails(o.company); !problem.empty()) {
    return qz::UsageError(kInfo, problem);
  }
  if (set_company) {
    // "--set-company A B" puts B in o.dir and is refused here, rather than one of the two
    // directories being quietly ignored.
    if (!o.dir.empty()) {
      return qz::UsageError(kInfo,
                            "--set-company takes one store directory, not also \"" + o.dir + "\"");
    }
    qz::Status s = qz::SetCompanyDetails(set_company_dir, o.company);
    if (!s.ok()) {
      std::fprintf(stderr, "mkstore: %s\n", s.message().c_str());
      return qz::kExitStopped;
    }
    std::printf("mkstore: company details of %s changed\n", set_company_dir.c_str());
    return qz::kExitOk;
  }
  // Tested only now because the company job above requires o.dir to be empty.
  if (o.dir.empty()) return qz::UsageError(kInfo, "the store directory DIR is missing");
  // A mistyped drive map would put the store's files in the wrong place.
  if (const qz::Status drive_map =
          qz::CheckDriveMap(std::getenv("QZ_DRIVES") ? std::getenv("QZ_DRIVES") : "");
      !drive_map.ok()) {
    // Ends with the usage status, not the stopped one, as the making has not begun.
    std::fprintf(stderr, "mkstore: %s\n", drive_map.message().c_str());
    return qz::kExitUsage;
  }
  // Handed to MakeStore to be filled, and read only once that call has succeeded.
  qz::DemoSummary demo;
  qz::Status s = qz::MakeStore(o, &demo);
  if (!s.ok()) {
    std::fprintf(stderr, "mkstore: %s\n", s.message().c_str());
    return qz::kExitStopped;
  }
  // These figures are the ones asked for in the options; the demo lines below report the counts
  // MakeStore handed back.
  std::printf("mkstore: store made in %s (%d workstation%s, %d demo customer%s)\n", o.dir.c_str(),
              o.stations, o.stations == 1 ? "" : "s", o.demo_customers,
              o.demo_customers == 1 ? "" : "s");
  // Cash customers are not counted separately but are the rest: 10 customers with 4 accounts print
  // as 6 cash. Without demo customers the details are left out.
  if (demo.customers > 0) {
    std::printf(
        "  %d account and %d cash customers (%d with a name code), %d tickets dropped in,\n"
        "  %d picked up, %d A/R postings, %d current items\n",
        demo.account_customers, demo.customers - demo.account_customers, demo.name_code_customers,
        demo.drop_in_tickets, demo.picked_up_tickets, demo.postings, demo.current_items);
  }
  return qz::kExitOk;
}
