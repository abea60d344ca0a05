// Making a ready store directory (see store_maker.h).
#include "setup/store_maker.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frame/program.h"
#include "platform/exec.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "setup/demo_store.h"
#include "setup/store_files.h"

#ifndef QZ_INSTALL_DIR
#define QZ_INSTALL_DIR "install"
#endif
#ifndef QZ_INSTALLED_TEMPLATE
#define QZ_INSTALLED_TEMPLATE "../share/qzstore/install"
#endif

namespace qz {

namespace {

namespace fs = std::filesystem;

const char* const kInstallFiles[] = {"Qz1.Mas", "QZ3.MAS"};

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The entry of dir named `name` without regard to case ("" when none).
std::string FindIgnoringCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (SameNameIgnoringCase(e.path().filename().string(), name)) return e.path().string();
  }
  return "";
}

// Copies a template file into the store being built (a new file there).
Status CopyFile(const std::string& from, const std::string& to) {
  std::string bytes;
  if (!ReadFileWhole(from, &bytes).ok()) return Status::NotFound("can not read " + from);
  WholeFileOptions o;
  o.naming = NewFile::kExclusive;
  o.sync = false;  // a store being made is nobody's yet
  return WriteWholeFile(to, bytes, o);
}

// Answers of mkstore where FILESET asks.  A file that holds data can only be
// one mkstore has just made (BuildStore refuses a store where any file holds
// data), as the daily transactions of choice 14 before choice 15: it is made
// again.  The retail control file is written for the given number of
// workstations.
class MakerHooks : public CreationHooks {
 public:
  explicit MakerHooks(int stations) : stations_(stations) {}
  bool ConfirmErase(int, const std::string&) override { return true; }
  int StationCountForRetailControl() override { return stations_; }

 private:
  int stations_;
};

// Restores the current directory when it goes out of scope.
class DirectoryKeeper {
 public:
  DirectoryKeeper() { OpenDirectory(".", &dir_); }
  ~DirectoryKeeper() {
    if (dir_.is_open() && fchdir(dir_.fd()) != 0) {
      // The old directory is gone; nothing sensible is left to do.
    }
  }
  DirectoryKeeper(const DirectoryKeeper&) = delete;
  DirectoryKeeper& operator=(const DirectoryKeeper&) = delete;

 private:
  File dir_;
};

// Every file of the store the file table names, and the station and
// company files.
std::vector<std::string> StoreFileNames(const FileTable& table) {
  std::vector<std::string> names = {kStationFileName, kCompanyFileName};
  for (int row = 1; row <= FileTable::kRows; ++row) {
    FileNames n;
    BuildFileNames(table, row, &n);
    if (n.recordLength <= 0) continue;
    std::string t_data, t_index, t_map;
    BuildTempFileNames(table, row, &n, &t_data, &t_index, &t_map);
    for (const std::string& name : {n.dataFileName, n.indexFileName, n.mapFileName, t_data}) {
      if (!name.empty()) names.push_back(name);
    }
    if (row == kRowPriceList) names.push_back(QuickLoadFileName(n.dataFileName));
  }
  return names;
}

// The first file of the store that already holds data ("" when none):
// the drives of the file table may lead to another store's directories.
std::string FileWithData(const FileTable& table) {
  for (const std::string& name : StoreFileNames(table)) {
    if (IsSafeDosName(name) && FileSize(name) > 0) return name;
  }
  return "";
}

// Whether every file of the store lies in the current directory, the one
// being built, rather than on a drive mapped to a directory of its own.
bool AllFilesHere(const FileTable& table) {
  std::error_code ec;
  for (const std::string& name : StoreFileNames(table)) {
    const std::string dir = name.size() >= 2 && name[1] == ':' ? DriveDirectory(name[0]) : ".";
    if (!fs::equivalent(dir, ".", ec)) return false;
  }
  return true;
}

