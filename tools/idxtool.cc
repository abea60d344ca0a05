// idxtool: the index kit from the command line, in the current directory
// with the platform's drive and name rules (QZ_DRIVES, names matched without
// regard to case).
//
//   idxtool                 kit commands from standard input, one a line;
//                           for each: status, record number and key text of
//                           the concerned entry (zero bytes dropped), tabs
//                           between them
//   idxtool check NAME.IDX  verifies the pair; exit 1 with the first fault
//   idxtool check --data NAME.IDX
//                           also compares every entry with the record it
//                           names and every record with the index (a keyed
//                           file of the store's file table), and the file's
//                           records with the customers their codes name;
//                           exit 1 with a line for each mismatch, 2 when a
//                           running station's journal is pending (the file
//                           is not checked; a stopped station's is played
//                           back first)
//   idxtool verify          the same for every keyed file of the store
//   idxtool dump NAME.IDX   the header and every node, readably
// The key of an integer index is printed as its number everywhere.
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_check.h"
#include "data/file_names.h"
#include "data/index_check.h"
#include "data/index_file.h"
#include "data/index_kit.h"
#include "data/record_file.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "idxtool",
    .summary = "the index kit from the command line",
    .usage =
        "idxtool                  (kit commands from standard input)\n"
        "idxtool check NAME.IDX\n"
        "idxtool check --data NAME.IDX\n"
        "idxtool verify\n"
        "idxtool dump NAME.IDX",
    .description =
        "Runs in the current directory with the drive and name rules of the programs.\n"
        "Without arguments it reads kit commands from standard input, one a line, and\n"
        "prints status, record number and key text for each, separated by tabs.\n"
        "check verifies every rule of an index pair and exits 1 with the first fault;\n"
        "with --data it also compares every entry with the record it names (the record\n"
        "must be live and its key must be the entry's) and every record with the index,\n"
        "for the keyed files of the store's file table, and every ticket, A/R posting\n"
        "and current item with the customer its code names: one whose code names no\n"
        "customer is orphaned, and the records of a code change carried half-way (some\n"
        "under the customer's new code, some under an old code no customer has) are\n"
        "one fault for the code.  It prints each mismatch; verify does so for every\n"
        "keyed file.  A journal a stopped station left pending is played back first,\n"
        "as the next program would; a pair a running station is writing is reported\n"
        "as pending and not checked (exit 2).  Run them while no station writes.\n"
        "dump prints the header and every node readably.  NAME.IDX is a DOS name: an\n"
        "index on another drive is G:NAME.IDX with QZ_DRIVES set, never a path.",
    .environment =
        "QZ_DRIVES         drive letters to directories\n"
        "QZ_CURRENT_DRIVE  the current drive letter (default C)",
    .exit_statuses = qz::kToolExitStatuses,
};

// The usage, naming the argument refused (the first that is no verb or
// name the tool takes).
int Usage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "check" && a != "dump" && a != "verify" && a != "--data" &&
        (a.empty() || a[0] == '-')) {
      return qz::UsageError(kInfo, "unknown argument \"" + a + "\"");
    }
  }
  if (argc > 1 && std::string(argv[1]) != "check" && std::string(argv[1]) != "dump" &&
      std::string(argv[1]) != "verify") {
    return qz::UsageError(kInfo, "unknown argument \"" + std::string(argv[1]) + "\"");
  }
  return qz::UsageError(kInfo, argc > 3 ? "too many arguments" : "a verb or a name is missing");
}

// Writes out the gathered answers; false (with the reason on standard
// error) when standard output can not take them.
bool Flush(std::string& out) {
  qz::Status s = qz::File::Borrow(STDOUT_FILENO, "standard output").Write(out);
  if (!s.ok()) {
    std::fprintf(stderr, "idxtool: standard output: %s\n", s.reason().c_str());
    return false;
  }
  out.clear();
  return true;
}

