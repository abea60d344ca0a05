// The recovery skeleton and the steps every recovery shares: the checks,
// the examination, keeping the old state aside, the keyed rebuild, the
// reject file and the finish (see recovery/recovery.h, recovery/skeleton.h).
//
// Reject file (beside the data file, its name with the extension "REJ"),
// appended to, one entry per record that a recovery did not keep as it
// was:
//   5 characters  the old record number, right-justified
//   1 character   a blank
//   L bytes       the record as it was, byte for byte (L = record length;
//                 fewer for a torn record at the end of the file: the bytes
//                 it has)
//   2 characters  CR LF
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ar/roll_journal.h"
#include "data/index.h"
#include "data/index_journal.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "frame/program.h"
#include "platform/file_port.h"
#include "platform/text.h"
#include "recovery/bulk_index.h"
#include "recovery/keep_aside.h"
#include "recovery/recovery.h"
#include "recovery/skeleton.h"

namespace qz {
namespace {

constexpr const char* kOverflowMessage = " * Index Overflow - Record 32766 Exceeded * ";

struct FileName {
  RecoveryFile file;
  const char* name;
};
constexpr FileName kFileNames[] = {
    {RecoveryFile::kCustomers, "customers"}, {RecoveryFile::kTickets, "tickets"},
    {RecoveryFile::kPriceList, "prices"},    {RecoveryFile::kDaily, "daily"},
    {RecoveryFile::kPostings, "postings"},   {RecoveryFile::kCurrentItems, "items"},
    {RecoveryFile::kSummary, "summary"},
};

// The data file open on a channel, through the file port for the rebuild's
// whole writes (the channel keeps its descriptor).
class ChannelFile {
 public:
  ChannelFile(int fd, const std::string& name) : file_(File::Adopt(fd, name)) {}
  ~ChannelFile() { (void)file_.Release(); }
  File& operator*() { return file_; }
  File* operator->() { return &file_; }

 private:
  File file_;
};

bool RollUnfinished(RecoveryRun& run) {
  FileNames customers;
  BuildFileNames(run.store.table, kRowCustomer, &customers);
  const std::string station = UnfinishedRollStation(customers.dataFileName);
  if (station.empty()) return false;
  run.Say(RecoveryMessage::kFault,
          " * Billing Cycle Roll At Station " + station + " Not Finished - Finish It First * ");
  return true;
}

// A recovery of the file that was cut off is undone first.
bool RestorePending(RecoveryRun& run, const std::string& primary) {
  KeepAside kept(primary);
  if (!kept.Pending()) return true;
  Status s = kept.Restore();
  if (s.ok()) return true;
  run.outcome.io_error |= s.IsIoError();
  run.Say(RecoveryMessage::kFault, " * " + s.message() + " * ");
  return false;
}

// Undoes a recovery that could not finish and says why.
void Abandon(RecoveryRun& run, KeepAside& kept, const std::vector<std::string>& files,
             const std::string& why) {
  for (int channel = 1; channel <= FileLayer::kMaxChannel; ++channel)
    run.store.files.CloseFile(channel);
  Status s = kept.Restore();
  run.Shareable(files);
  run.outcome.finished = false;
  std::string message = why.empty() ? "Recovery Not Done - Files As Before" : why;
  if (!s.ok()) message += "; " + s.message();
  run.Say(RecoveryMessage::kFault, " * " + message + " * ");
}

// The keyed rebuild (phase 2) over the examined image.
std::string KeyedChange(RecoveryRun& run, KeyedRules& f, FileImage& image) {
  const FileNames& nm = f.names;
  RecoveryStore& store = run.store;
  IdxState& idx = store.idx;
  RecoveryOutcome& out = run.outcome;
  const size_t length = static_cast<size_t>(image.length);
  const int n = image.n;

  idx.IdxCommandText = IndexCreateCommand(*f.keyed, nm.indexFileName, f.channel);
  idx.IdxCommand();
  if (idx.IdxStatus != 0) return "Index " + nm.indexFileName + " Not Created";
  // The new pair is loaded in one go: the kit's slot gives it up.
  idx.IdxFileOp("K", f.channel);
  BulkIndexLoad load(store.net.Table());
  int16_t st = load.Open(nm.indexFileName);
  if (st != kIdxOk) return TrimmedText(IdxState::ErrorMessage(st, 'O')) + " " + nm.indexFileName;
  Status s = f.open();
  if (!s.ok()) return s.message();
  run.observer.Phase(RecoveryPhase::kRebuild);

  // The part of the data file that moves is kept aside on a helper thread
  // while the index is built in memory (no journal call meanwhile here).
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } ahead;
  Status ahead_status;
  if (f.whole_file && f.kept_hint) {
    int first_moved = 0;
    for (int r = f.first_record; r <= n && first_moved == 0; ++r)
      if (image.bad[static_cast<size_t>(r)] || !f.kept_hint(r)) first_moved = r;
    if (first_moved > 0) {
      const size_t from = static_cast<size_t>(first_moved - 1) * length;
      ahead.thread = std::thread(
          [&, from] { ahead_status = run.kept->CoverAhead(nm.dataFileName, image.bytes, from); });
    }
  }

