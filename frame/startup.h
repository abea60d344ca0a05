// Start-up and hand-over, common to the four programs: StartRun checks the
// date, reads the file table, station file and company file into the run
// context, finds the station number, loads the key tables and clears the
// station's network log; ChainTo replaces the program by another one.
//
//   Program p(UiOptions::FromEnvironment(), NetStateFromEnvironmentOrStop());
//   StartRunOrStop(p, ProgramId::kCustMnt);
//   ... the program's menu loop ...
//   ChainTo(p, p.run.MenuProgram);
//
// What differs between the programs (ProgramTraits):
//   program   lowest year  station file  company values  own file     key channel  returns to
//   CUSTMNT   1986         yes           8               CUSTMNT.Exe  1            MAINMENU
//   FILEFIX   1986         yes           15              FILEFIX.Exe  10           MAINMENU
//   ARROLL    1986         yes           8               ARROLL.Exe   1            ARMENU
//   FILESET   1985         no (server)   none            FILESET.Exe  19           MAINMENU
// The menu programs check the date as CUSTMNT does.
#ifndef QZ_FRAME_STARTUP_H_
#define QZ_FRAME_STARTUP_H_

#include <functional>
#include <string>
#include <string_view>

#include "frame/program.h"
#include "frame/run_context.h"

namespace qz {

// The first year of the calendar a program runs in: a system date of an
// earlier year is a clock that was never set.  File initialization, which
// sets a store up, accepts one year more.
constexpr int kLowestRunYear = 1986;

struct ProgramTraits {
  const char* name;          // "CUSTMNT"
  const char* own_file;      // "CUSTMNT.Exe"
  int lowest_year;           // system dates of an earlier year are refused
  bool reads_station_file;   // false: FILESET asks the server instead
  int company_values;        // values read from the company file (0: not read)
  int key_table_channel;     // channel for "QZ3.MAS"
  const char* menu_program;  // the program it returns to
};
const ProgramTraits& TraitsOf(ProgramId id);

struct StartHooks {
  // ARROLL: sets up the printer layer with the printer device (the numeric
  // value of the first two characters of stationDevices), before the key
  // tables are loaded.
  std::function<void(Program&, int printer_device)> setup_printer;
};

// Runs the start-up of program `id`.  OK when every step succeeded.  On a
// fatal condition the message is on the screen, nothing further is done,
// and the failure comes back with the whole text (for standard error): the
// caller then calls StopProgram.
Status StartRun(Program& p, ProgramId id, const StartHooks& hooks = {});
// The start-up's date check: forms the run date (p.run.Today and the header's date,
// mm/dd/yy) and checks it.  A four-digit year below lowest_year blanks the
// screen, shows " Invalid System Date " + the date at row 10, column 28 and
// " Reenter The Date " at row 18, column 1 in reverse, and fails with the
// message.
Status CheckRunDate(Program& p, int lowest_year);

// The text a failure of LoadKeyTables is shown and stopped with: a read
// the system refused as "Input/output error on PATH: REASON", any other
// refusal as it stands.
std::string KeyTableFailureText(const Status& failure);

// StartRun, and StopProgram on failure.  A missing control file (a program
// started outside a store) adds MissingStoreFileHint to the message on
// standard error; the screen shows "File NAME Not Found" as ever.
void StartRunOrStop(Program& p, ProgramId id, const StartHooks& hooks = {});

// True when the file exists; otherwise blanks the screen, writes
// "File " + name + " Not Found" at row 10, column 10 and returns false.
bool RequireFile(Program& p, std::string_view name);

// RequireFile, and on a missing file StopProgram with the message and the
// hint (the menu programs' start-up).
void RequireStoreFileOrStop(Program& p, std::string_view name);

// The menu programs' hold on the station number (StartRun takes it for the
// others): QZ_STATION=auto is handed a free number from the store's station
// register, a number given by hand is held in it; a store with the
// one-station marker "Qz5.Mas" takes none.  Stops the program when no
// number is free or the register can not be used.
void HoldStationNumberOrStop(Program& p);

// A start-up's stop message, with MissingStoreFileHint after it when the
// message is that of a missing control file (the tools' start-up).
std::string WithStoreHint(const std::string& stop_message);

// Which control file is missing and where it was looked for, and how to make
// a store: several lines, for standard error.
std::string MissingStoreFileHint(std::string_view name);

// The hint that goes with "ERROR STATION #": which total the station is
// above and that file initialization's choice 26 sets it.
std::string StationAboveTotalHint(int station, const std::string& total);

// The menu programs' station check, as the other programs make it at
// start-up: with a station number from the network (no "Qz5.Mas") above the
// total of the station file, "ERROR STATION #" + station + " > " + total
// and the hint on the screen, and a failure with the whole text.
// A store without a station file passes (file initialization makes it).
Status CheckStationWithinTotal(Program& p);

// The station's network state from the environment (QZ_STATION, QZ_DRIVES,
// data/locking.h); a value the program cannot run on stops it with the
// reason on standard error, exit kExitStopped.
NetState NetStateFromEnvironmentOrStop();

// Ends the program: files closed, terminal restored (or the headless screen
// dump written), message (if any) on standard error, exit kExitStopped.
[[noreturn]] void StopProgram(Program& p, const std::string& message = "");

// Shows "Please Stand By..." on the message bar and replaces the program by
// the named one (lower case, in the directory of the running executable),
// handing over nothing but the name.  A program that is not there: message
// on standard error naming it, exit kExitNoProgram.
[[noreturn]] void ChainTo(Program& p, std::string_view program_name);

// The run date: the ui's fixed date when set, else the system date
// ("mm-dd-yyyy", QZ_DATE overriding the clock) in *date.  Status::Invalid
// with the reason when QZ_DATE is set but not of that form.
Status RunDate(const Program& p, std::string* date);

// The zip code as shown in the place line: a trimmed zip of more than five
// characters becomes its first five, "-", and the rest; any other zip is
// shown as read.
std::string FormatZip(std::string_view zip);

}  // namespace qz

#endif  // QZ_FRAME_STARTUP_H_
