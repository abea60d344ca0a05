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
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/index_check.h"
#include "data/index_kit.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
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

// Writes out the gathered answers; false (with the reason on standard
// error) when standard output can not take them.
bool Flush(std::string& out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t w = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      std::fprintf(stderr, "idxtool: standard output: %s\n",
                   w < 0 ? std::strerror(errno) : "short write");
      return false;
    }
    done += static_cast<size_t>(w);
  }
  out.clear();
  return true;
}

bool InputReady() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void Answer(qz::IndexKit& kit, std::string_view line, std::string& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  int16_t status = 0, record = 0, offset = 0, segment = 0;
  kit.Command(std::string(line), status, record, offset);
  kit.Storage(segment);
  const uint8_t* work = kit.WorkingStorage(segment);
  char head[32];
  int n = std::snprintf(head, sizeof head, "%d\t%u\t", status,
                        static_cast<unsigned>(static_cast<uint16_t>(record)));
  out.append(head, static_cast<size_t>(n));
  for (int i = static_cast<uint16_t>(offset); work && i < qz::kIdxWorkSize; ++i)
    if (work[i] != 0) out.push_back(static_cast<char>(work[i]));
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
  const bool terminal = isatty(STDIN_FILENO) || isatty(STDOUT_FILENO);
  std::string in, out;
  size_t start = 0;
  bool eof = false;
  for (;;) {
    size_t nl = in.find('\n', start);
    if (nl != std::string::npos) {
      Answer(kit, std::string_view(in).substr(start, nl - start), out);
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
    ssize_t r = read(STDIN_FILENO, in.data() + have, kChunk);
    in.resize(have + static_cast<size_t>(r > 0 ? r : 0));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::fprintf(stderr, "idxtool: standard input: %s\n", std::strerror(errno));
      Flush(out);
      return qz::kExitIoError;
    }
    if (r == 0) eof = true;
  }
  if (!in.empty()) Answer(kit, in, out);  // a last line without its line end
  return Flush(out) ? qz::kExitOk : qz::kExitIoError;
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
