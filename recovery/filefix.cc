// The recovery program's menu loop and the steps every recovery shares:
// the notices and progress line, the exclusive-use check, the record
// examination, keeping the old state aside, the reject file, and the keyed
// rebuild itself (see filefix.h).
#include "recovery/filefix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ar/roll_journal.h"
#include "data/index.h"
#include "data/index_journal.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "frame/startup.h"
#include "platform/decimal.h"
#include "recovery/bulk_index.h"
#include "recovery/keep_aside.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// The most records a keyed file can hold (record numbers 1 to 32766).

const std::vector<std::string> kMenuCells = {
    "File Recovery        Module Name", "1  Customer Master          QzC1",
    "2  Ticket Master            QzR1", "3  Price List Master            ",
    "4  Daily Transactions       QzR2", "5  A/R Postings             QzA3",
    "6  A/R Current Items        QzA1", "7  Transaction Summary      QzR3",
};

// Writes bytes at offset `at` of an open file; false with *error.
bool WriteAll(int fd, off_t at, const std::string& bytes, std::string* error) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = pwrite(fd, p, left, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *error = w == 0 ? "disk full" : std::strerror(errno);
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// The old state of a keyed file: data, index and map file, and the index
// kit's journal of the pair (which counts the pair's changes).
std::vector<std::string> KeyedSet(const FileNames& names) {
  return {names.dataFileName, names.indexFileName, names.mapFileName,
          JournalNameFor(names.indexFileName)};
}

}  // namespace

void RunRecoveryMenu(Ui& ui, const std::vector<std::string>& cells, int left,
                     std::string_view prompt) {
  const int items = static_cast<int>(cells.size()) - 1;
  ui.MenuCells.Dim(items, 1);
  for (int i = 0; i <= items; ++i) ui.MenuCells(i, 1) = cells[static_cast<size_t>(i)];
  MenuSpec menu_spec;
  menu_spec.last_row = items;
  menu_spec.left = left;
  menu_spec.spacing = 2;
  menu_spec.key_select = "1";
  ShowMessage(ui, "<Esc>");
  ShowPrompt(ui, prompt);
  RunMenu(ui, menu_spec);
}

FileFix::FileFix(Program& p) : p_(p) {}

std::string FileFix::RejectFileName(const std::string& data_file_name) {
  return KeepAside::WithExtension(data_file_name, "REJ");
}

void FileFix::Title(const std::string& centre) {
  ShowTitleBar(p_.ui, "File Recovery", centre, p_.run.Today);
}

void FileFix::WorkingNotice() {
  ClearToBottom(p_.ui, 2, 1);
  progress_key_ = -1;  // the progress line is gone
  SetColor(p_.ui, 8);
  ShowMessage(p_.ui, " <<< Working...Do Not Interrupt >>> ");
  SetColor(p_.ui, 1);
}

void FileFix::PhaseTwoHeading() { PrintAt(p_.ui, 3, 27, "Phase 2 - Rebuilding Index"); }

void FileFix::Progress(int r, int n) {
  if (n <= 0) return;
  // The shown percentage depends only on which half of a percent the value
  // lies in (and on whether it is a half exactly): redrawn when that changes.
  const int64_t halves = int64_t{r} * 200;
  const int64_t key = (halves / n) * 2 + (halves % n == 0 ? 1 : 0);
  if (key == progress_key_ && n == progress_n_) return;
  progress_key_ = key;
  progress_n_ = n;
  Decimal pct = Decimal::FromInt(int64_t{r} * 100) / Decimal::FromInt(n);
  std::string text;
  int width = 3;
  FormatDecimal(text, width, 0, pct);
  PrintAt(p_.ui, 13, 10, "     Complete:  " + text + "% ");
}

void FileFix::Say(const std::string& message) {
  outcome_.message = message;
  SoundBell(p_.ui);
  ShowMessage(p_.ui, message);
  WaitForEsc(p_.ui);
}

bool FileFix::FileThere(const std::string& data_file_name) {
  if (FileExists(data_file_name)) return true;
  outcome_.missing = true;
  Say(" * File " + data_file_name + " Not Found - Nothing Changed * ");
  return false;
}