  std::string& buffer = store.files.RecordBuffer(f.channel);
  std::string whole;
  if (f.whole_file) {
    whole = image.bytes.substr(0, std::min(image.bytes.size(), static_cast<size_t>(n) * length));
    whole.resize(static_cast<size_t>(n) * length, '\0');
  }
  auto put = [&](int record) {
    if (f.whole_file) whole.replace(static_cast<size_t>(record - 1) * length, length, buffer);
  };
  int placed = 0, dropped = 0;
  if (f.before) {
    s = f.before(load);
    if (!s.ok()) return s.message();
    placed = f.first_record - 1;
    // The records written ahead of the loop replace what was there unread:
    // anything else than what they now hold is kept.
    for (int r = 1; r < f.first_record && r <= n && !f.whole_file; ++r) {
      s = store.files.GetRecord(f.channel, r);
      if (!s.ok()) return s.message();
      if (buffer != image.Padded(r)) run.Reject(0, image, r);
    }
  }
  for (int r = f.first_record; r <= n; ++r) {
    run.observer.Progress(r, n);
    if (image.bad[static_cast<size_t>(r)]) {
      ++dropped;
      run.Reject(0, image, r);
      continue;
    }
    std::string keys;
    if (f.whole_file) buffer = image.Padded(r);
    RecordVerdict v = f.read(r, &keys);
    if (v != RecordVerdict::kKeep) {
      ++dropped;
      if (v == RecordVerdict::kInvalid) run.Reject(0, image, r);
      continue;
    }
    int16_t record = 0;
    st = load.Insert(keys, &record);
    if (st != kIdxOk) {
      // The index refused the key: no number was handed out, and the
      // record is not written under one.  The index layer's message is
      // shown, and the rebuild goes on.
      run.Say(RecoveryMessage::kNote, IdxState::ErrorMessage(st, 'I'));
      ++dropped;
      run.Reject(0, image, r);
      continue;
    }
    s = f.write(record);
    if (!s.ok()) return s.message();
    put(record);
    ++placed;
  }
  // Records past the last number the index can give: none of them is left
  // live without an index entry.
  if (image.beyond > 0) {
    run.Say(RecoveryMessage::kFault, kOverflowMessage);
    for (int r = n + 1; r <= n + image.beyond; ++r) {
      run.Reject(0, image, r);
      ++dropped;
      ++out.overflowed;
    }
  }
  for (int record = placed + 1; record <= n; ++record) {
    s = f.filler(record);
    if (!s.ok()) return s.message();
    put(record);
  }
  out.kept = placed;
  out.dropped = dropped;
  if (ahead.thread.joinable()) ahead.thread.join();
  if (!ahead_status.ok()) return ahead_status.message();
  // A torn tail shorter than half a record (a write cut off at the end of
  // the file) is no record: its bytes go to the reject file as record
  // number total + 1, and the file ends with record n.
  const size_t total = static_cast<size_t>(n + image.beyond) * length;
  if (image.bytes.size() > total) run.Reject(0, image, n + image.beyond + 1);
  const size_t end = static_cast<size_t>(n) * length;
  if (f.whole_file) {
    // Only what changed is kept aside and written: a sound file whose
    // records stay where they are is not rewritten at all.
    s = run.kept->WriteChanged(nm.dataFileName, image.bytes, whole);
    if (!s.ok()) return s.message();
  } else if (image.bytes.size() > end) {
    ChannelFile data(store.files.Fd(f.channel), nm.dataFileName);
    s = data->Truncate(end);
    if (!s.ok()) return s.message();
  }
  st = load.Finish();
  if (st != kIdxOk) return TrimmedText(IdxState::ErrorMessage(st, 'I')) + " " + nm.indexFileName;
  return "";
}

}  // namespace

const char* RecoveryFileName(RecoveryFile file) {
  for (const FileName& f : kFileNames)
    if (f.file == file) return f.name;
  return "";
}

