// The station register: which station numbers the running programs of a
// store hold, so that logins started with QZ_STATION=auto are handed the
// lowest number nobody uses.
//
// The register is the file "QzStn.Reg" in the store directory.  It holds no
// data -- it stays 0 bytes long -- and only its byte locks mean anything
// (open-file-description locks, as the store's other locks):
//
//   byte n (1..99)   station n.  A station handed out by the register holds
//                    it exclusively; a station named by hand (QZ_STATION=N)
//                    holds it shared, so two hand-numbered programs of one
//                    number still run together, as they always did, while
//                    the register never hands that number out.
//
// A lock lives as long as its descriptor: a program that ends, crashes or
// is killed (a dropped connection's hang-up) gives its number back at once.
// The hand-over to the next program keeps the descriptor open across the
// exec and names it in QZ_STATION_HELD ("n,fd"); the next program adopts it,
// after checking that the descriptor is this very register and the lock is
// still its own, so the number is never free between two programs of a
// station.  Outside a hand-over the descriptor is closed on exec, so no
// child process (a printer command) keeps a number alive.
//
//   StationHold hold;
//   Status s = TakeFreeStation(20, &hold);      // Busy: every number taken
//   ...
//   PassStationAcrossExec();                    // just before the exec
#ifndef QZ_DATA_STATION_REGISTER_H_
#define QZ_DATA_STATION_REGISTER_H_

#include <string>

#include "platform/status.h"

namespace qz {

// The register's DOS name, found in the current directory.
inline constexpr const char* kStationRegisterName = "QzStn.Reg";
// The environment variable that carries a hold across the hand-over.
inline constexpr const char* kStationHeldVariable = "QZ_STATION_HELD";
// Station numbers the register knows.
inline constexpr int kHighestRegisteredStation = 99;

struct StationHold {
  int station = 0;  // 0: none
  bool handed_out = false;
};

// QZ_STATION=auto: the station held across the hand-over when there is one,
// else the lowest number from 1 to highest that no running program of the
// store holds.  Busy (naming the workstation total, `highest` when total is
// not given) when all are taken; any other failure names the register file
// and the reason.
Status TakeFreeStation(int highest, StationHold* hold, int total = -1);

// QZ_STATION=N: holds number n shared.  Busy when a station handed out by
// the register runs under that number.  A store without a register (no
// number was ever handed out there) is left without one: nothing to keep
// out, and *hold says no station.
Status TakeNamedStation(int n, StationHold* hold);

// The number this process holds (0: none).
int HeldStation();

// Just before the process is replaced by the next program of the station:
// the register's descriptor stays open across the exec and the environment
// names it.  Harmless when nothing is held.
void PassStationAcrossExec();

// Gives the number back (tests; a program's number ends with the process).
void ReleaseStation();

}  // namespace qz

#endif  // QZ_DATA_STATION_REGISTER_H_