// The company line with the given values put in: value 1 the branch, 2 the
// name, 5 to 7 city, state and zip; the line is kept at least 21 values long.
Status WriteCompanyValues(FileLayer& /*files*/, std::vector<std::string> values,
                          const CompanyDetails& d) {
  if (values.size() < 21) values.resize(21);
  const std::pair<const std::optional<std::string>*, size_t> places[] = {
      {&d.branch, 0}, {&d.name, 1}, {&d.city, 4}, {&d.state, 5}, {&d.zip, 6}};
  for (const auto& [value, index] : places) {
    if (value->has_value()) values[index] = **value;
  }
  // One line of quoted values, CR LF, as the file layer writes text files.
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].find_first_of("\"\r\n") != std::string::npos) {
      return Status::Invalid(std::string(kCompanyFileName) + ": value " + std::to_string(i + 1) +
                             " holds a double quote or a line end");
    }
    line += (i > 0 ? ",\"" : "\"") + values[i] + "\"";
  }
  line += "\r\n";
  HostPath host = ResolveDosName(kCompanyFileName);
  if (!host.ok) return Status::Invalid(host.error);
  return WriteWholeFile(host.path, line);
}

// *untouched tells whether the store directory was left as it was found
// (apart from the copied template).
Status BuildStore(const StoreOptions& o, DemoSummary* summary, bool* untouched) {
  *untouched = true;
  Program p;
  Status s = ReadFileTable(p.files, &p.run.FileTable);
  if (!s.ok()) return s;
  const std::string taken = FileWithData(p.run.FileTable);
  if (!taken.empty()) {
    return Status::Invalid(taken + " already holds data; nothing was changed");
  }
  *untouched = false;

  MakerHooks hooks(o.stations);
  StoreFiles files(SetupEnv{p.files, p.net, p.idx, p.run.FileTable}, hooks);
  s = files.WriteStationFile(std::to_string(o.stations), "", "", o.stations);
  if (!s.ok()) return s;
  for (int choice : FileChoices()) {
    CreationResult r = files.Initialize(choice);
    if (r.kind != CreationResult::kCreated) {
      return Status::Invalid("choice " + std::to_string(choice) + ": " + r.message);
    }
  }
  // The company: the owner's values, the rest from the defaults, so that a
  // new customer's branch default and the menus' title work from the start.
  CompanyDetails company = DefaultCompany(o.demo_customers > 0);
  for (auto [given, field] :
       {std::pair{&o.company.branch, &company.branch}, std::pair{&o.company.name, &company.name},
        std::pair{&o.company.city, &company.city}, std::pair{&o.company.state, &company.state},
        std::pair{&o.company.zip, &company.zip}}) {
    if (given->has_value()) *field = *given;
  }
  s = WriteCompanyValues(p.files, {}, company);
  if (!s.ok()) return s;
  if (o.demo_customers > 0) {
    DemoOptions demo;
    demo.customers = o.demo_customers;
    demo.seed = o.seed;
    demo.all_accounts = o.demo_all_accounts;
    demo.items_per_account = o.demo_items_per_account;
    if (!o.today.empty()) {
      demo.today = o.today;
    } else {
      std::string date;  // mm-dd-yyyy
      if (Status s = SystemDate(&date); !s.ok()) return s;
      demo.today = date.substr(0, 2) + "/" + date.substr(3, 2) + "/" + date.substr(8, 2);
    }
    // The store is made in a directory of its own, which no station knows
    // yet: unless the file table puts files on other drives, nobody else
    // can be writing them.
    demo.sole_user = !p.net.HasNetwork() && AllFilesHere(p.run.FileTable);
    s = WriteDemoStore(p, demo, summary);
    if (!s.ok()) return s;
  }
  p.files.CloseAllFiles();
  return Status::OK();
}

}  // namespace

std::string DefaultInstallDir() {
  const char* env = std::getenv("QZ_INSTALL_DIR");
  if (env != nullptr && *env != '\0') return env;
  // An installed mkstore: the template installed beside it.
  const fs::path installed = fs::path(ExecutableDirectory()) / QZ_INSTALLED_TEMPLATE;
  if (!FindIgnoringCase(installed, "Qz1.Mas").empty()) return installed.lexically_normal().string();
  return QZ_INSTALL_DIR;
}

