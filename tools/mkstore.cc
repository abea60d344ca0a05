// mkstore: makes a ready store directory -- the installation files, the
// station file, every file of the store created empty as file
// initialization creates it, and optionally demo customers.
//
//   mkstore DIR [--stations N] [--demo N] [--seed N] [--install DIR]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "setup/store_maker.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: mkstore DIR [--stations N] [--demo N] [--seed N] [--install DIR]\n"
               "  --stations N  workstation total, 1 to 99 (default 1)\n"
               "  --demo N      N demo customers with tickets and A/R items (default 0)\n"
               "  --seed N      seed of the demo data (default 1988)\n"
               "  --install DIR the installation template (default: this build's install/)\n");
}

bool ParseNumber(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qz::StoreOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    long long v = 0;
    bool has_value = i + 1 < argc;
    if (arg == "--stations" && has_value) {
      if (!ParseNumber(argv[++i], 1, 99, &v)) {
        std::fprintf(stderr, "mkstore: --stations takes a number from 1 to 99\n");
        return qz::kExitUsage;
      }
      o.stations = static_cast<int>(v);
    } else if (arg == "--demo" && has_value) {
      if (!ParseNumber(argv[++i], 0, 30000, &v)) {
        std::fprintf(stderr, "mkstore: --demo takes a number from 0 to 30000\n");
        return qz::kExitUsage;
      }
      o.demo_customers = static_cast<int>(v);
    } else if (arg == "--seed" && has_value) {
      if (!ParseNumber(argv[++i], 0, 1LL << 62, &v)) {
        std::fprintf(stderr, "mkstore: --seed takes a number\n");
        return qz::kExitUsage;
      }
      o.seed = static_cast<uint64_t>(v);
    } else if (arg == "--install" && has_value) {
      o.install_dir = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && o.dir.empty()) {
      o.dir = arg;
    } else {
      Usage();
      return qz::kExitUsage;
    }
  }
  if (o.dir.empty()) {
    Usage();
    return qz::kExitUsage;
  }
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
