// The sorted customer extract: parameter text, the sort run and its
// result, and the opening of the work file.
#include "print/sorted_extract.h"

#include <cerrno>

#include "data/file_names.h"
#include "data/records/customer.h"
#include "data/sort_kit.h"
#include "platform/text.h"

namespace qz {

// The first two characters are taken unchecked as drive and colon, so the data file name must
// begin with them. With F: and tag 3 the result is F:TSAC1.3; the tag is what keeps the work files
// of two stations apart.
std::string ExtractFileName(const std::string& data_file_name, const std::string& tag) {
  return data_file_name.substr(0, 2) + "TSAC1." + tag;
}

std::string SortParameterText(const std::string& input_file, int record_length,
                              const std::string& tag, const std::string& work_file,
                              int16_t selection, const std::string& cycle_code) {
  // Fields are told apart by position alone, each ended by a backslash, so none may be dropped or
  // reordered and no value may contain a backslash.
  std::string text = "7\\" + tag + "\\0\\0\\" + input_file + "\\" + work_file + "\\0\\" +
                     std::to_string(record_length) + "\\N\\N\\0\\";
  text += "2\\10\\A\\A\\0\\";       // the key: the code, ascending
  text += "N\\R\\1\\1\\A\\E\\O\\";  // live customers
  // The blank after the last A belongs to the value, which fills both bytes 134 and 135.
  text += "R\\134\\2\\A\\E\\A \\";  // account customers
  // Any other selection code leaves this condition out and so takes every account customer. Code 5
  // is compared as a blank and 5.
  if (selection == kExtractOneCycle) {
    text += "R\\138\\2\\A\\E\\" + RightJustified(cycle_code, 2) + "\\";
  }
  return text + "0";
}

ExtractResult SortCustomers(const RunContext& run, int16_t selection,
                            const std::string& cycle_code) {
  ExtractResult result;
  FileNames names;
  BuildFileNames(run.FileTable, kRowCustomer, &names);
  const std::string tag = TrimmedText(run.stationNumber());
  result.work_file = ExtractFileName(names.dataFileName, tag);
  std::string text = SortParameterText(names.dataFileName, names.recordLength, tag,
                                       result.work_file, selection, cycle_code);
  int16_t status = 0, kit_count = 0;
  if (cycle_code.find('\\') == std::string::npos) {
    SortKit(text, status, kit_count);
    if (status == kSortInputError || status == kSortOutputError) {
      // errno is saved straight after SortKit, before the string assignments below can change it.
      result.io_error = errno;
      result.io_file = status == kSortInputError ? names.dataFileName : result.work_file;
    }
  } else {
    status = kSortBadParameters;  // a '\' would end the condition's value early
  }
  // The kit's count is a signed 16-bit number: 40000 customers arrive as -25536 and this cast
  // gives 40000 back.
  const uint16_t n = static_cast<uint16_t>(kit_count);
  if (status != 0) {
    result.message = kSortErrorMessage;
  } else if (n == 0) {
    result.message = kNoAccountsMessage;
  } else {
    result.count = n;
  }
  return result;
}

Status OpenExtract(FileLayer& files, int channel, const std::string& work_file, Field& buffer) {
  Status s = files.OpenRecordFile(channel, work_file, 2);
  if (!s.ok()) return s;
  return files.DefineFields(channel, {{&buffer, 2}});
}

}  // namespace qz
