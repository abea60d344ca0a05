// FILEFIX, file recovery: start-up, then the recovery menu (recovery/
// filefix.h), which ends the program by handing over to the main menu.
#include "recovery/filefix.h"
#include "frame/startup.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "filefix",
    .summary = "file recovery",
    .description =
        "Started in the store directory (or from the main menu) while no other\n"
        "station uses the file to recover: examines a file for damaged records,\n"
        "rebuilds its index from the good records, repairs the files without an\n"
        "index, and prints the lost-ticket listing to the station's printer\n"
        "(QZ_PRINTER).  A recovery that was cut off is undone at the next start.\n"
        "Escape at its menu returns to the main menu.",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::StartRunOrStop(p, qz::ProgramId::kFileFix);
  qz::RunFilefix(p);
}