bool ParseRecoveryFile(const std::string& text, RecoveryFile* file) {
  for (const FileName& f : kFileNames) {
    if (text == f.name || text == std::to_string(static_cast<int>(f.file))) {
      *file = f.file;
      return true;
    }
  }
  return false;
}

RecoveryStore RecoveryStore::Of(Program& p) {
  RecoveryStore store{p.files, p.net, p.idx, p.run.FileTable};
  const std::string station = TrimmedText(p.run.stationNumber());
  int number = 0;
  for (char c : station) {
    if (c < '0' || c > '9' || number > 99) {
      number = 0;
      break;
    }
    number = number * 10 + (c - '0');
  }
  store.station = number < 1 ? 1 : number;
  return store;
}

std::string RejectFileName(const std::string& data_file_name) {
  return KeepAside::WithExtension(data_file_name, "REJ");
}

std::string EndMessage(const RecoveryOutcome& outcome) {
  std::string text = " * " + std::to_string(outcome.kept) + " Records Kept, " +
                     std::to_string(outcome.dropped) + " Dropped";
  if (outcome.rejected > 0) text += " - Kept In " + outcome.reject_file;
  return text + " * ";
}

std::string_view FileImage::Record(int r) const {
  const size_t at = static_cast<size_t>(r - 1) * static_cast<size_t>(length);
  if (r < 1 || at >= bytes.size()) return {};
  return std::string_view(bytes).substr(at, static_cast<size_t>(length));
}

std::string FileImage::Padded(int r) const {
  std::string b(Record(r));
  b.resize(static_cast<size_t>(length), '\0');
  return b;
}

RecoveryRun::RecoveryRun(RecoveryStore& store_, RecoveryObserver& observer_)
    : store(store_), observer(observer_) {}

void RecoveryRun::Say(RecoveryMessage::Kind kind, const std::string& text) {
  RecoveryMessage m{kind, text};
  outcome.message = text;
  outcome.messages.push_back(m);
  observer.Message(m);
}

bool RecoveryRun::FileThere(const std::string& data_file_name) {
  if (FileExists(data_file_name)) return true;
  outcome.missing = true;
  Say(RecoveryMessage::kFault, " * File " + data_file_name + " Not Found - Nothing Changed * ");
  return false;
}

bool RecoveryRun::ExclusiveUse(const std::string& data_file_name) {
  int status = store.net.SetFileAttributes("NNNN", data_file_name);
  if (status != 1) return true;
  outcome.in_use = true;
  Say(RecoveryMessage::kRefusal, " * Another Station is Using this file Now * ");
  return false;
}

void RecoveryRun::Shareable(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    store.net.ClearFile(name);
    store.net.SetFileAttributes("SNNN", name);
  }
}

bool RecoveryRun::Load(const std::string& data_file_name, int record_length, int limit,
                       FileImage* image) {
  Status s = ReadWholeFile(data_file_name, &image->bytes);
  if (!s.ok()) {
    Say(RecoveryMessage::kFault, " * " + s.message() + " * ");
    return false;
  }
  image->length = record_length;
  const int64_t size = static_cast<int64_t>(image->bytes.size());
  const int64_t count = record_length > 0 ? (size + record_length / 2) / record_length : 0;
  // Record numbers go no higher than the file limit.
  const int64_t cap = limit > 0 ? limit : kKeyedFileRecordLimit;
  image->n = static_cast<int>(std::min(count, cap));
  image->beyond = limit > 0 ? static_cast<int>(count - image->n) : 0;
  image->bad.assign(static_cast<size_t>(image->n) + 1, 0);
  image->bad_count = 0;
  outcome.records = image->n;
  return true;
}

void RecoveryRun::Examine(FileImage& image, const std::function<bool(std::string_view)>& damaged,
                          bool examine) {
  const int n = image.n;
  const size_t length = static_cast<size_t>(image.length);
  if (examine) {
    observer.Phase(RecoveryPhase::kExamination);
    for (int r = 1; r <= n; ++r) {
      std::string_view record = image.Record(r);
      // A torn last record is damaged whatever bytes it has.
      if (record.size() < length || damaged(record)) {
        image.bad[static_cast<size_t>(r)] = 1;
        ++image.bad_count;
      }
      observer.Progress(r, n);
    }
  } else if (n > 0 && image.Record(n).size() < length) {
    image.bad[static_cast<size_t>(n)] = 1;
    ++image.bad_count;
  }
  outcome.bad = image.bad_count;
}

void RecoveryRun::Reject(size_t which, const FileImage& image, int r) {
  if (rejects.size() <= which) rejects.resize(which + 1);
  std::string number = std::to_string(r);
  std::string& out = rejects[which];
  out.append(std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + " ");
  out.append(image.Record(r));
  out.append("\r\n");
  ++outcome.rejected;
}

