// Symbolic links planted in a store.  For every name the suite opens or
// creates in a store, a link at that name points outside the store, once
// at an existing file and once at nothing; then the programs and batch
// commands that touch the name run over the store (customer add and code
// change, the roll, every file recovery, every file initialization, a
// backup and its restore, a station handed out by the register).  Nothing
// outside the store may be written or created, and a program that meets
// the link says which name it is (a batch command then exits non-zero).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/probes/probe_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

using probe::Bin;

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One command of the workload: what it is called in messages, the shell
// command run in the store, and whether it is a batch command (whose exit
// status must say it was refused).
struct Command {
  const char* what;
  std::string shell;
  bool batch;
};

const char kAddKeys[] =
    "26667777{CR}GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}"
    "S";
const char kCodeChangeKeys[] = "36667777{CR}{TAB}1{CR}5559999{CR}{ESC}Y";

std::string Screen(const std::string& program, const std::string& keys,
                   const std::string& station = "1") {
  return "QZ_STATION=" + station + " QZ_KEYS='" + keys + "' QZ_SCREEN=screen.txt " + Bin(program);
}

std::string FilesetKeys() {
  std::string keys = "Y";
  for (int choice : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
    keys += std::to_string(choice) + "{CR}Y";
  return keys + "262{CR}{ESC}";
}

// The workload, in order; run in the store directory, with the backup's
// archive and restored store beside it.
std::vector<Command> Workload() {
  const std::string recover =
      Bin("filefix") +
      " --recover customers --recover tickets --listing --recover prices --recover daily"
      " --recover postings --recover items --recover summary";
  return {
      {"custmnt add", Screen("custmnt", kAddKeys), false},
      {"custmnt code change", Screen("custmnt", kCodeChangeKeys), false},
      {"arroll --everyone", "QZ_STATION=1 " + Bin("arroll") + " --everyone --again", true},
      {"filefix --recover", "QZ_STATION=1 " + recover, true},
      {"qzbackup", Bin("qzbackup") + " . ../backup/store.tar", true},
      {"qzbackup --restore", Bin("qzbackup") + " --restore ../backup/store.tar ../restored", true},
      {"custmnt with QZ_STATION=auto", Screen("custmnt", "{ESC}", "auto"), false},
      {"fileset", Screen("fileset", FilesetKeys()), false},
  };
}

// Where a link is planted: a name in the store, the backup's archive, or
// the directory a backup is restored into.
enum class Place { kStore, kArchive, kRestore };

struct LinkCase {
  const char* name;
  Place place = Place::kStore;
  // Some run of the workload meets the link and must name it.  Left false
  // where no program of the workload opens the name, where the name is
  // replaced whole by a rename (the roll's extract, the archive) or erased
  // first (file initialization), and where a read-only start-up file is
  // judged by its contents (the key tables, the file table).
  bool named = true;
};

// Every name the suite opens or creates in a store: the file table's data,
// index, map and index-journal files, the text and control files, the
// reject, keep-aside and rewrite-journal files of each recovered file, the
// station journals, their registry and progress records, the station
// register, the roll's sorted extract and its older journal, the printer
// default, and the backup's archive and restore directory.
const LinkCase kCases[] = {
    {"Qz1.Mas"},
    {"QZ3.MAS"},
    {"Qz2.Mas"},
    {"QzB1.Mas"},
    {"QzO1.Mas", Place::kStore, false},
    {"QzR0.Ctl", Place::kStore, false},
    {"QzA0.Ctl", Place::kStore, false},
    {"QzA2.Dat", Place::kStore, false},
    {"QzA4.Dat", Place::kStore, false},
    {"QzA5.Dat"},
    {"QzD1.Dat"},
    {"QzJ1.Dat", Place::kStore, false},
    {"QzM1.Dat", Place::kStore, false},
    {"QzP0.Trn", Place::kStore, false},
    {"QzP1.Dat"},
    {"QzS1.Dat", Place::kStore, false},
    {"QzS2.Dat", Place::kStore, false},
    {"QzC1.Dat"},
    {"QzC1.IDX"},
    {"QzC1.MAP"},
    {"QzC1.JNL"},
    {"QzC1.REJ"},
    {"QzC1.RKJ"},
    {"QzC1.RWJ"},
    {"QzR1.Dat"},
    {"QzR1.IDX"},
    {"QzR1.MAP"},
    {"QzR1.JNL"},
    {"QzR1.REJ"},
    {"QzR1.RKJ"},
    {"QzR1.RWJ", Place::kStore, false},
    {"QzR2.Trn"},
    {"QzR2.IDX"},
    {"QzR2.MAP"},
    {"QzR2.JNL"},
    {"QzR2.REJ"},
    {"QzR3.Trn"},
    {"QzR3.REJ", Place::kStore, false},
    {"QzA1.Dat"},
    {"QzA1.IDX"},
    {"QzA1.MAP"},
    {"QzA1.JNL"},
    {"QzA1.REJ"},
    {"QzA1.RKJ"},
    {"QzA1.RWJ"},
    {"QzA3.Trn"},
    {"QzA3.IDX"},
    {"QzA3.MAP"},
    {"QzA3.JNL"},
    {"QzA3.REJ"},
    {"QzP1.REJ"},
    {"QZSTEP.1"},
    {"QZSTEP.2"},
    {"QZSTEP.REG"},
    {"ROLL.QZP", Place::kStore, false},
    {"ROLL1.QZP"},
    {"ROLL2.QZP", Place::kStore, false},
    {"RECOVERY.QZP"},
    {"QzStn.Reg"},
    {"TSAC1.1", Place::kStore, false},
    {"QZROLL.1"},
    {"QZROLL.1.new", Place::kStore, false},
    {"U1TMPWRK.$$$", Place::kStore, false},
    {"Station1.prn"},
    {"store.tar", Place::kArchive, false},
    {"restored", Place::kRestore, false},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<LinkCase>& info) {
  std::string n;
  for (char c : std::string(info.param.name))
    n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

// What a directory holds, name by name (a link's own target text, a
// directory's listing), to see that nothing outside the store changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      out[rel] = "link:" + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "dir";
    else
      out[rel] = ReadFileBytes(e.path().string());
  }
  return out;
}

