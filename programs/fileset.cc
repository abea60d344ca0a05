// FILESET: file initialization.  Start-up, then the warning, the menu of
// files and the selection loop (setup/fileset.h); ends by handing over to
// the main menu.
#include "setup/fileset.h"
#include "frame/program.h"
#include "frame/startup.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "fileset",
    .summary = "file initialization",
    .description =
        "Started in the store directory (or from the main menu) while no other\n"
        "station runs programs on the store: after a warning it erases and\n"
        "re-creates the files chosen from its menu as empty files, and sets the\n"
        "number of workstations.  Escape at its menu returns to the main menu.",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
  qz::StartRunOrStop(p, qz::ProgramId::kFileSet);
  qz::RunFileset(p);
}