bool InputReady() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// The key type of each slot's index, as the O and C commands of the stream
// opened them: an integer index's keys are printed as numbers.
struct SlotTypes {
  char type[qz::kIdxSlots + 1] = {};
};

std::vector<std::string> Fields(std::string_view command) {
  char delimiter = '\\';
  if (!command.empty() && command[0] < '0') {
    delimiter = command[0];
    command.remove_prefix(1);
  }
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t at = command.find(delimiter, start);
    fields.emplace_back(command.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

int SlotOf(const std::string& field) {
  int v = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (c < '0' || c > '9' || v > qz::kIdxSlots) return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= qz::kIdxSlots ? v : 0;
}

// The type byte of an index pair's map header ('A', 'I'; 0 when unreadable).
char TypeOnDisk(const std::string& index_name) {
  qz::HostPath map = qz::ResolveDosName(qz::MapNameFor(index_name));
  if (!map.ok) return 0;
  qz::File f;
  unsigned char header[16] = {};
  if (!qz::OpenFile(map.path, qz::OpenOptions::Read(), &f).ok()) return 0;
  return f.ReadExactAt(0, header, sizeof header).ok() ? static_cast<char>(header[14]) : 0;
}

void Answer(qz::IndexKit& kit, SlotTypes& types, std::string_view line, std::string& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  qz::IdxResult r = kit.Run(line);
  // A refused or damaged pair: the file and the fault on standard error.
  if (!r.ok() && !kit.LastFault().empty())
    std::fprintf(stderr, "idxtool: %s\n", kit.LastFault().c_str());
  const std::vector<std::string> f = Fields(line);
  const char letter =
      f[0].empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(f[0][0])));
  // The field that names the slot, by command letter.
  size_t slot_field = 0;
  switch (letter) {
    case 'O':
      slot_field = 2;
      break;
    case 'C':
      slot_field = 5;
      break;
    case 'K':
    case 'Q':
    case 'I':
      slot_field = 1;
      break;
    case 'S':
    case 'G':
    case 'F':
      slot_field = 2;
      break;
    case 'D':
    case 'A':
    case 'E':
    case 'R':
      slot_field = 3;
      break;
    default:
      break;
  }
  const int slot = slot_field > 0 && slot_field < f.size() ? SlotOf(f[slot_field]) : 0;
  if (slot > 0 && r.ok()) {
    if (letter == 'O') types.type[slot] = TypeOnDisk(f[1]);
    if (letter == 'C')
      types.type[slot] =
          static_cast<char>(std::toupper(static_cast<unsigned char>(f[4].empty() ? ' ' : f[4][0])));
    if (letter == 'K') types.type[slot] = 0;
  }
  char head[32];
  int n =
      std::snprintf(head, sizeof head, "%d\t%u\t", r.status, static_cast<unsigned>(r.record16()));
  out.append(head, static_cast<size_t>(n));
  if (slot > 0 && types.type[slot] == 'I' && r.key_length >= 2) {
    out += std::to_string(r.integer());
  } else {
    for (char c : r.bytes())
      if (c != 0) out.push_back(c);
  }
  out.push_back('\n');
}