class LinksProbe : public ::testing::TestWithParam<LinkCase> {
 protected:
  static void SetUpTestSuite() {
    template_ = new TempDir(TempDir::Current::kNo);
    const std::string store = template_->Path("store");
    ASSERT_EQ(
        Shell(Bin("mkstore") + " " + store + " --stations 2 --demo 20 --accounts >/dev/null 2>&1"),
        0);
  }
  static void TearDownTestSuite() {
    delete template_;
    template_ = nullptr;
  }
  static TempDir* template_;
};
TempDir* LinksProbe::template_ = nullptr;

TEST_P(LinksProbe, ALinkInTheStoreIsNeitherFollowedNorPassedOverInSilence) {
  const LinkCase& c = GetParam();
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to an existing file");
    TempDir top;
    const fs::path root = top.path();
    fs::copy(template_->Path("store"), root / "store", fs::copy_options::recursive);
    fs::create_directory(root / "backup");
    fs::create_directory(root / "outside");
    fs::create_directory(root / "outside" / "dir");
    const fs::path target = root / "outside" /
                            (dangling                     ? "nothing"
                             : c.place == Place::kRestore ? "dir"
                                                          : "file");
    if (!dangling && c.place != Place::kRestore) WriteFileBytes(target, std::string(4096, 'o'));
    const fs::path at = c.place == Place::kStore     ? root / "store" / c.name
                        : c.place == Place::kArchive ? root / "backup" / c.name
                                                     : root / c.name;
    fs::remove(at);
    fs::create_symlink(target, at);
    const auto outside = Snapshot(root / "outside");

    std::string said;   // everything the programs said, screens and errors
    std::string first;  // the first command that said it met the link
    for (const Command& cmd : Workload()) {
      const std::string err = (root / "err").string();
      const int rc = ShellExitCode("cd " + (root / "store").string() +
                                   " && env -u QZ_DRIVES -u QZ_PRINTER -u QZ_SYNC "
                                   "QZ_DATE=07-04-1988 timeout 60 env " +
                                   cmd.shell + " >>" + err + " 2>&1 </dev/null");
      const std::string out =
          ReadFileBytes(err) + ReadFileBytes((root / "store" / "screen.txt").string());
      fs::remove(err);
      fs::remove(root / "store" / "screen.txt");
      said += out;
      if (std::getenv("QZ_PROBE_VERBOSE") != nullptr)
        std::printf("--- %s: %s (exit %d)\n%s\n", c.name, cmd.what, rc, out.c_str());
      // The store is never left to write through the link by a later run.
      EXPECT_EQ(Snapshot(root / "outside"), outside)
          << c.name << ": written through by " << cmd.what;
      const bool names_it = Lower(out).find(Lower(c.name)) != std::string::npos &&
                            Lower(out).find("link") != std::string::npos;
      if (names_it && first.empty()) {
        first = cmd.what;
        if (cmd.batch) {
          EXPECT_NE(rc, kExitOk) << c.name << ": " << cmd.what << "\n" << out;
        }
      }
      EXPECT_NE(rc, 124) << cmd.what << " did not end";
    }
    EXPECT_FALSE(fs::exists(root / "outside" / "nothing")) << c.name;
    if (c.named) {
      EXPECT_FALSE(first.empty()) << c.name << ": no run said the name is a link\n" << said;
    }
    std::printf("%-16s %-9s %s\n", c.name, dangling ? "dangling" : "existing",
                first.empty() ? "not reported" : ("reported by " + first).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryName, LinksProbe, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace qz