namespace {

// Whether dir holds no entry at all.
bool EmptyDirectory(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it == fs::directory_iterator();
}

// The permissions a directory made by mkdir would have (0777 less the
// umask), for the temporary directory mkdtemp makes 0700.
fs::perms NewDirectoryPermissions() {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<fs::perms>(0777 & ~mask);
}

// A stop on an input/output error (disk full, a size limit) ends the process
// from deep inside the build; the half-made directory goes with it.
void RemoveWorkDirectory(void* path) {
  std::error_code ec;
  fs::remove_all(*static_cast<const fs::path*>(path), ec);
}

// Copies the template and builds the store inside `work`.
Status BuildInside(const StoreOptions& o, const std::vector<std::string>& sources,
                   const fs::path& work, DemoSummary* demo) {
  for (const std::string& from : sources) {
    Status s = CopyFile(from, (work / fs::path(from).filename()).string());
    if (!s.ok()) return s;
  }
  DirectoryKeeper keep;
  if (chdir(work.c_str()) != 0) {
    return Status::Invalid("can not enter " + work.string() + ": " + std::strerror(errno));
  }
  bool untouched = true;
  return BuildStore(o, demo, &untouched);
}

// Gives the store being built to the group: the directory 2770, so that
// what the programs create there later takes the group too, and each file
// 0660.  Links are never followed.
Status GiveToGroup(const fs::path& work, gid_t gid, const std::string& group) {
  auto refused = [&](const fs::path& what) {
    std::string reason = errno == EPERM ? "permission denied (the login must be root or a member "
                                          "of the group)"
                                        : std::strerror(errno);
    return Status::Invalid("can not give " + what.filename().string() + " to the group " + group +
                           ": " + reason);
  };
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(work, ec)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (lchown(e.path().c_str(), static_cast<uid_t>(-1), gid) != 0) return refused(e.path());
    if (chmod(e.path().c_str(), (st.st_mode & 07777 & ~07007) | 0660) != 0) {
      return refused(e.path());
    }
  }
  if (ec) return Status::Invalid("can not read " + work.string() + ": " + ec.message());
  if (chown(work.c_str(), static_cast<uid_t>(-1), gid) != 0) return refused(work);
  if (chmod(work.c_str(), 02770) != 0) return refused(work);
  return Status::OK();
}

}  // namespace

std::string CheckCompanyDetails(const CompanyDetails& d) {
  auto printable = [](const std::string& v) {
    for (char c : v)
      if (c < 0x20 || c > 0x7e || c == '"') return false;
    return true;
  };
  auto digits = [](const std::string& v) {
    return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
  };
  if (d.branch && !(digits(*d.branch) && d.branch->size() <= 2 && std::stoi(*d.branch) >= 1)) {
    return "--branch \"" + *d.branch + "\": the branch is a number from 1 to 99";
  }
  if (d.name && (d.name->empty() || d.name->size() > 40 || !printable(*d.name))) {
    return "--company \"" + *d.name +
           "\": the company name is 1 to 40 printable characters, without a double quote";
  }
  if (d.city && (d.city->size() > 20 || !printable(*d.city))) {
    return "--city \"" + *d.city +
           "\": the city is up to 20 printable characters, without a double quote";
  }
  if (d.state && !(d.state->empty() || (d.state->size() == 2 &&
                                        std::isalpha(static_cast<unsigned char>((*d.state)[0])) &&
                                        std::isalpha(static_cast<unsigned char>((*d.state)[1]))))) {
    return "--state \"" + *d.state + "\": the state is two letters (IL)";
  }
  if (d.zip &&
      !(d.zip->empty() || (digits(*d.zip) && (d.zip->size() == 5 || d.zip->size() == 9)))) {
    return "--zip \"" + *d.zip + "\": the zip code is 5 or 9 digits (62701 or 627011234)";
  }
  return "";
}

CompanyDetails DefaultCompany(bool demo) {
  CompanyDetails d;
  d.branch = "1";
  if (demo) {
    d.name = "Sunrise Cleaners";
    d.city = "Springfield";
    d.state = "IL";
    d.zip = "627011234";
  } else {
    d.name = "My Cleaners";
  }
  return d;
}