bool FileFix::NoRollUnfinished() {
  FileNames customers;
  BuildFileNames(p_.run.FileTable, kRowCustomer, &customers);
  const std::string station = UnfinishedRollStation(customers.dataFileName);
  if (station.empty()) return true;
  Say(" * Billing Cycle Roll At Station " + station + " Not Finished - Finish It First * ");
  return false;
}

bool FileFix::ExclusiveUse(const std::string& data_file_name) {
  int status = 0;
  p_.net.SetFileAttributes(status, "NNNN", data_file_name);
  if (status == 1) {
    outcome_.in_use = true;
    outcome_.message = " * Another Station is Using this file Now * ";
    ShowMessage(p_.ui, outcome_.message);
    WaitForEsc(p_.ui);
    return false;
  }
  return true;
}

void FileFix::Shareable(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    int status = 0;
    p_.net.ClearFile(status, name);
    p_.net.SetFileAttributes(status, "SNNN", name);
  }
}

bool FileFix::RestorePending(const std::string& primary) {
  KeepAside kept(primary);
  if (!kept.Pending()) return true;
  Status s = kept.Restore();
  if (s.ok()) return true;
  Say(" * " + s.message() + " * ");
  return false;
}

void FileFix::RestoreInterrupted() {
  const FileTable& table = p_.run.FileTable;
  std::vector<std::string> primaries;
  for (int row : {1, 2, 3, 4, 5, 8, 9}) {
    FileNames names;
    std::string t_data, t_index, t_map;
    BuildTempFileNames(table, row, &names, &t_data, &t_index, &t_map);
    if (names.recordLength <= 0) continue;
    primaries.push_back(names.dataFileName);
    if (row == 4 || row == 9) primaries.push_back(t_data);
  }
  for (const std::string& primary : primaries) {
    KeepAside kept(primary);
    if (!kept.Pending()) continue;
    // Only with sole use of the file: otherwise its recovery does it.
    int status = 0;
    p_.net.SetFileAttributes(status, "NNNN", primary);
    if (status == 1) continue;
    Status s = kept.Restore();
    p_.net.SetFileAttributes(status, "SNNN", primary);
    if (!s.ok()) Say(" * " + s.message() + " * ");
  }
}

bool FileFix::LoadFile(const std::string& data_file_name, int record_length, std::string* image,
                       int* n) {
  Status s = ReadWholeFile(data_file_name, image);
  if (!s.ok()) {
    Say(" * " + s.message() + " * ");
    return false;
  }
  const int64_t size = static_cast<int64_t>(image->size());
  int64_t count = record_length > 0 ? (size + record_length / 2) / record_length : 0;
  // Record numbers go no higher; bytes beyond are left as they are.
  if (count > kKeyedFileRecordLimit) count = kKeyedFileRecordLimit;
  *n = static_cast<int>(count);
  outcome_.records = *n;
  return true;
}

std::string FileFix::RecordBytes(const std::string& image, int r, int record_length) {
  const size_t at = static_cast<size_t>(r - 1) * static_cast<size_t>(record_length);
  std::string bytes = at < image.size() ? image.substr(at, static_cast<size_t>(record_length)) : "";
  bytes.resize(static_cast<size_t>(record_length), '\0');  // a short last record reads as zeros
  return bytes;
}

std::vector<int> FileFix::Examine(const std::string& image, int n, int record_length,
                                  const std::function<bool(std::string_view)>& damaged) {
  std::vector<int> bad;
  WorkingNotice();
  PrintAt(p_.ui, 3, 25, "Phase 1 - Data Record Examination");
  const size_t length = static_cast<size_t>(record_length);
  for (int r = 1; r <= n; ++r) {
    const size_t at = static_cast<size_t>(r - 1) * length;
    const bool whole = at + length <= image.size();
    const std::string padded = whole ? std::string() : RecordBytes(image, r, record_length);
    if (damaged(whole ? std::string_view(image).substr(at, length) : std::string_view(padded)))
      bad.push_back(r);
    Progress(r, n);
  }
  outcome_.bad = static_cast<int>(bad.size());
  return bad;
}

void FileFix::Reject(std::string* rejects, const std::string& image, int r, int record_length) {
  std::string number = std::to_string(r);
  rejects->append(std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + " ");
  rejects->append(RecordBytes(image, r, record_length));
  rejects->append("\r\n");
  ++outcome_.rejected;
}

