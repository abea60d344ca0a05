// Start-up of every program and the hand-over to the next one.
#include "frame/startup.h"

#include <unistd.h>
#include <cerrno>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>

#include "data/file_names.h"
#include "data/record_file.h"
#include "data/station_register.h"
#include "platform/exec.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "platform/text.h"
#include "screen/fields.h"
#include "screen/keys.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// Takes a program from launch to a filled RunContext, and at its end hands the process over to the
// next program. StartRun works in a fixed order: run date, file table, station, company file, key
// tables. A step that fails leaves its message on the screen and in stop_message and returns
// false, which ends the start-up there. The readers of the first three control files share one
// channel, so each closes it before the next opens it. StartRunOrStop turns a failure into a
// program stop, and ChainTo replaces the running process.
const ProgramTraits kTraits[] = {
    {"CUSTMNT", "CUSTMNT.Exe", kLowestRunYear, true, 8, 1, "MAINMENU"},
    {"FILEFIX", "FILEFIX.Exe", kLowestRunYear, true, 15, 10, "MAINMENU"},
    {"ARROLL", "ARROLL.Exe", kLowestRunYear, true, 8, 1, "ARMENU"},
    {"FILESET", "FILESET.Exe", kLowestRunYear - 1, false, 0, 19, "MAINMENU"},
};

// Channel used for the control files while start-up reads them.
constexpr int kControlChannel = 1;

// Pads to two characters: 7 gives " 7" and 12 gives "12". A longer number is returned uncut.
std::string RightJustify2(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? std::string(2 - s.size(), ' ') + s : s;
}

// A fault start-up cannot go on from: the message alone on the screen, from
// row 10, column 10, broken between words; the failure (for standard
// error) holds the whole text.
Status Fail(Program& p, const std::string& message) {
  p.files.CloseAllFiles();
  ClearToBottom(p.ui, 1, 1);
  int row = 10;
  for (const std::string& line : WrapWords(message, 70)) {
    if (row > 20) break;
    PrintAt(p.ui, row++, 10, line);
  }
  return Status::Invalid(message);
}

void Clear(Program& p, const std::string& name) { p.net.ClearFile(name); }

Status ReadFileTable(Program& p, bool keep_labels, bool clear_data_files) {
  if (!RequireFile(p, "Qz1.Mas")) {
    return Status::Invalid("File Qz1.Mas Not Found");
  }
  Status s = p.files.OpenTextInput(kControlChannel, "Qz1.Mas");
  if (!s.ok()) return Fail(p, s.message());
  FileTable& table = p.run.FileTable;
  table = FileTable();
  for (int row = 1; row <= FileTable::kRows && s.ok(); row++) {
    auto& c = table.cell[row];
    s = p.files.ReadText(kControlChannel, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]});
    if (!keep_labels) c[0].clear();
  }
  p.files.CloseFile(kControlChannel);
  if (!s.ok()) return Fail(p, s.message());
  // Rows are checked where they are used (GuardDataFiles, and each task of
  // the programs that choose their files): an odd row of a file this
  // program never opens does not stop it.  An odd row is only passed over
  // here.
  if (clear_data_files) {
    for (int row = 1; row <= FileTable::kRows; row++) {
      if (ControlNumber(table.at(row, 4)) <= 0) continue;
      if (!CheckFileTableRow(table, row).ok()) continue;
      std::string name = table.at(row, 1) + ":" + table.at(row, 5);
      if (FileExists(name)) Clear(p, name);
    }
  }
  Clear(p, "Qz1.Mas");
  return Status::OK();
}

// Connection numbers above this are no station of the store.
constexpr int kHighestStation = 20;

// The station's number in the store's station register: QZ_STATION=auto is
// handed the lowest free number up to the workstation total; a number given
// by hand is held too, so that the register never hands it out meanwhile.
Status HoldStation(Program& p, int total) {
  StationHold hold;
  if (p.net.WantsStationHandedOut()) {
    Status s = TakeFreeStation(std::clamp(total, 0, kHighestStation), &hold, total);
    if (!s.ok()) return Fail(p, s.message());
    p.net.SetHandedOutStation(hold.station);
    return Status::OK();
  }
  const int n = p.net.Station();
  if (n < 1 || n > kHighestStation) return Status::OK();
  Status s = TakeNamedStation(n, &hold);
  if (!s.ok()) return Fail(p, s.message());
  return Status::OK();
}

