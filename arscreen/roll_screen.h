// The billing-cycle roll's screens, drawn over the roll engine (ar/roll.h):
// the roll menu with its warning box, the cycle box, the start prompt, the
// interrupted-roll box, the progress and the messages on the message bar
// and the prompt line, and the count at the end.  RollScreen is the
// engine's observer for an interactive (or key-script) run.
#ifndef QZ_ARSCREEN_ROLL_SCREEN_H_
#define QZ_ARSCREEN_ROLL_SCREEN_H_

#include "ar/roll.h"
#include "frame/program.h"

namespace qz {

class RollScreen : public RollObserver {
 public:
  explicit RollScreen(Program& p) : p_(p) {}
  void Progress(const RollProgress& progress) override;
  bool Notice(const RollNotice& notice) override;
  bool FinishNow(const InterruptedRoll& roll) override;
  bool RollAgain(int rolled_today, const std::string& question) override;

 private:
  Program& p_;
};

// The roll menu with its warning box.  False after Escape; otherwise
// *request holds the selection (everyone, or the cycle code as typed in the
// cycle box, upper-cased and right-justified in 2).
bool RollMenu(Program& p, RollRequest* request);

// The program after start-up: the interrupted roll (if any), then the menu
// loop; Escape hands over to ARMENU.
[[noreturn]] void RunRollProgram(BillingRoll& r);

}  // namespace qz

#endif  // QZ_ARSCREEN_ROLL_SCREEN_H_