// Answers the commands of standard input, one a line.  The answers are
// gathered and written when no further input is ready (so a client that
// sends one command and waits gets its answer at once), when much has
// gathered, and after every line at a terminal; a stream of commands so
// costs one write per batch, not one per answer.
int RunCommands() {
  constexpr size_t kChunk = 64 * 1024;
  qz::IndexKit kit;
  SlotTypes types;
  const bool terminal = isatty(STDIN_FILENO) || isatty(STDOUT_FILENO);
  std::string in, out;
  size_t start = 0;
  bool eof = false;
  for (;;) {
    size_t nl = in.find('\n', start);
    if (nl != std::string::npos) {
      Answer(kit, types, std::string_view(in).substr(start, nl - start), out);
      start = nl + 1;
      if ((terminal || out.size() >= kChunk) && !Flush(out)) return qz::kExitIoError;
      continue;
    }
    in.erase(0, start);
    start = 0;
    if (eof) break;
    if (!out.empty() && !InputReady() && !Flush(out)) return qz::kExitIoError;
    size_t have = in.size();
    in.resize(have + kChunk);
    size_t got = 0;
    qz::Status read =
        qz::File::Borrow(STDIN_FILENO, "standard input").Read(in.data() + have, kChunk, &got);
    in.resize(have + got);
    if (!read.ok()) {
      std::fprintf(stderr, "idxtool: standard input: %s\n", read.reason().c_str());
      Flush(out);
      return qz::kExitIoError;
    }
    if (got == 0) eof = true;
  }
  if (!in.empty()) Answer(kit, types, in, out);  // a last line without its line end
  return Flush(out) ? qz::kExitOk : qz::kExitIoError;
}

}  // namespace

// check --data and verify: the data-aware check over the store's file table.
int CheckData(const char* index_name) {
  qz::FileLayer files;
  qz::FileTable table;
  qz::Status s = qz::ReadFileTable(files, &table);
  files.CloseAllFiles();
  if (!s.ok()) {
    std::fprintf(stderr, "idxtool: %s\n", s.message().c_str());
    return 1;
  }
  qz::DataCheckReport r = qz::CheckStoreData(table, index_name ? index_name : "");
  for (const std::string& f : r.faults) std::printf("FAULT: %s\n", f.c_str());
  for (const std::string& p : r.pending) std::printf("pending: %s\n", p.c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  std::string pending;
  if (!r.pending.empty()) pending = ", " + std::to_string(r.pending.size()) + " pending";
  std::printf("%s: %d file%s, %llu entries, %llu records, %zu fault%s, %zu note%s%s\n",
              index_name ? index_name : "store", r.files, r.files == 1 ? "" : "s",
              static_cast<unsigned long long>(r.entries),
              static_cast<unsigned long long>(r.records), r.faults.size(),
              r.faults.size() == 1 ? "" : "s", r.notes.size(), r.notes.size() == 1 ? "" : "s",
              pending.c_str());
  if (!r.ok()) return 1;
  if (!r.pending.empty()) {
    std::fprintf(stderr,
                 "idxtool: a running station's journal is pending: check again when "
                 "no station writes\n");
    return qz::kExitStopped;
  }
  return qz::kExitOk;
}

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  qz::TreatSizeLimitAsWriteError();
  if (const qz::Status drive_map =
          qz::CheckDriveMap(std::getenv("QZ_DRIVES") ? std::getenv("QZ_DRIVES") : "");
      !drive_map.ok()) {
    std::fprintf(stderr, "idxtool: %s\n", drive_map.message().c_str());
    return qz::kExitUsage;
  }
  if (argc == 1) return RunCommands();
  if (argc == 2 && std::string(argv[1]) == "verify") return CheckData(nullptr);
  if (argc == 4 && std::string(argv[1]) == "check" && std::string(argv[2]) == "--data") {
    return CheckData(argv[3]);
  }
  if (argc != 3) return Usage(argc, argv);
  std::string verb = argv[1];
  if (verb == "check") {
    qz::IndexCheckResult r = qz::CheckIndex(argv[2]);
    if (!r.ok) {
      std::printf("%s: FAULT: %s\n", argv[2], r.fault.c_str());
      return 1;
    }
    std::printf("%s: ok: %u entries, %u live records, depth %d\n", argv[2], r.entries,
                r.live_records, r.depth);
    return qz::kExitOk;
  }
  if (verb == "dump") {
    qz::IndexDump dump = qz::DumpIndex(argv[2]);
    if (!dump.readable) {
      std::fprintf(stderr, "%s: %s", argv[2], dump.text.c_str());
      return 1;
    }
    std::fputs(dump.text.c_str(), stdout);
    return qz::kExitOk;
  }
  return Usage(argc, argv);
}