// The workstation total from record 1 of the station file (0 when there is
// no readable one).
int StationTotalOnFile(Program& p) {
  if (!FileExists("Qz2.Mas")) return 0;
  if (!p.files.OpenRecordFile(kControlChannel, "Qz2.Mas", 64).ok()) return 0;
  std::string total, v2, v3;
  Status s = p.files.GetValues(kControlChannel, 1, {&total, &v2, &v3});
  p.files.CloseFile(kControlChannel);
  return s.ok() ? ControlNumber(total) : 0;
}

Status ReadStationFile(Program& p) {
  RunContext& run = p.run;
  if (!RequireFile(p, "Qz2.Mas")) {
    return Status::Invalid("File Qz2.Mas Not Found");
  }
  Status s = p.files.OpenRecordFile(kControlChannel, "Qz2.Mas", 64);
  if (!s.ok()) return Fail(p, s.message());
  s = p.files.GetValues(kControlChannel, 1,
                        {&run.stationTotal(), &run.stationValue2(), &run.stationValue3()});
  if (!s.ok() && !s.IsNotFound()) return Fail(p, s.message());
  run.stationNumber() = " 1";
  int station = 1;
  if (!FileExists("Qz5.Mas")) {
    if (Status held = HoldStation(p, ControlNumber(run.stationTotal())); !held.ok()) return held;
    std::string connection;
    p.net.GetStationNumber(connection);
    int n = ControlNumber(connection.substr(0, 2));
    if (n >= 1 && n <= kHighestStation) {
      station = n;
      run.stationNumber() = RightJustify2(n);
      if (n > ControlNumber(run.stationTotal())) {
        p.files.CloseAllFiles();
        std::string message = "ERROR STATION #" + run.stationNumber() + " > " + run.stationTotal();
        WriteConsole(p.ui, message);
        return Status::Invalid(message + "\n" + StationAboveTotalHint(n, run.stationTotal()));
      }
    }
  }
  std::string dev[6];
  s = p.files.GetValues(kControlChannel, station + 1,
                        {&dev[0], &dev[1], &dev[2], &dev[3], &dev[4], &dev[5]});
  if (!s.ok() && !s.IsNotFound()) return Fail(p, s.message());
  run.stationDevices().clear();
  for (const std::string& d : dev) {
    std::string two = "00" + TrimmedText(d);
    run.stationDevices() += two.substr(two.size() - 2);
  }
  p.files.CloseFile(kControlChannel);
  Clear(p, "Qz2.Mas");
  return Status::OK();
}

// FILESET: the station number from the network, when the server answers.
void AskServerForStation(Program& p) {
  p.run.stationNumber() = " 1";
  std::string server;
  p.net.GetServerDateTime(server);
  if (ControlNumber(server.substr(0, 6)) <= 0) return;
  Status held = HoldStation(p, std::max(StationTotalOnFile(p), 1));
  if (!held.ok()) StopProgram(p, held.message());
  std::string connection;
  p.net.GetStationNumber(connection);
  int n = ControlNumber(connection.substr(0, 2));
  if (n > 0) p.run.stationNumber() = RightJustify2(n);
}

