// NetState's complaints on a program's screen: blanked from row 1, column 1,
// then the text on the console.
#include "data/locking.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace qz {

namespace {

void Complain(Ui& ui, const std::string& text) {
  ClearToBottom(ui, 1, 1);
  WriteConsole(ui, text);
}

}  // namespace

void NormalizeFileName(Ui& ui, std::string& name) {
  NormalizeFileName(name, [&ui](const std::string& text) { Complain(ui, text); });
}

void NetState::AttachUi(Ui& ui) {
  complain_ = [&ui](const std::string& text) { Complain(ui, text); };
}

}  // namespace qz
