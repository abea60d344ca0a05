// The keyed data files of a store and how their indexes are made: for each
// file its file-table row, the number and length of its keys, the key type,
// and the function that forms a record's keys from its working values.
// File initialization, file recovery and customer maintenance take these
// facts from here; the create command of an index is formed here alone.
//
//   file               row  keys  length  type  keys in key-number order
//   customers            1     2      10   A    code as held, name key
//   tickets              2     3      17   A    the three TicketKeys forms
//   daily transactions   4     1       8   A    dailyKey
//   A/R current items    8     1      20   A    ItemKeyOf
//   A/R postings         9     1      20   A    ItemKeyOf
//
// The customer's index key length is the length its keys are formed to;
// file initialization creates the customer, daily and A/R indexes with the
// key length written in the file table instead (the tickets always with 17).
#ifndef QZ_DATA_KEYED_FILES_H_
#define QZ_DATA_KEYED_FILES_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_names.h"

namespace qz {

class CustomerRecord;
class TicketRecord;
class DailyRecord;
class ArItemRecord;

// No keyed file holds more than 32766 records: the index hands out record
// numbers 1 to 32766, and the data layer stops a program before a higher one.
constexpr int kKeyedFileRecordLimit = 32766;

// What is known of every keyed file, whatever its record.
struct KeyedFileInfo {
  const char* name;  // for messages and listings: "customers", "tickets", ...
  int row;           // file-table row
  int key_count;     // keys per record, numbered 1..key_count
  int key_length;    // bytes per key
  char key_type;     // 'A' alphanumeric
};

// A keyed file with the key function of its record module.
template <class Record>
struct KeyedFile : KeyedFileInfo {
  // The record's keys in key-number order (key_count texts), from the
  // working values as they are; the record is not changed.
  std::vector<std::string> (*keys)(const Record&);
};

std::vector<std::string> CustomerKeys(const CustomerRecord& customer);
std::vector<std::string> TicketKeyList(const TicketRecord& ticket);
std::vector<std::string> DailyKeys(const DailyRecord& daily);
std::vector<std::string> ArItemKeys(const ArItemRecord& item);

inline constexpr KeyedFile<CustomerRecord> kCustomerFile{{"customers", kRowCustomer, 2, 10, 'A'},
                                                         &CustomerKeys};
inline constexpr KeyedFile<TicketRecord> kTicketFile{{"tickets", kRowTicket, 3, 17, 'A'},
                                                     &TicketKeyList};
inline constexpr KeyedFile<DailyRecord> kDailyFile{{"daily transactions", kRowDaily, 1, 8, 'A'},
                                                   &DailyKeys};
inline constexpr KeyedFile<ArItemRecord> kCurrentItemFile{
    {"A/R current items", kRowArCurrentItems, 1, 20, 'A'}, &ArItemKeys};
inline constexpr KeyedFile<ArItemRecord> kPostingFile{{"A/R postings", kRowArPostings, 1, 20, 'A'},
                                                      &ArItemKeys};

// The five keyed files in file-table row order.
inline constexpr std::array<const KeyedFileInfo*, 5> kKeyedFiles{
    &kCustomerFile, &kTicketFile, &kDailyFile, &kCurrentItemFile, &kPostingFile};

// The keyed file of a file-table row; nullptr for a row without index.
const KeyedFileInfo* KeyedFileOfRow(int row);

// The index command that creates the file's index empty and leaves it open
// in `slot`: "C\" + index_file_name + "\" + key length + "\" + key count +
// "\" + key type + "\" + slot.  The key length is key_length_text when
// given (the file table's column as written), else the file's own.
std::string IndexCreateCommand(const KeyedFileInfo& file, std::string_view index_file_name,
                               int slot, std::string_view key_length_text = {});

// Keys joined with "\" in key-number order, as insert and delete send them.
std::string JoinedKeys(const std::vector<std::string>& keys);

}  // namespace qz

#endif  // QZ_DATA_KEYED_FILES_H_