Status ReadCompanyFile(Program& p, int values) {
  RunContext& run = p.run;
  if (!RequireFile(p, "QzB1.MAS")) {
    return Status::Invalid("File QzB1.MAS Not Found");
  }
  Status s = p.files.OpenTextInput(kControlChannel, "QzB1.Mas");
  if (!s.ok()) return Fail(p, s.message());
  std::string city, state, zip, value8;
  s = p.files.ReadText(kControlChannel,
                       {&run.branchNumber(), &run.companyName(), &run.companyValue3(),
                        &run.companyValue4(), &city, &state, &zip, &value8});
  if (s.ok() && values > 8) {
    std::string dropped[4];
    s = p.files.ReadText(kControlChannel, {&dropped[0], &dropped[1], &dropped[2], &dropped[3],
                                           &run.slot[RunContext::kRecoveryValue13],
                                           &run.slot[RunContext::kRecoveryValue14],
                                           &run.slot[RunContext::kRecoveryValue15]});
  }
  p.files.CloseFile(kControlChannel);
  if (!s.ok()) return Fail(p, s.message());
  run.companyValue8() = TrimmedText(value8);
  run.companyPlaceLine() = TrimmedText(city) + "  " + state + "    " + FormatZip(zip);
  Clear(p, "QzB1.Mas");
  return Status::OK();
}

// ---------------------------------------------------------------------------
// Start-up guards: the data files a program opens on every task must be
// where the file table says, or the program would open an empty file in
// their place (a drive mapped to the wrong directory, a data file lost
// beside its index).

// A data file a program opens, what it is, and the file initialization
// choice that creates it.
struct UsedFile {
  int row;
  int fileset_choice;
  const char* what;
};

constexpr UsedFile kCustMntFiles[] = {
    {kRowCustomer, 10, "the customer file"},
    {kRowTicket, 14, "the ticket master"},
    {kRowArCurrentItems, 18, "the A/R current items"},
    {kRowArPostings, 19, "the A/R postings"},
    {kRowCreditLimitTable, 7, "the credit-limit table"},
};
constexpr UsedFile kArRollFiles[] = {
    {kRowCustomer, 10, "the customer file"},
    {kRowArCurrentItems, 18, "the A/R current items"},
};
constexpr UsedFile kFileFixFiles[] = {
    {kRowCustomer, 10, "the customer file"},
    {kRowTicket, 14, "the ticket master"},
    {kRowPriceList, 12, "the price list"},
    {kRowDaily, 15, "the daily transactions"},
    {kRowSummary, 16, "the summary transactions"},
    {kRowArCurrentItems, 18, "the A/R current items"},
    {kRowArPostings, 19, "the A/R postings"},
    {kRowDepartments, 11, "the departments"},
};

std::span<const UsedFile> UsedFilesOf(ProgramId id) {
  switch (id) {
    case ProgramId::kCustMnt:
      return kCustMntFiles;
    case ProgramId::kArRoll:
      return kArRollFiles;
    case ProgramId::kFileFix:
      return kFileFixFiles;
    case ProgramId::kFileSet:
      break;  // it creates the files: each choice checks its own row
  }
  return {};
}

std::string AbsoluteDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  return ec ? dir : abs.lexically_normal().string();
}

// The directory a DOS name lies in, as a host path for messages.
std::string DirectoryOf(const std::string& dos_name) {
  std::string dir = ".";
  if (dos_name.size() >= 2 && dos_name[1] == ':') dir = DriveDirectory(dos_name[0]);
  return AbsoluteDirectory(dir);
}

