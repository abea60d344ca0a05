// RunContext: what start-up learns about the installation and this run and
// every module of a program reads afterwards: the 16 text slots (company,
// branch, stations), the run date, the file table, the menu program to go
// back to, and the settings of customer maintenance.  Filled once by
// StartRun (frame/startup.h) and read-only after it.
#ifndef QZ_FRAME_RUN_CONTEXT_H_
#define QZ_FRAME_RUN_CONTEXT_H_

#include <array>
#include <string>

#include "data/file_names.h"

namespace qz {

// The four programs of the suite.
enum class ProgramId { kCustMnt, kFileFix, kArRoll, kFileSet };

// How customer lookup searches (customer maintenance).
enum class SearchMode { kByPhoneCode, kByName };

struct RunContext {
  // Slot numbers.
  enum Slot {
    kCompanyValue8 = 0,     // eighth company value, trimmed
    kCompanyName = 1,       // second company value
    kCompanyValue3 = 2,     // third company value, as read
    kCompanyValue4 = 3,     // fourth company value, as read
    kBranchNumber = 4,      // first company value
    kCompanyPlaceLine = 5,  // city + 2 blanks + state + 4 blanks + zip (zip as 5-4)
    kStationTotal = 6,      // first value of station record 1
    kStationNumber = 7,     // this station, right-justified in 2
    kStationDevices = 8,    // six two-digit device codes
    kStationValue2 = 10,    // second value of station record 1
    kStationValue3 = 11,    // third value of station record 1
    kRecoveryValue13 = 13,  // company values 13..15, file recovery only
    kRecoveryValue14 = 14,
    kRecoveryValue15 = 15,
  };
  std::array<std::string, 16> slot{};

  std::string& companyValue8() { return slot[kCompanyValue8]; }
  std::string& companyName() { return slot[kCompanyName]; }
  std::string& companyValue3() { return slot[kCompanyValue3]; }
  std::string& companyValue4() { return slot[kCompanyValue4]; }
  std::string& branchNumber() { return slot[kBranchNumber]; }
  std::string& companyPlaceLine() { return slot[kCompanyPlaceLine]; }
  std::string& stationTotal() { return slot[kStationTotal]; }
  std::string& stationNumber() { return slot[kStationNumber]; }
  std::string& stationDevices() { return slot[kStationDevices]; }
  std::string& stationValue2() { return slot[kStationValue2]; }
  std::string& stationValue3() { return slot[kStationValue3]; }
  const std::string& companyName() const { return slot[kCompanyName]; }
  const std::string& branchNumber() const { return slot[kBranchNumber]; }
  const std::string& stationNumber() const { return slot[kStationNumber]; }
  const std::string& stationDevices() const { return slot[kStationDevices]; }

  // The run date, mm/dd/yy.
  std::string Today;

  // The file table "Qz1.Mas" (column 0, the row label, only in FILESET).
  ::qz::FileTable FileTable;

  // The menu program Escape at the program's menu goes back to.
  std::string MenuProgram;  // "MAINMENU" (ARMENU for the billing-cycle roll)

  // Customer maintenance only.
  bool BillingBuilderPresent = false;  // "BILLCTR.EXE" in the current directory
  SearchMode searchMode = SearchMode::kByPhoneCode;
};

}  // namespace qz

#endif  // QZ_FRAME_RUN_CONTEXT_H_