void RunSkeleton(RecoveryRun& run, FilePlan& plan) {
  RecoveryOutcome& out = run.outcome;
  // 1. Checks.
  if (!run.FileThere(plan.primary)) return;
  std::vector<std::string> held;
  for (const std::string& name : plan.hold) {
    if (name.empty() || !FileExists(name)) continue;
    if (!run.ExclusiveUse(name)) {
      run.Shareable(held);
      return;
    }
    held.push_back(name);
  }
  // Looked for under sole use: no roll can start or go on meanwhile, as a
  // roll has the customer file open.
  if (plan.after_roll && RollUnfinished(run)) {
    run.Shareable(held);
    return;
  }
  if (!RestorePending(run, plan.primary)) {
    run.Shareable(held);
    return;
  }
  // 2. Examine.
  FileImage image;
  if (!run.Load(plan.primary, plan.record_length, plan.limit, &image)) {
    run.Shareable(held);
    return;
  }
  // 3. Keep aside, on a helper thread while this one examines the records
  // and the file's rules look at them: nothing is written to the files
  // before both are done.
  KeepAside kept(plan.primary);
  run.kept = &kept;
  // An input/output failure anywhere in the recovery undoes it, also one a
  // step passed over (a record it could not read is no damaged record).
  const uint64_t io_failures = run.store.files.IoFailureCount();
  auto io_failed = [&] { return run.store.files.IoFailureCount() != io_failures; };
  Status s;
  std::thread keeping([&] { s = kept.Keep(plan.keep, plan.reject_files, &image.bytes); });
  run.Examine(image, plan.damaged, plan.examine);
  if (plan.prepare) plan.prepare(image);
  keeping.join();
  if (!s.ok()) {
    run.Shareable(held);
    run.outcome.io_error |= s.IsIoError();
    run.Say(RecoveryMessage::kFault, " * " + s.message() + " - Nothing Changed * ");
    return;
  }
  // 4. Rebuild or repair; everything from here works on files kept aside,
  // and a failure puts them back as they were.
  s = kept.Phase("rebuilding");
  std::string failure = s.ok() ? plan.change(run, image) : s.message();
  if (failure.empty() && io_failed()) failure = run.store.files.LastIoFailure().message();
  if (!s.ok()) run.outcome.io_error |= s.IsIoError();
  if (io_failed()) run.outcome.io_error = true;
  // 5. Finish.
  for (size_t i = 0; failure.empty() && i < run.rejects.size(); ++i) {
    if (run.rejects[i].empty()) continue;
    if (!kept.Append(plan.reject_files[i], run.rejects[i]).ok())
      failure = "Reject File " + plan.reject_files[i] + " Not Written";
  }
  if (!failure.empty()) {
    Abandon(run, kept, plan.shareable, failure + " - Recovery Undone");
    return;
  }
  out.reject_file.clear();
  for (size_t i = 0; i < run.rejects.size(); ++i) {
    if (run.rejects[i].empty()) continue;
    if (!out.reject_file.empty()) out.reject_file += " + ";
    out.reject_file += plan.reject_files[i];
  }
  if (out.reject_file.empty()) out.reject_file = plan.reject_files[0];
  for (int channel = 1; channel <= FileLayer::kMaxChannel; ++channel)
    run.store.files.CloseFile(channel);
  if (io_failed()) {
    run.outcome.io_error = true;
    Abandon(run, kept, plan.shareable,
            run.store.files.LastIoFailure().message() + " - Recovery Undone");
    return;
  }
  s = kept.Drop();
  if (!s.ok()) {
    // Not committed: the old state is back.
    run.Shareable(plan.shareable);
    run.outcome.io_error |= s.IsIoError();
    run.Say(RecoveryMessage::kFault, " * " + s.message() + " - Recovery Undone * ");
    return;
  }
  run.Shareable(plan.shareable);
  out.finished = true;
  run.Say(RecoveryMessage::kEnd, EndMessage(out));
}