Status GuardDataFiles(Program& p, ProgramId id) {
  const FileTable& table = p.run.FileTable;
  for (const UsedFile& used : UsedFilesOf(id)) {
    Status s = CheckFileTableRow(table, used.row);
    if (!s.ok()) return Fail(p, s.message());
    FileNames names;
    BuildFileNames(table, used.row, &names);
    if (names.recordLength <= 0) continue;
    const std::string initialization =
        "File Initialization (fileset), choice " + std::to_string(used.fileset_choice);
    for (const std::string* name : {&names.dataFileName, &names.indexFileName}) {
      if (name->empty()) continue;
      const char drive = (*name)[0];
      const std::string dir = DriveDirectory(drive);
      std::error_code ec;
      if (!std::filesystem::is_directory(dir, ec)) {
        return Fail(p, "File " + *name + " (" + used.what + ") can not be found: drive " +
                           std::string(1, drive) + " is the directory " + AbsoluteDirectory(dir) +
                           ", which does not exist.  Set QZ_DRIVES to the store's "
                           "directories, or make the directory and create the file there with " +
                           initialization + ".");
      }
    }
    // A symbolic link at a store file's name is never followed by the file
    // layer; say so here rather than call a dangling one missing.
    for (const std::string* name :
         {&names.dataFileName, &names.indexFileName, &names.mapFileName}) {
      if (name->empty()) continue;
      const HostPath host = ResolveDosName(*name);
      struct stat st {};
      if (host.ok && StatName(host.path, &st).ok() && S_ISLNK(st.st_mode)) {
        return Fail(p, "File " + *name + " (" + used.what + ") in " + DirectoryOf(*name) +
                           " is a symbolic link, which the suite does not follow.  Put the file "
                           "itself there, or set QZ_DRIVES so that drive " +
                           std::string(1, (*name)[0]) + " is the directory that holds it.");
      }
    }
    if (FileExists(names.dataFileName)) continue;
    // A file whose recovery was cut off is put back by file recovery first
    // (the file layer tells the other programs so): not judged here.
    if (FileExists(RecoveryListName(names.dataFileName))) continue;
    const bool index_there = !names.indexFileName.empty() && FileExists(names.indexFileName) &&
                             FileExists(names.mapFileName);
    if (index_there) {
      return Fail(p, "File " + names.dataFileName + " (" + used.what + ") Not Found in " +
                         DirectoryOf(names.dataFileName) + ", though its index " +
                         names.indexFileName + " is there.  " + initialization +
                         ", creates it empty with a new index; or set QZ_DRIVES so that drive " +
                         std::string(1, names.dataFileName[0]) +
                         " is the directory that holds it.");
    }
  }
  return Status::OK();
}

}  // namespace

std::string StationAboveTotalHint(int station, const std::string& total) {
  return "Station " + std::to_string(station) + " is above the workstation total \"" +
         TrimmedText(total) +
         "\" of the station file Qz2.Mas.  File Initialization (fileset), choice 26 \"Set "
         "Station Devices\", sets the total; or start this station with a number up to the "
         "total (QZ_STATION).";
}

Status CheckStationWithinTotal(Program& p) {
  const int station = ControlNumber(p.run.stationNumber());
  if (station <= 1 || FileExists("Qz5.Mas") || !FileExists("Qz2.Mas")) return Status::OK();
  std::string total, value2, value3;
  Status s = p.files.OpenRecordFile(kControlChannel, "Qz2.Mas", 64);
  if (s.ok()) s = p.files.GetValues(kControlChannel, 1, {&total, &value2, &value3});
  p.files.CloseFile(kControlChannel);
  if (!s.ok() && !s.IsNotFound()) return Fail(p, s.message());
  if (station <= ControlNumber(total)) return Status::OK();
  const std::string message = "ERROR STATION #" + p.run.stationNumber() + " > " + total;
  ClearToBottom(p.ui, 1, 1);
  PrintAt(p.ui, 10, 10, message);
  const std::string hint = StationAboveTotalHint(station, total);
  int row = 12;
  for (const std::string& line : WrapWords(hint, 70)) PrintAt(p.ui, row++, 10, line);
  return Status::Invalid(message + "\n" + hint);
}

// The id is used directly as an index, so the rows of kTraits must stay in the order of ProgramId:
// kArRoll is 2 and picks the ARROLL row. A new program needs its row at the matching place.
const ProgramTraits& TraitsOf(ProgramId id) { return kTraits[static_cast<int>(id)]; }

// "123456789" becomes "12345-6789". With five characters or fewer after trimming, the text is
// returned as it came, blanks included.
std::string FormatZip(std::string_view zip) {
  std::string z = TrimmedText(zip);
  if (z.size() > 5) return z.substr(0, 5) + "-" + z.substr(5);
  return std::string(zip);
}

Status RunDate(const Program& p, std::string* date) {
  if (!p.ui.fixed_date.empty()) {
    if (!IsDosDate(p.ui.fixed_date)) {
      return Status::Invalid("The date \"" + p.ui.fixed_date + "\" is not of the form mm-dd-yyyy");
    }
    *date = p.ui.fixed_date;
    return Status::OK();
  }
  return SystemDate(date);
}

