// The station's printer, as the recovery program's listing reaches it: a
// line printer taking plain text lines and form feeds, no control codes.
//
// Where the output goes is QZ_PRINTER:
//   a path            the listing is appended to that file (created when
//                     absent), e.g. QZ_PRINTER=/var/spool/store/counter.txt
//   "|" command       the listing is piped to the command, run by /bin/sh
//                     (its own output is discarded), e.g. "|lp -d counter"
//   unset or empty    appended to "Station<n>.prn" in the current directory,
//                     n the station number without blanks ("Station1.prn")
// Lines end with LF; a form feed is the character 12 on its own, at the
// start of the line that follows it.
//
// A path the station set in QZ_PRINTER may be a symbolic link (printers are
// often links to their devices): it is followed.  The default file is the
// suite's own name and is never opened through a link.
//
// The listing is gathered in memory and sent at Close, all of it or, for a
// file, nothing: a failed append is taken back.  A printer that can not be
// opened or written makes Close answer false with the reason; nothing else
// about the caller's work changes.  Nothing waits for ever on a printer: a
// FIFO without a reader, a device that takes nothing, or a command that
// never reads or never ends are given up after the device wait limit (5 s,
// platform/device_output.h), and a path whose directory is missing says so.
#ifndef QZ_RECOVERY_PRINTER_H_
#define QZ_RECOVERY_PRINTER_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

class StationPrinter {
 public:
  // The printer of `station` as QZ_PRINTER names it.
  explicit StationPrinter(int station);
  // A printer with the given QZ_PRINTER value (tests).
  StationPrinter(int station, std::string setting);

  // Text without ending the line.
  void Print(std::string_view text);
  // Ends the line.
  void EndLine();
  void FormFeed();
  // The column the next character goes to (1 = start of a line).
  int Column() const { return column_; }

  // Sends the listing.  OK when it all went out; otherwise the failure
  // (the file's open or write, or the command's, in words).
  Status Close();

  // What the listing goes to, for messages: the file name or the command.
  std::string Target() const;
  // The file the listing goes to when it is not piped ("" for a command).
  std::string FilePath() const;

 private:
  int station_;
  std::string setting_;
  std::string text_;
  int column_ = 1;
};

// The default printer file of a station: "Station<n>.prn".
std::string DefaultPrinterFile(int station);

}  // namespace qz

#endif  // QZ_RECOVERY_PRINTER_H_
