// The keyed files: their key functions over the record modules' key forms,
// and the index create command.
#include "data/keyed_files.h"

#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/keys.h"
#include "data/records/ticket.h"

namespace qz {

std::vector<std::string> CustomerKeys(const CustomerRecord& customer) {
  // NameKeyOf works on these copies, so the record keeps its names as they were.
  std::string last = customer.lastName, first = customer.firstName, name_key;
  NameKeyOf(last, first, name_key);
  return {customer.code, name_key};
}

std::vector<std::string> TicketKeyList(const TicketRecord& ticket) {
  std::vector<std::string> keys;
  // The mode is the key number, so the list comes out in key order, 1 to 3. The code texts are
  // copied afresh each round, so nothing one call does to them reaches the next.
  for (int mode = 1; mode <= kTicketFile.key_count; ++mode) {
    std::string code1 = ticket.ticketCode1, number = ticket.ticketNumber,
                code2 = ticket.ticketCode2;
    keys.push_back(
        TicketKeyText(mode, ticket.ticketStatus, code1, number, code2, ticket.ticketKeySuffix));
  }
  return keys;
}

std::vector<std::string> DailyKeys(const DailyRecord& daily) { return {daily.dailyKey}; }

// Current items and postings share this function; each record gives exactly one key.
std::vector<std::string> ArItemKeys(const ArItemRecord& item) {
  std::string code = item.arCustomerCode, type = item.arItemType, document = item.arDocument, key;
  ItemKeyOf(code, type, document, key);
  return {key};
}

// Callers must allow for nullptr, the answer for a row that no entry of kKeyedFiles has.
const KeyedFileInfo* KeyedFileOfRow(int row) {
  for (const KeyedFileInfo* file : kKeyedFiles) {
    if (file->row == row) return file;
  }
  return nullptr;
}

std::string IndexCreateCommand(const KeyedFileInfo& file, std::string_view index_file_name,
                               int slot, std::string_view key_length_text) {
  // A given text is used exactly as written, with no check or trimming; only an empty one falls
  // back to the file's own length. For kTicketFile, name T.IDX and slot 5 the command is
  // C\T.IDX\17\3\A\5.
  const std::string length =
      key_length_text.empty() ? std::to_string(file.key_length) : std::string(key_length_text);
  return "C\\" + std::string(index_file_name) + "\\" + length + "\\" +
         std::to_string(file.key_count) + "\\" + std::string(1, file.key_type) + "\\" +
         std::to_string(slot);
}

std::string JoinedKeys(const std::vector<std::string>& keys) {
  std::string joined;
  for (size_t k = 0; k < keys.size(); ++k) {
    // The separator goes only between keys: A and B give A\B, a single key stands alone, and no
    // keys give an empty text.
    if (k > 0) joined += '\\';
    joined += keys[k];
  }
  return joined;
}

}  // namespace qz