bool RequireFile(Program& p, std::string_view name) {
  if (FileExists(name)) return true;
  // A link at the name is there too: opening it says what it is.
  const HostPath host = ResolveDosName(name);
  struct stat st {};
  if (host.ok && StatName(host.path, &st).ok() && S_ISLNK(st.st_mode)) return true;
  ClearToBottom(p.ui, 1, 1);
  PrintAt(p.ui, 10, 10, "File " + std::string(name) + " Not Found");
  return false;
}

Status CheckRunDate(Program& p, int lowest_year) {
  Ui& ui = p.ui;
  std::string dos_date;
  if (Status s = RunDate(p, &dos_date); !s.ok()) return Fail(p, s.message());
  p.run.Today = dos_date.substr(0, 2) + "/" + dos_date.substr(3, 2) + "/" + dos_date.substr(8, 2);
  ui.Today = p.run.Today;
  // A clock that was never set shows a year from before the suite: the
  // date is refused.  Every later year is a date the suite can run on.
  if (ControlNumber(dos_date.substr(6, 4)) < lowest_year) {
    p.files.CloseAllFiles();
    ClearToBottom(ui, 1, 1);
    SetColor(ui, 2);
    PrintAt(ui, 10, 28, " Invalid System Date " + p.run.Today);
    PrintAt(ui, 18, 1, " Reenter The Date ");
    SetColor(ui, 1);
    return Status::Invalid("Invalid System Date " + p.run.Today);
  }
  return Status::OK();
}

namespace {

// Removes the file port's temporaries whose maker is gone from the current
// directory and every drive's directory.
void SweepTemporaries() {
  std::set<std::string> dirs{"."};
  for (char drive = 'A'; drive <= 'Z'; ++drive) dirs.insert(DriveDirectory(drive));
  for (const std::string& dir : dirs) RemoveStaleTemporaries(dir);
}

}  // namespace

Status StartRun(Program& p, ProgramId id, const StartHooks& hooks) {
  const ProgramTraits& traits = TraitsOf(id);
  RunContext& run = p.run;
  Ui& ui = p.ui;

  // Entry state of the screen library.
  ui.StandardLook = true;
  ui.AutoFinish = true;

  // The run date, mm/dd/yy, and its check.
  Status s = CheckRunDate(p, traits.lowest_year);
  if (!s.ok()) return s;

  // The file table.
  bool fileset = id == ProgramId::kFileSet;
  s = ReadFileTable(p, fileset, !fileset);
  if (!s.ok()) return s;

  // What a station killed while it built a file left in the store.
  SweepTemporaries();

  // The station.
  if (traits.reads_station_file) {
    s = ReadStationFile(p);
    if (!s.ok()) return s;
  } else {
    AskServerForStation(p);
  }
  ui.stationNumber = run.stationNumber();

  // The company file.
  if (traits.company_values > 0) {
    s = ReadCompanyFile(p, traits.company_values);
    if (!s.ok()) return s;
  }
  ui.companyName = run.companyName();

  // The data files every task of the program opens.
  s = GuardDataFiles(p, id);
  if (!s.ok()) return s;

  // The program's own file.
  Clear(p, traits.own_file);

  // Before the key tables.
  if (id == ProgramId::kArRoll && hooks.setup_printer) {
    hooks.setup_printer(p, ControlNumber(run.stationDevices().substr(0, 2)));
  }
  if (fileset) ClearToBottom(ui, 1, 1);

  // The key tables (a control file like the others: checked first).
  if (!RequireFile(p, "QZ3.MAS")) {
    return Status::Invalid("File QZ3.MAS Not Found");
  }
  const Status keys = LoadKeyTables(ui, "QZ3.MAS", traits.key_table_channel);
  if (!keys.ok()) {
    // A read the system refused is the reporter's to decide, as any other.
    const std::string text = KeyTableFailureText(keys);
    if (keys.IsIoError()) p.reporter.Report(DataReport(ReportKind::kIoError, 0, text));
    return Fail(p, text);
  }
  Clear(p, "QZ3.MAS");

  // Customer maintenance settings.
  if (id == ProgramId::kCustMnt) {
    run.BillingBuilderPresent = FileExists("BILLCTR.EXE");
    run.searchMode = SearchMode::kByPhoneCode;
  }
  run.MenuProgram = traits.menu_program;
  return Status::OK();
}

