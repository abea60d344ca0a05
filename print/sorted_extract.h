// Q$SA, the sorted customer extract: a per-station work file listing, in
// phone-code order, the record numbers of the live account customers,
// optionally only those of one billing cycle.  SortCustomers builds the sort
// kit's parameter text (data/sort_kit.h), runs the sort over the customer
// master and hands back the work file, the count, and the message its caller
// shows when the sort failed or found no one; OpenExtract opens the work file
// for reading.  Nothing here draws or stops the program.
//
// Work file: the customer data file's drive and colon + "TSAC1." + the
// station number (trimmed): F:TSAC1.3 for station 3 on drive F.  Records of
// 2 bytes; record i holds the customer record number of the i-th customer in
// sort order, a 16-bit integer low byte first.
//
// Selection (conditions on the customer record's bytes, counted from 1):
// byte 1 "O" (live) and bytes 134-135 "A " (account) always; with selection
// code -1 also bytes 138-139 equal to the cycle code right-justified in 2.
// Sort key: bytes 2-11 (the code), ascending.
#ifndef QZ_PRINT_SORTED_EXTRACT_H_
#define QZ_PRINT_SORTED_EXTRACT_H_

#include <cstdint>
#include <string>

#include "data/record_file.h"
#include "frame/run_context.h"
#include "platform/status.h"

namespace qz {

constexpr int16_t kExtractAllAccounts = -2;
constexpr int16_t kExtractOneCycle = -1;

inline constexpr const char* kSortErrorMessage = "Error Sorting Customers";
inline constexpr const char* kNoAccountsMessage = "No such Account Customers can be located";

// The work file of a station: drive of data_file_name + "TSAC1." + tag.
std::string ExtractFileName(const std::string& data_file_name, const std::string& tag);

// The sort kit's parameter text for the customer master (input name and
// record length), the tag, the work file, the selection code and the cycle
// code (used with -1 only, right-justified in 2).
std::string SortParameterText(const std::string& input_file, int record_length,
                              const std::string& tag, const std::string& work_file,
                              int16_t selection, const std::string& cycle_code);

// What a sort for the extract gave.
struct ExtractResult {
  std::string work_file;  // the station's work file
  uint16_t count = 0;     // customers in it (unsigned)
  // Empty when the extract was made and holds customers; otherwise
  // kSortErrorMessage (the sort failed) or kNoAccountsMessage (it found no
  // one), which the caller shows after the bell.
  std::string message;
  // A sort that failed because a read or a write failed (the disk full, a
  // size limit): the file and the errno value, so that a roll running
  // unattended does not end as if it had gone through.
  std::string io_file;
  int io_error = 0;
  bool ok() const { return message.empty(); }
};

// Builds and runs the sort for this station over the customer master:
// selection kExtractAllAccounts or kExtractOneCycle with cycle_code.
ExtractResult SortCustomers(const RunContext& run, int16_t selection,
                            const std::string& cycle_code);

// Opens the work file on channel with record length 2 and lays its one
// 2-byte field over the record buffer; record i is then GetRecord(channel,
// i) and DecodeInt16(buffer.Get()).
Status OpenExtract(FileLayer& files, int channel, const std::string& work_file, Field& buffer);

}  // namespace qz

#endif  // QZ_PRINT_SORTED_EXTRACT_H_