FilePlan KeyedPlan(KeyedRules& rules, bool examine, std::function<bool(std::string_view)> damaged,
                   bool after_roll) {
  const FileNames& nm = rules.names;
  FilePlan plan;
  plan.primary = nm.dataFileName;
  plan.record_length = nm.recordLength;
  plan.limit = kKeyedFileRecordLimit;
  plan.hold = {nm.dataFileName};
  // The old state of a keyed file: data, index and map file, and the index
  // kit's journal of the pair (which counts the pair's changes).
  plan.keep = {nm.dataFileName, nm.indexFileName, nm.mapFileName, JournalNameFor(nm.indexFileName)};
  plan.reject_files = {RejectFileName(nm.dataFileName)};
  plan.shareable = plan.keep;
  // A data file written whole at the end is kept aside there, by the
  // ranges that change (KeepAside::WriteChanged).
  if (rules.whole_file) plan.keep.erase(plan.keep.begin());
  plan.examine = examine;
  plan.damaged = std::move(damaged);
  plan.after_roll = after_roll;
  plan.prepare = rules.prepare;
  plan.change = [&rules](RecoveryRun& run, FileImage& image) {
    return KeyedChange(run, rules, image);
  };
  return plan;
}

void JudgeRecords(const FileImage& image, const std::function<void(int r)>& judge) {
  constexpr int kPerThread = 4096;  // records below which one thread does it all
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = std::min<int>({4, static_cast<int>(cores), image.n / kPerThread + 1});
  auto range = [&](int from, int to) {
    for (int r = from; r <= to; ++r)
      if (!image.bad[static_cast<size_t>(r)]) judge(r);
  };
  std::vector<std::thread> helpers;
  const int per = image.n / threads + 1;
  for (int t = 1; t < threads; ++t)
    helpers.emplace_back(range, t * per + 1, std::min(image.n, (t + 1) * per));
  range(1, std::min(image.n, per));
  for (std::thread& h : helpers) h.join();
}

bool Unprintable(std::string_view record, int from, int to) {
  const int last = std::min(to, static_cast<int>(record.size()));
  for (int i = from; i <= last; ++i) {
    const unsigned char c = static_cast<unsigned char>(record[static_cast<size_t>(i - 1)]);
    if (c < 32 || c > 126) return true;
  }
  return false;
}

bool ExaminationWanted(RecoveryRun& run, const RecoveryRequest& request, bool* examine) {
  switch (request.examination) {
    case Examination::kOn:
      *examine = true;
      return true;
    case Examination::kOff:
      *examine = false;
      return true;
    case Examination::kAsk:
      break;
  }
  const RecoveryAnswer a = run.observer.Ask(RecoveryQuestion::kSkipExamination);
  if (a == RecoveryAnswer::kCancel) {
    run.outcome.cancelled = true;
    return false;
  }
  *examine = a == RecoveryAnswer::kNo;
  return true;
}

RecoveryOutcome RunRecovery(RecoveryStore& store, const RecoveryRequest& request,
                            RecoveryObserver& observer) {
  RecoveryRun run(store, observer);
  if (request.confirm && observer.Ask(RecoveryQuestion::kBegin) != RecoveryAnswer::kYes) {
    run.outcome.cancelled = true;
    return run.outcome;
  }
  observer.Started(request.file);
  switch (request.file) {
    case RecoveryFile::kCustomers:
      RecoverCustomers(run, request);
      break;
    case RecoveryFile::kTickets:
      RecoverTickets(run, request);
      break;
    case RecoveryFile::kPriceList:
      RecoverPriceList(run, request);
      break;
    case RecoveryFile::kDaily:
      RecoverDaily(run, request);
      break;
    case RecoveryFile::kPostings:
      RecoverPostings(run, request);
      break;
    case RecoveryFile::kCurrentItems:
      RecoverCurrentItems(run, request);
      break;
    case RecoveryFile::kSummary:
      RecoverSummary(run, request);
      break;
  }
  store.files.CloseAllFiles();
  store.net.ClearRecordSet();
  return run.outcome;
}

void RestoreInterrupted(RecoveryStore& store, RecoveryObserver& observer) {
  RecoveryRun run(store, observer);
  std::vector<std::string> primaries;
  for (int row : {1, 2, 3, 4, 5, 8, 9}) {
    FileNames names;
    std::string t_data, t_index, t_map;
    BuildTempFileNames(store.table, row, &names, &t_data, &t_index, &t_map);
    if (names.recordLength <= 0) continue;
    primaries.push_back(names.dataFileName);
    if (row == 4 || row == 9) primaries.push_back(t_data);
  }
  for (const std::string& primary : primaries) {
    KeepAside kept(primary);
    if (!kept.Pending()) continue;
    // Only with sole use of the file: otherwise its recovery does it.
    int status = store.net.SetFileAttributes("NNNN", primary);
    if (status == 1) continue;
    Status s = kept.Restore();
    status = store.net.SetFileAttributes("SNNN", primary);
    if (!s.ok()) run.Say(RecoveryMessage::kFault, " * " + s.message() + " * ");
  }
}

}  // namespace qz