bool FileFix::WriteRejects(const std::string& reject_file, const std::string& rejects) {
  if (rejects.empty()) return true;
  Status s = AppendToFile(reject_file, rejects);
  return s.ok();
}

void FileFix::ShowDropped() {
  if (outcome_.rejected == 0) return;
  Say(" * " + std::to_string(outcome_.rejected) + " Records Dropped - Kept In " +
      outcome_.reject_file + " * ");
}

void FileFix::Abandon(KeepAside& kept, const std::vector<std::string>& files,
                      const std::string& why) {
  for (int channel = 1; channel <= FileLayer::kMaxChannel; ++channel) p_.files.CloseFile(channel);
  Status s = kept.Restore();
  Shareable(files);
  outcome_.finished = false;
  std::string message = why.empty() ? "Recovery Not Done - Files As Before" : why;
  if (!s.ok()) message += "; " + s.message();
  Say(" * " + message + " * ");
}

void FileFix::RunKeyed(RebuildFile& f) {
  const FileNames& nm = f.names;
  const std::vector<std::string> set = KeyedSet(nm);
  const int length = nm.recordLength;
  if (!FileThere(nm.dataFileName)) return;
  if (!ExclusiveUse(nm.dataFileName)) return;
  // Looked for under sole use: no roll can start or go on meanwhile, as a
  // roll has this file open.
  if (f.after_roll && !NoRollUnfinished()) {
    Shareable({nm.dataFileName});
    return;
  }
  if (!RestorePending(nm.dataFileName)) {
    Shareable({nm.dataFileName});
    return;
  }
  std::string image;
  int n = 0;
  if (!LoadFile(nm.dataFileName, length, &image, &n)) {
    Shareable({nm.dataFileName});
    return;
  }
  std::vector<int> bad;
  if (f.examine) bad = Examine(image, n, length, f.damaged);
  std::vector<bool> is_bad(static_cast<size_t>(n) + 1, false);
  for (int r : bad) is_bad[static_cast<size_t>(r)] = true;

  outcome_.reject_file = RejectFileName(nm.dataFileName);
  KeepAside kept(nm.dataFileName);
  Status s = kept.Keep(set, {outcome_.reject_file});
  if (!s.ok()) {
    Shareable({nm.dataFileName});
    Say(" * " + s.message() + " - Nothing Changed * ");
    return;
  }

  // Phase 2.  Everything below works on the pair and the file kept aside;
  // a failure puts them back as they were.
  std::string rejects;
  auto rebuild = [&]() -> std::string {
    IdxState& idx = p_.idx;
    idx.IdxCommandText = IndexCreateCommand(*f.keyed, nm.indexFileName, f.channel);
    idx.IdxCommand();
    if (idx.IdxStatus != 0) return "Index " + nm.indexFileName + " Not Created";
    // The new pair is loaded in one go: the kit's slot gives it up.
    idx.IdxFileOp("K", f.channel);
    BulkIndexLoad load(p_.net.Table());
    int16_t st = load.Open(nm.indexFileName);
    if (st != kIdxOk) return TrimmedText(IdxState::ErrorMessage(st, 'O')) + " " + nm.indexFileName;
    Status s = f.open();
    if (!s.ok()) return s.message();
    WorkingNotice();
    PhaseTwoHeading();
    int dropped = 0;
    std::string out;
    std::string& buffer = p_.files.RecordBuffer(f.channel);
    if (f.whole_file) {
      out = image;
      if (out.size() < static_cast<size_t>(n) * static_cast<size_t>(length))
        out.resize(static_cast<size_t>(n) * static_cast<size_t>(length), '\0');
    }
    auto put = [&](int record) {
      if (f.whole_file)
        out.replace(static_cast<size_t>(record - 1) * static_cast<size_t>(length),
                    static_cast<size_t>(length), buffer);
    };
    if (f.before) {
      s = f.before(load);
      if (!s.ok()) return s.message();
      // The records written ahead of the loop replace what was there
      // unread: anything else than what they now hold is kept.
      for (int r = 1; r < f.first_record && r <= n && !f.whole_file; ++r) {
        s = p_.files.GetRecord(f.channel, r);
        if (!s.ok()) return s.message();
        if (buffer != RecordBytes(image, r, length)) Reject(&rejects, image, r, length);
      }
    }
    for (int r = f.first_record; r <= n; ++r) {
      Progress(r, n);
      if (is_bad[static_cast<size_t>(r)]) {
        ++dropped;
        Reject(&rejects, image, r, length);
        continue;
      }
      std::string keys;
      if (f.whole_file) buffer = RecordBytes(image, r, length);
      RecordVerdict v = f.read(r, &keys);
      if (v != RecordVerdict::kKeep) {
        ++dropped;
        if (v == RecordVerdict::kInvalid) Reject(&rejects, image, r, length);
        continue;
      }
      int16_t record = 0;
      st = load.Insert(keys, &record);
      if (st != kIdxOk) {
        // The index refused the key: no number was handed out, and the
        // record is not written under one.
        outcome_.message = IdxState::ErrorMessage(st, 'I');
        ShowMessage(p_.ui, outcome_.message);
        ++dropped;
        Reject(&rejects, image, r, length);
        continue;
      }
      s = f.write(record);
      if (!s.ok()) return s.message();
      put(record);
    }
    for (int j = 1; j <= dropped; ++j) {
      s = f.write_filler(n - dropped + j);
      if (!s.ok()) return s.message();
      put(n - dropped + j);
    }
    outcome_.dropped = dropped;
    if (f.whole_file) {
      std::string error;
      if (!WriteAll(p_.files.Fd(f.channel), 0, out, &error)) return nm.dataFileName + ": " + error;
    }
    // A torn tail shorter than half a record (a write cut off at the end of
    // the file) is no record: it is kept in the reject file as record n + 1,
    // padded with zeros, and the file ends with record n.
    const size_t whole = static_cast<size_t>(n) * static_cast<size_t>(length);
    if (image.size() > whole && image.size() - whole < static_cast<size_t>(length - length / 2)) {
      Reject(&rejects, image, n + 1, length);
      if (ftruncate(p_.files.Fd(f.channel), static_cast<off_t>(whole)) != 0)
        return nm.dataFileName + ": " + std::strerror(errno);
    }
    st = load.Finish();
    if (st != kIdxOk) return TrimmedText(IdxState::ErrorMessage(st, 'I')) + " " + nm.indexFileName;
    if (!WriteRejects(outcome_.reject_file, rejects))
      return "Reject File " + outcome_.reject_file + " Not Written";
    return "";
  };
  std::string failure = rebuild();
  if (!failure.empty()) {
    Abandon(kept, set, failure + " - Recovery Undone");
    return;
  }
  // Finishing.
  p_.files.CloseFile(f.channel);
  kept.Drop();
  Shareable(set);
  outcome_.finished = true;
  ShowDropped();
}