Status SetCompanyDetails(const std::string& dir, const CompanyDetails& details) {
  const std::string problem = CheckCompanyDetails(details);
  if (!problem.empty()) return Status::Invalid(problem);
  DirectoryKeeper keep;
  if (chdir(dir.c_str()) != 0) {
    return Status::Invalid("can not enter " + dir + ": " + std::strerror(errno));
  }
  if (!FileExists("Qz1.Mas")) {
    return Status::NotFound(dir + " is not a store (no file table Qz1.Mas); nothing was changed");
  }
  FileLayer files;
  std::vector<std::string> values;
  if (FileExists(kCompanyFileName)) {
    constexpr int kChannel = 1;
    Status s = files.OpenTextInput(kChannel, kCompanyFileName);
    if (s.ok()) {
      s = files.ReadTextLine(kChannel, &values);
      if (s.IsNotFound()) s = Status::OK();  // an empty company file
    }
    files.CloseFile(kChannel);
    if (!s.ok()) return s;
  }
  return WriteCompanyValues(files, std::move(values), details);
}

Status MakeStore(const StoreOptions& o, DemoSummary* demo) {
  TreatSizeLimitAsWriteError();
  if (demo != nullptr) *demo = DemoSummary();
  if (o.dir.empty()) return Status::Invalid("no store directory given");
  if (o.stations < 1 || o.stations > 99) {
    return Status::Invalid("the workstation total must be 1 to 99");
  }
  if (o.demo_customers < 0 || o.demo_customers > 30000) {
    return Status::Invalid("the number of demo customers must be 0 to 30000");
  }
  if (const std::string problem = CheckCompanyDetails(o.company); !problem.empty()) {
    return Status::Invalid(problem);
  }
  const fs::path install = o.install_dir.empty() ? DefaultInstallDir() : o.install_dir;
  std::error_code ec;
  const fs::path target = fs::absolute(o.dir, ec).lexically_normal();
  if (ec || !target.has_filename() || target.filename() == "..") {
    return Status::Invalid("can not make a store in " + o.dir);
  }
  const bool existed = fs::exists(target, ec);
  if (existed) {
    if (!fs::is_directory(target, ec)) return Status::Invalid(o.dir + " is not a directory");
    if (!FindIgnoringCase(target, "Qz1.Mas").empty()) {
      return Status::Invalid(o.dir + " already holds a store (Qz1.Mas); nothing was changed");
    }
    if (!EmptyDirectory(target)) {
      return Status::Invalid(o.dir + " already holds files; a store is made in a new or empty " +
                             "directory; nothing was changed");
    }
  }
  gid_t gid = 0;
  if (!o.group.empty()) {
    struct group* g = getgrnam(o.group.c_str());
    if (g == nullptr) return Status::Invalid("there is no group " + o.group + "; nothing was made");
    gid = g->gr_gid;
  }
  // Every template file is found before anything is made.
  std::vector<std::string> sources;
  for (const char* name : kInstallFiles) {
    std::string from = FindIgnoringCase(install, name);
    if (from.empty()) {
      return Status::NotFound("the installation template " + install.string() + " has no " + name);
    }
    sources.push_back(from);
  }

  // The store is built in a temporary directory beside the target and
  // renamed into place only when it is complete: a failed or killed mkstore
  // leaves no half store under the target's name.
  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return Status::Invalid("can not make " + parent.string() + ": " + ec.message());
  std::string work_name =
      (parent / ("." + target.filename().string() + ".mkstore-XXXXXX")).string();
  if (mkdtemp(work_name.data()) == nullptr) {
    return Status::Invalid("can not make a directory beside " + o.dir + ": " +
                           std::strerror(errno));
  }
  const fs::path work = work_name;
  fs::permissions(work, NewDirectoryPermissions(), ec);
  AddCleanup(RemoveWorkDirectory, const_cast<fs::path*>(&work));
  Status s = BuildInside(o, sources, work, demo);
  if (s.ok() && !o.group.empty()) s = GiveToGroup(work, gid, o.group);
  RemoveCleanup(RemoveWorkDirectory, const_cast<fs::path*>(&work));
  if (s.ok()) {
    Status placed = RenameFile(work.string(), target.string(), true);
    if (!placed.ok())
      s = Status::Invalid("can not put the store in place as " + o.dir + ": " + placed.reason());
  }
  if (!s.ok()) {
    fs::remove_all(work, ec);
    if (demo != nullptr) *demo = DemoSummary();
  }
  return s;
}

}  // namespace qz
