// Building the state objects of one program and wiring them together.
#include "frame/program.h"

#include <utility>

#include "frame/startup.h"
#include "platform/exit_codes.h"

namespace qz {

Program::Program(const UiOptions& ui_options, NetState net_state)
    : ui(ui_options), net(std::move(net_state)), idx(reporter, files, net) {
  // Options the program cannot run on (QZ_TIME, the key script): nothing
  // was drawn; the reason goes to standard error as a usage error.
  if (!ui.start_status.ok()) FatalStop(ui.start_status.message(), kExitUsage);
  // A failure the screen library cannot go on from ends the program.
  ui.on_fault = [this](const Status& failure) { StopProgram(*this, failure.message()); };
  files.SetReporter(&reporter);
  net.UseFileLayer(files);
  net.SetReporter(&reporter);
}

}  // namespace qz
