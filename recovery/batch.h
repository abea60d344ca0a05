// The recovery program's batch command, for cron and scripts: the same
// engines, locks and keep-aside as the menu, with no terminal and no key
// script.
//
//   filefix --recover customers                 examine, rebuild, say the counts
//   filefix --recover 2 --no-examination --listing
//   filefix --recover daily --closed --json
//
// --recover FILE   FILE is one of customers tickets prices daily postings
//                  items summary, or its option number 1 to 7; may be given
//                  more than once (the files are recovered in that order)
// --no-examination the records are not examined for damaged bytes (the
//                  customers and tickets; the others always are)
// --listing        after the ticket recovery, the lost-ticket listing to
//                  the station's printer (QZ_PRINTER)
// --closed         the daily transactions: the closed ones
// --json           one JSON object a file instead of the line
//
// Standard output, one line a file:
//   filefix: customers: 7 kept, 3 dropped (kept in F:QzC1.REJ)
//   filefix: tickets: listing: 3 lost, 12 good (printed to Station1.prn)
// The messages the screen would show (an index layer's refusal, a fault)
// go to standard error as "filefix: customers: TEXT".
//
// Exit status: 0 every file recovered (or had nothing to recover: no
// postings, no summary transactions); 4 another station is using a file
// (its message on standard error; that file is unchanged, and no
// later file is tried); 3 an input/output error (disk full, ...), with
// "Input/output error on FILE: REASON" (the files as they were); 2 any
// other refusal or failure, with its message (the files as they were).
#ifndef QZ_RECOVERY_BATCH_H_
#define QZ_RECOVERY_BATCH_H_

#include <string>
#include <vector>

#include "platform/status.h"
#include "recovery/recovery.h"

namespace qz {

struct BatchRequest {
  std::vector<RecoveryFile> files;
  bool examine = true;
  bool listing = false;
  bool closed = false;
  bool json = false;
};

// The command line read as a batch request.
struct BatchArguments {
  Status status;          // not OK: the argument refused, in words (a usage error)
  bool is_batch = false;  // argv holds a batch request (any of its options)
  BatchRequest request;
};
BatchArguments ParseBatchRequest(int argc, char** argv);

// Runs the recoveries after start-up; the exit status.
int RunBatch(Program& p, const BatchRequest& request);

// The outcome as the batch prints it.
std::string BatchLine(RecoveryFile file, const RecoveryOutcome& outcome);
std::string BatchJson(RecoveryFile file, const RecoveryOutcome& outcome);

}  // namespace qz

#endif  // QZ_RECOVERY_BATCH_H_
