// idxtool: the index kit from the command line, in the current directory
// with the platform's drive and name rules (QZ_DRIVES, names matched without
// regard to case).
//
//   idxtool                 kit commands from standard input, one a line;
//                           for each: status, record number and key text of
//                           the concerned entry (zero bytes dropped), tabs
//                           between them
//   idxtool check NAME.IDX  verifies the pair; exit 1 with the first fault
//   idxtool dump NAME.IDX   the header and every node, readably
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "data/index_check.h"
#include "data/index_kit.h"
#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "idxtool",
    .summary = "the index kit from the command line",
    .usage =
        "idxtool                  (kit commands from standard input)\n"
        "idxtool check NAME.IDX\n"
        "idxtool dump NAME.IDX",
    .description =
        "Runs in the current directory with the drive and name rules of the programs.\n"
        "Without arguments it reads kit commands from standard input, one a line, and\n"
        "prints status, record number and key text for each, separated by tabs.\n"
        "check verifies every rule of an index pair and exits 1 with the first fault;\n"
        "dump prints the header and every node readably.  NAME.IDX is a DOS name: an\n"
        "index on another drive is G:NAME.IDX with QZ_DRIVES set, never a path.",
    .environment =
        "QZ_DRIVES         drive letters to directories\n"
        "QZ_CURRENT_DRIVE  the current drive letter (default C)",
    .exit_statuses = qz::kToolExitStatuses,
};

int Usage() { return qz::UsageError(kInfo); }

int RunCommands() {
  qz::IndexKit kit;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int16_t status = 0, record = 0, offset = 0, segment = 0;
    kit.Command(line, status, record, offset);
    kit.Storage(segment);
    const uint8_t* work = kit.WorkingStorage(segment);
    std::string key;
    for (int i = static_cast<uint16_t>(offset); work && i < qz::kIdxWorkSize; ++i)
      if (work[i] != 0) key.push_back(static_cast<char>(work[i]));
    std::printf("%d\t%u\t%s\n", status, static_cast<unsigned>(static_cast<uint16_t>(record)),
                key.c_str());
  }
  std::fflush(stdout);
  return qz::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  std::string why;
  if (const char* drives = std::getenv("QZ_DRIVES");
      drives != nullptr && !qz::CheckDriveMap(drives, &why)) {
    std::fprintf(stderr, "idxtool: %s\n", why.c_str());
    return qz::kExitUsage;
  }
  if (argc == 1) return RunCommands();
  if (argc != 3) return Usage();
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
    bool readable = true;
    std::string text = qz::DumpIndex(argv[2], &readable);
    if (!readable) {
      std::fprintf(stderr, "%s: %s", argv[2], text.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return qz::kExitOk;
  }
  return Usage();
}
