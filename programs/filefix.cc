// FILEFIX, file recovery: start-up, then the recovery menu (recovery/
// filefix.h), which ends the program by handing over to the main menu.
#include "recovery/filefix.h"
#include "frame/startup.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::StartRunOrStop(p, qz::ProgramId::kFileFix);
  qz::RunFilefix(p);
}
