// The sorted customer extract: parameter text, the sort run and its
// messages, and the opening of the work file.
#include "print/sorted_extract.h"

#include "data/file_names.h"
#include "data/records/customer.h"
#include "data/sort_kit.h"
#include "platform/fatal.h"
#include "platform/text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {

std::string ExtractFileName(const std::string& data_file_name, const std::string& tag) {
  return data_file_name.substr(0, 2) + "TSAC1." + tag;
}

std::string SortParameterText(const std::string& input_file, int record_length,
                              const std::string& tag, const std::string& work_file,
                              int16_t selection, const std::string& cycle_code) {
  std::string text = "7\\" + tag + "\\0\\0\\" + input_file + "\\" + work_file + "\\0\\" +
                     std::to_string(record_length) + "\\N\\N\\0\\";
  text += "2\\10\\A\\A\\0\\";       // the key: the code, ascending
  text += "N\\R\\1\\1\\A\\E\\O\\";  // live customers
  text += "R\\134\\2\\A\\E\\A \\";  // account customers
  if (selection == kExtractOneCycle) {
    std::string cycle = cycle_code;
    JustifyRight(1, 2, 0, cycle);
    text += "R\\138\\2\\A\\E\\" + cycle + "\\";
  }
  return text + "0";
}

void SortCustomers(Program& p, int16_t selection, const std::string& cycle_code, int channel,
                   std::string& work_file, Field& buffer, uint16_t& count, int16_t& failure) {
  (void)channel;
  (void)buffer;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  const std::string tag = TrimmedText(p.run.stationNumber());
  work_file = ExtractFileName(names.dataFileName, tag);
  std::string text = SortParameterText(names.dataFileName, names.recordLength, tag, work_file,
                                       selection, cycle_code);
  int16_t status = 0, kit_count = 0;
  int io_error = 0;
  if (cycle_code.find('\\') == std::string::npos) {
    SortKit(text, status, kit_count);
    io_error = status == kSortInputError || status == kSortOutputError ? errno : 0;
  } else {
    status = kSortBadParameters;  // a '\' would end the condition's value early
  }
  failure = 0;
  count = 0;
  const uint16_t n = static_cast<uint16_t>(kit_count);
  if (status != 0 || n == 0) {
    SoundBell(p.ui);
    ShowMessage(p.ui, status != 0 ? kSortErrorMessage : kNoAccountsMessage);
    failure = -1;
    WaitForEsc(p.ui);
    // A read or write that failed (the disk full, a size limit) stops the
    // program with the file and the reason, so that a job running the roll
    // unattended does not end as if it had gone through.
    if (io_error != 0) {
      FatalIoErrno(status == kSortInputError ? names.dataFileName : work_file, io_error);
    }
    return;
  }
  count = n;
}

Status OpenExtract(FileLayer& files, int channel, const std::string& work_file, Field& buffer) {
  Status s = files.OpenRecordFile(channel, work_file, 2);
  if (!s.ok()) return s;
  return files.DefineFields(channel, {{&buffer, 2}});
}

}  // namespace qz
