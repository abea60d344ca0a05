// The ticket master's keyed rebuild over the raw ticket bytes (the parts of
// a ticket the rebuild does not touch are copied byte for byte), plugged
// into the recovery skeleton, and the lost-ticket listing: the drop-in
// tickets whose customer the customer index finds by neither of the
// ticket's two search codes, to the observer's screen lines and the
// station's printer (recovery/printer.h).
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/index.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/customer.h"
#include "data/records/record_text.h"
#include "data/records/ticket.h"
#include "recovery/printer.h"
#include "recovery/skeleton.h"

namespace qz {
namespace {

constexpr int kTicketChannel = 2;
constexpr int kCustomerChannel = 1;

// The rebuild's fields over the ticket record (offsets from 0).
constexpr size_t kStatusAt = 0;    // 2 bytes, integer
constexpr size_t kCode1At = 2;     // 10
constexpr size_t kNumberAt = 12;   // 6
constexpr size_t kCode2At = 18;    // 10
constexpr size_t kSuffixAt = 28;   // 2 bytes, integer
constexpr int kLinesPerPage = 50;  // a page break when the printed lines reach a multiple
constexpr int kScreenLines = 21;   // lines shown before the screen header again

// The examination of a ticket: bytes 3 to 80 but the integer fields.
bool TicketDamaged(std::string_view record) {
  for (int i = 3; i <= 80 && i <= static_cast<int>(record.size()); ++i) {
    if (i == 29 || i == 30 || i == 41 || i == 42 || i == 53 || i == 54 || i == 65 || i == 66)
      continue;
    const unsigned char c = static_cast<unsigned char>(record[static_cast<size_t>(i - 1)]);
    if (c < 32 || c > 126) return true;
  }
  return false;
}

// What the ticket rule makes of a record.
struct TicketVerdict {
  RecordVerdict verdict = RecordVerdict::kInvalid;
  std::string keys;                  // the three keys, joined
  std::string number, code1, code2;  // the fields as the rebuild stores them
};

// The rule: a filler of an earlier recovery is dropped; a status outside 1
// to 3 or a ticket number that is not positive is invalid; code 1 that
// holds no phone number is keyed as code 2.
TicketVerdict JudgeTicket(std::string_view b) {
  TicketVerdict v;
  if (b.size() < kSuffixAt + 2) return v;
  const int16_t s = DecodeInt16(b.substr(kStatusAt, 2));
  // A filler of an earlier recovery: "9" and a blank in the status bytes.
  if (b[kStatusAt] == '9' && b[kStatusAt + 1] == ' ') {
    v.verdict = RecordVerdict::kDeleted;
    return v;
  }
  std::string c1(b.substr(kCode1At, 10));
  std::string t = RightJustified(b.substr(kNumberAt, 6), 6);
  std::string c2(b.substr(kCode2At, 10));
  const int16_t x = DecodeInt16(b.substr(kSuffixAt, 2));
  if (s < 1 || s > 3 || TextValue(t) <= 0) return v;
  if (LeadValue(c1, 7) == 0) c1 = c2;  // code 1 holds no phone number
  v.keys = TicketKeyText(0, s, c1, t, c2, x);
  v.number = RightJustified(t, 6);
  v.code1 = LeftJustified(c1, 10);
  v.code2 = LeftJustified(c2, 10);
  v.verdict = RecordVerdict::kKeep;
  return v;
}

// Formatted-output fields: a text padded on the right or cut, a number
// right-justified.
std::string Column(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}
std::string NumberColumn(long n, size_t width) {
  std::string s = std::to_string(n);
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
// A count printed in decimal with one leading blank.
std::string Count(long n) { return " " + std::to_string(n); }

// A name-key code shown as its first 7 characters, a comma and the rest.
std::string WithComma(const std::string& code) {
  return code.substr(0, 7) + "," + (code.size() > 7 ? code.substr(7) : "");
}

void PrinterHeader(StationPrinter& printer) {
  for (const char* line : {"Could Not Find Ticket's Customer (*1 Using Code), (*2 Using Name Code)",
                           "                    LOST TICKET LISTING",
                           "    TICKET#   SEARCH CODE       TICKET#   SEARCH CODE",
                           "    --------  -----------       -------   -----------"}) {
    printer.Print(line);
    printer.EndLine();
  }
}

}  // namespace

void RecoverTickets(RecoveryRun& run, const RecoveryRequest& request) {
  bool examine = true;
  if (!ExaminationWanted(run, request, &examine)) return;
  FileLayer& files = run.store.files;
  KeyedRules f;
  BuildFileNames(run.store.table, kRowTicket, &f.names);
  f.channel = kTicketChannel;
  f.keyed = &kTicketFile;
  f.open = [&]() {
    return files.OpenRecordFile(kTicketChannel, f.names.dataFileName, f.names.recordLength);
  };
  f.whole_file = true;
  // Each record's verdict, keys and fields, worked out from its bytes ahead
  // of the rebuild.
  std::vector<TicketVerdict> verdicts;
  f.prepare = [&](const FileImage& image) {
    verdicts.assign(static_cast<size_t>(image.n) + 1, TicketVerdict());
    JudgeRecords(image,
                 [&](int r) { verdicts[static_cast<size_t>(r)] = JudgeTicket(image.Record(r)); });
  };
  f.kept_hint = [&](int r) {
    return verdicts[static_cast<size_t>(r)].verdict == RecordVerdict::kKeep;
  };
  f.read = [&](int r, std::string* keys) {
    const TicketVerdict& v = verdicts[static_cast<size_t>(r)];
    if (v.verdict != RecordVerdict::kKeep) return v.verdict;
    std::string& b = files.RecordBuffer(kTicketChannel);
    *keys = v.keys;
    b.replace(kNumberAt, 6, v.number);
    b.replace(kCode1At, 10, v.code1);
    b.replace(kCode2At, 10, v.code2);
    return RecordVerdict::kKeep;
  };
  f.write = [&](int) { return Status::OK(); };  // the buffer as the read left it
  f.filler = [&](int) {
    std::string& b = files.RecordBuffer(kTicketChannel);
    b.replace(kNumberAt, 6, "999999");
    b.replace(kStatusAt, 2, "9 ");
    return Status::OK();
  };
  FilePlan plan = KeyedPlan(f, examine, TicketDamaged, false);
  RunSkeleton(run, plan);
}

RecoveryOutcome ListLostTickets(RecoveryStore& store, RecoveryObserver& observer) {
  RecoveryRun run(store, observer);
  RecoveryOutcome& out = run.outcome;
  TicketRecord ticket(store.files, store.net);
  ticket.ticketChannel = kTicketChannel;
  CustomerRecord customer(store.files, store.net);
  customer.customerChannel = kCustomerChannel;
  FileNames names;
  BuildFileNames(store.table, kRowTicket, &names);
  if (!run.FileThere(names.dataFileName)) return out;
  // The tickets are looked up in the customer index: without it the listing
  // would call every drop-in ticket lost, and opening would make an empty
  // customer file.
  FileNames customer_names;
  BuildFileNames(store.table, kRowCustomer, &customer_names);
  if (!run.FileThere(customer_names.dataFileName) || !run.FileThere(customer_names.indexFileName))
    return out;
  IdxState& idx = store.idx;
  ticket.TicketOpen(idx, store.table);
  const int length = names.recordLength > 0 ? names.recordLength : kTicketRecordLength;
  const int64_t m = (FileSize(names.dataFileName) + length / 2) / length;
  customer.CustomerOpen(idx, store.table);
  if (!idx.kit.IsOpen(kCustomerChannel)) {
    for (int channel : {kTicketChannel, kCustomerChannel}) {
      store.files.CloseFile(channel);
      if (idx.kit.IsOpen(channel)) idx.IdxFileOp("K", channel);
    }
    run.Say(RecoveryMessage::kFault,
            " * Customer Index " + customer_names.indexFileName + " Not Open - Nothing Printed * ");
    return out;
  }

  observer.ListingHeader();
  StationPrinter printer(store.station);
  observer.ListingPrinting();
  PrinterHeader(printer);
  observer.ListingHeader();

  int shown = 0, printed = 1, lost_count = 0, good_count = 0;
  for (int t = 1; t <= m; ++t) {
    ticket.TicketRead(t);
    const std::string number = ticket.ticketNumber;
    const std::string c1 = ticket.ticketCode1;
    const std::string c2 = ticket.ticketCode2;
    const std::string d1 = TextValue(c1) == 0 ? WithComma(c1) : c1;
    const std::string d2 = WithComma(c2);
    std::string status_text;
    if (ticket.ticketStatus > 1) {
      status_text = "PICK UP IGNORED";
    } else {
      bool lost = false;
      idx.IdxKeyNo = "1";
      idx.IdxKeyOp("S", kCustomerChannel, c1);
      if (idx.IdxStatus != 0) {
        lost = true;
        printer.Print("*1  " + Column(number, 6) + "    " + Column(d1, 12));
      }
      idx.IdxKeyNo = "2";
      idx.IdxKeyOp("S", kCustomerChannel, c2);
      if (idx.IdxStatus == 0 && lost) printer.EndLine();
      if (idx.IdxStatus != 0) {
        lost = true;
        if (printer.Column() < 27) printer.Print(std::string(27 - printer.Column(), ' '));
        printer.Print("  *2  " + Column(number, 6) + "    " + Column(d2, 12));
        printer.EndLine();
      }
      if (lost) {
        ++printed;
        ++lost_count;
        status_text = "CUSTOMER NOT FOUND";
        if (printed % kLinesPerPage == 0) {
          printer.FormFeed();
          PrinterHeader(printer);
        }
      } else {
        ++good_count;
        status_text = "GOOD DROP IN";
      }
    }
    ++shown;
    const std::string line = NumberColumn(shown, 5) + std::string(8, ' ') + Column(number, 6) +
                             std::string(5, ' ') + Column(status_text, 22);
    out.listing_lines.push_back(line);
    observer.ListingLine(line);
    if (shown % kScreenLines == 0) observer.ListingHeader();
  }
  for (const std::string& line :
       {std::string(), "TOTAL DROP-IN TICKETS LOST =" + Count(lost_count),
        "TOTAL DROP-IN TICKETS GOOD =" + Count(good_count),
        std::string("----------------------------------"),
        "TOTAL DROP-IN TICKETS      =" + Count(lost_count + good_count), std::string(),
        std::string("ALL LOST TICKETS CAN BE RECAPTURED BY ADDING OR"),
        std::string("MODIFYING A CUSTOMER TO CONTAIN THE SAME SEARCH CODES")}) {
    printer.Print(line);
    printer.EndLine();
  }
  printer.FormFeed();

  store.files.CloseFile(kTicketChannel);
  if (idx.kit.IsOpen(kTicketChannel)) idx.IdxFileOp("K", kTicketChannel);
  store.net.ClearFile(names.dataFileName);
  store.files.CloseFile(kCustomerChannel);
  if (idx.kit.IsOpen(kCustomerChannel)) idx.IdxFileOp("K", kCustomerChannel);
  store.net.ClearFile(customer_names.dataFileName);

  out.lost = lost_count;
  out.good = good_count;
  const Status sent = printer.Close();
  if (!sent.ok()) {
    // A long reason is shortened between words by the message bar.
    run.Say(RecoveryMessage::kFault, " * Printer Not Ready: " + sent.message() + " * ");
    return out;
  }
  out.listed = true;
  out.printed_to = printer.Target();
  run.Say(RecoveryMessage::kEnd, " * Listing Printed To " + out.printed_to + " * ");
  return out;
}

}  // namespace qz
