// Building the state objects of one program and wiring them together.
#include "frame/program.h"

#include <utility>

namespace qz {

Program::Program(const UiOptions& ui_options, NetState net_state)
    : ui(ui_options), net(std::move(net_state)), idx(reporter, files, net) {
  files.SetReporter(&reporter);
  net.UseFileLayer(files);
  net.SetReporter(&reporter);
}

}  // namespace qz
