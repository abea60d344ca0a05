// FILESET: file initialization.  Start-up, then the warning, the menu of
// files and the selection loop (setup/fileset.h); ends by handing over to
// the main menu.
#include "setup/fileset.h"
#include "frame/program.h"
#include "frame/startup.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::StartRunOrStop(p, qz::ProgramId::kFileSet);
  qz::RunFileset(p);
}