std::string MissingStoreFileHint(std::string_view name) {
  struct Known {
    const char* name;
    const char* what;
  };
  static const Known kKnown[] = {{"Qz1.Mas", "the file table"},
                                 {"Qz2.Mas", "the station file"},
                                 {"QzB1.MAS", "the company file"},
                                 {"QZ3.MAS", "the key tables"}};
  std::string what = "a control file";
  for (const Known& k : kKnown) {
    // Letter case is ignored here, unlike in StartRunOrStop's comparison. A name that matches no
    // entry keeps the general wording "a control file".
    if (strcasecmp(k.name, std::string(name).c_str()) == 0) what = k.what;
  }
  std::error_code ec;
  std::filesystem::path host = ResolveDosName(name).path;
  // Made absolute so the hint shows a full directory even when the name resolves to a relative
  // path; the overload with ec reports a failure without throwing.
  std::filesystem::path dir = std::filesystem::absolute(host, ec).parent_path();
  return std::string(name) + " (" + what + ") is not in " + dir.string() +
         ".\n"
         "The programs are started in a store directory.  To make one:\n"
         "  mkstore DIR --demo 500    (a store with 500 demo customers; then cd DIR)\n"
         "or, in the source tree:\n"
         "  scripts/demo              (builds the suite, makes demo-store/ and starts it)";
}

std::string WithStoreHint(const std::string& stop_message) {
  for (const char* name : {"Qz1.Mas", "Qz2.Mas", "QzB1.MAS", "QZ3.MAS"}) {
    if (stop_message == "File " + std::string(name) + " Not Found") {
      return stop_message + "\n" + MissingStoreFileHint(name);
    }
  }
  return stop_message;
}

void StartRunOrStop(Program& p, ProgramId id, const StartHooks& hooks) {
  Status started = StartRun(p, id, hooks);
  if (started.ok()) return;
  // Started outside a store: the screen keeps the program's own message;
  // standard error, read once the terminal is back, says what to do.
  StopProgram(p, WithStoreHint(started.message()));
}

void HoldStationNumberOrStop(Program& p) {
  if (FileExists("Qz5.Mas")) return;
  Status held = HoldStation(p, StationTotalOnFile(p));
  if (!held.ok()) StopProgram(p, held.message());
}

void RequireStoreFileOrStop(Program& p, std::string_view name) {
  if (RequireFile(p, name)) return;
  StopProgram(p, "File " + std::string(name) + " Not Found\n" + MissingStoreFileHint(name));
}

std::string KeyTableFailureText(const Status& failure) {
  return failure.IsIoError() ? "Input/output error on " + failure.message() : failure.message();
}

NetState NetStateFromEnvironmentOrStop() {
  NetState::FromEnvironmentResult r = NetState::FromEnvironment();
  if (!r.status.ok()) FatalStop(r.status.message(), kExitStopped);
  return std::move(r.net);
}

void StopProgram(Program& p, const std::string& message) {
  p.files.CloseAllFiles();
  FatalStop(message, kExitStopped);
}

void ChainTo(Program& p, std::string_view program_name) {
  ShowMessage(p.ui, "Please Stand By...");
  p.files.CloseAllFiles();
  std::string path;
  if (Status named = ProgramPath(program_name, &path); !named.ok()) {
    FatalStop(named.message(), kExitNoProgram);
  }
  if (access(path.c_str(), X_OK) != 0) {
    FatalStop("Program " + std::string(program_name) + " not found (" + path + ")", kExitNoProgram);
  }
  PrepareHandOver(p.ui);
  p.reporter.WriteDetails();  // the next program starts with a clean screen
  PassStationAcrossExec();    // the station keeps its number
  int err = ReplaceProcess(path, program_name);
  FatalStop("Program " + std::string(program_name) + " could not be started (" + path +
                "): " + std::strerror(err),
            kExitNoProgram);
}

}  // namespace qz