void FileFix::RunRecovery(int option) {
  outcome_ = RecoveryOutcome();
  switch (option) {
    case kRecoverCustomers:
      RecoverCustomers();
      break;
    case kRecoverTickets:
      TicketMenu();
      break;
    case kRecoverPriceList:
      RecoverPriceList();
      break;
    case kRecoverDaily:
      RecoverDaily();
      break;
    case kRecoverPostings:
      RecoverPostings();
      break;
    case kRecoverCurrentItems:
      RecoverCurrentItems();
      break;
    case kRecoverSummary:
      RecoverSummary();
      break;
    default:
      break;
  }
  p_.files.CloseAllFiles();
  p_.net.ClearRecordSet();
}

void FileFix::MenuLoop() {
  Ui& ui = p_.ui;
  for (;;) {
    Title(p_.run.companyName());
    ClearArea(ui, 2, 1, 25, 80);
    RunRecoveryMenu(ui, kMenuCells, 24, "Select File To Recover");
    const int option = ui.MenuRow;
    if (option == 0) return;
    PrintAtColor(ui, 4, 40, "READY PRINTER WITH 80 COLUMN PAPER", 8);
    PrintAtColor(ui, 5, 40, "NETWORKS - Exit other stations to DOS", 8);
    ShowMessage(ui, "<Esc>");
    ShowPrompt(ui, "Press <Tab> To Begin Recovery");
    EnterField(ui, {.col = 32, .row = 24, .type = "K", .length = 1, .key_select = "103"});
    if (ui.FieldResult == "ESC") continue;
    RunRecovery(option);
  }
}

void RunFilefix(Program& p) {
  FileFix fix(p);
  fix.RestoreInterrupted();
  fix.MenuLoop();
  ChainTo(p, "MAINMENU");
}

}  // namespace qz
