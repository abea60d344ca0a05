// Making a ready store directory (the mkstore tool): the installation files
// copied from the template (file table "Qz1.Mas", key tables "QZ3.MAS"),
// the station file, and every file of the store created empty exactly as
// file initialization creates it (StoreFiles, setup/store_files.h), then
// optionally demo data (setup/demo_store.h).
//
//   StoreOptions o;  o.dir = "/tmp/store";  o.stations = 3;  o.demo_customers = 50;
//   Status s = MakeStore(o);
//
// A directory that already holds a file table is refused: mkstore never
// overwrites a store.
#ifndef QZ_SETUP_STORE_MAKER_H_
#define QZ_SETUP_STORE_MAKER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "data/file_names.h"
#include "data/record_file.h"
#include "platform/status.h"
#include "setup/demo_store.h"

namespace qz {

// The company file's values a store owner sets: value 1 (the branch), 2
// (the company name), 5 to 7 (city, state, zip).  An empty optional leaves
// the value as it is (a new store: as below).
struct CompanyDetails {
  std::optional<std::string> branch, name, city, state, zip;
};
// Checks the values given: a branch of 1 to 99, a name of up to 40 and a
// city of up to 20 printable characters, a state of two letters, a zip of 5
// or 9 digits; no double quote (the file's own quote).  "" when they are
// sound, else what is wrong, naming the value.
std::string CheckCompanyDetails(const CompanyDetails& details);

// A new store's company when none is given: branch 1, "My Cleaners"; the
// demo store's: branch 1, "Sunrise Cleaners", Springfield, IL 62701-1234.
CompanyDetails DefaultCompany(bool demo);

// Changes the given values of the company file "QzB1.Mas" of the store in
// dir, keeping every other value; a store without a company file gets one
// of 21 values.  The file is replaced whole: a reader sees the old line or
// the new one.
Status SetCompanyDetails(const std::string& dir, const CompanyDetails& details);

struct StoreOptions {
  std::string dir;                  // the store directory (made when missing)
  int stations = 1;                 // workstation total, 1 to 99
  int demo_customers = 0;           // 0: no demo data
  uint64_t seed = 1988;             // demo data is the same for the same seed
  bool demo_all_accounts = false;   // every demo customer an account customer
  int demo_items_per_account = -1;  // current items of each; -1: 1 to 3
  std::string install_dir;          // the installation template; "" = DefaultInstallDir()
  // "" : the store is the login's.  A group name: the store belongs to that
  // group -- the directory set-group-ID and group-writable (2770), every
  // file the group's to read and write (0660) -- so that several logins of
  // the group share it.
  std::string group;
  CompanyDetails company;           // unset values: DefaultCompany(demo_customers > 0)
  // The run date the demo records are made on, mm/dd/yy; "" = today (the
  // system clock, or QZ_DATE).
  std::string today;
};

// The installation template: the one QZ_INSTALL_DIR names; else, for an
// installed mkstore, the template installed with it (share/qzstore/install
// beside its bin/); else this build's (the repository's install/).
std::string DefaultInstallDir();

// Makes the store; on failure the Status says what and where.  The current
// directory is the same afterwards.  *demo (when given) tells what demo
// data was written.
Status MakeStore(const StoreOptions& options, DemoSummary* demo = nullptr);

}  // namespace qz

#endif  // QZ_SETUP_STORE_MAKER_H_
