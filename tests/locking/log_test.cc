// A station's record log and file holds within one process.  A second
// OfdLockTable plays a second station: its descriptors are its own, so its
// locks conflict with the first table's exactly as another process's would.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/locking.h"
#include "platform/exit_codes.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class StationLog : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>(TempDir::Current::kNo);
    dir_ = temp_->path();
    ASSERT_FALSE(dir_.empty());
    data_ = dir_ + "/Cust.Dat";
    map_ = dir_ + "/CUST.MAP";
    for (const std::string& p : {data_, map_}) {
      int fd = open(p.c_str(), O_CREAT | O_RDWR, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    fs::create_hard_link(data_, dir_ + "/alias.dat");
    setenv("QZ_DRIVES", ("F=" + dir_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QZ_DRIVES");
    temp_.reset();
  }
  // Channel 1 is the customer file; channel 2 the same file by another
  // name; any other channel is closed.
  void Wire(NetState& net) {
    std::string data = data_, alias = dir_ + "/alias.dat";
    net.SetChannelLookup([data, alias](int channel, ChannelFile* f) {
      if (channel == 1)
        *f = {"F:CUST.DAT", data};
      else if (channel == 2)
        *f = {"F:ALIAS.DAT", alias};
      else
        return false;
      return true;
    });
  }
  // Whether the other station can lock record n of the customer file now.
  bool OtherCanLock(int record) {
    NetState other(2, other_table_);
    Wire(other);
    int status = other.LogRecord(1, record);
    status = other.LockRecordSet(0);
    return status == 0;
  }

  std::unique_ptr<TempDir> temp_;
  std::string dir_, data_, map_;
  OfdLockTable table_, other_table_;
};

// Without a network a lone station's calls all succeed, and its locks are
// still real: a second program on the store without a station number is
// kept out of the held record until it is cleared.
TEST_F(StationLog, WithoutNetworkEverythingSucceedsAndLocksStillHold) {
  NetState net(0, table_);
  Wire(net);
  int status = net.LogRecord(1, 5);
  EXPECT_EQ(status, 0);
  status = net.LockRecordSet(0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(OtherCanLock(5));
  status = net.LogRecord(7, 1);  // even a closed channel
  EXPECT_EQ(status, 0);
  status = net.SetFileAttributes("NNNN", "F:CUST.DAT");
  EXPECT_EQ(status, 0);
  status = net.SetFileAttributes("SNNN", "F:CUST.DAT");
  EXPECT_EQ(status, 0);
  status = net.ClearRecord(1, 5);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(OtherCanLock(5));
  std::string station;
  net.GetStationNumber(station);
  EXPECT_EQ(station, "00");
}

// The interactive hold, then the write under the whole-file name: the
// station's own names never block it, and clearing the write's name keeps
// the held record.
TEST_F(StationLog, OwnLocksNeverConflict) {
  NetState net(1, table_);
  Wire(net);
  int status = net.LogRecord(1, 5);
  status = net.LockRecordSet(0);
  ASSERT_EQ(status, 0);
  status = net.LogRecord(2, 5);  // the same name by another spelling
  EXPECT_EQ(status, 0);
  EXPECT_EQ(net.Log().size(), 1u);
  status = net.LogRecord(1, 0);
  status = net.LockRecordSet(1);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(OtherCanLock(0));
  status = net.ClearRecord(1, 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(OtherCanLock(0));
  EXPECT_FALSE(OtherCanLock(5));
  net.ClearRecordSet();
  EXPECT_TRUE(OtherCanLock(5));
  EXPECT_TRUE(net.Log().empty());
  EXPECT_EQ(table_.OpenDescriptors(), 0u);
}

// Clearing a set of records gives back exactly their locks, also when a
// lock of another part of the program (another log on the same table) lies
// between them, and leaves names outside the set logged.
TEST_F(StationLog, ClearingASetOfRecordsGivesBackOnlyTheirLocks) {
  NetState net(1, table_), other_part(1, table_);
  Wire(net);
  Wire(other_part);
  int status = -1;
  for (int rec : {3, 9, 5, 7}) status = net.LogRecord(1, rec);
  status = net.LockRecordSet(0);
  ASSERT_EQ(status, 0);
  status = other_part.LogRecord(1, 6);
  status = other_part.LockRecordSet(0);
  ASSERT_EQ(status, 0);
  struct Case {
    std::vector<int> records;
    int status;
    std::vector<int> free, held;
  } cases[] = {
      {{9, 5}, 0, {9, 5}, {3, 6, 7}},  // 6 (the other part's) lies between
      {{3, 4}, 1, {3}, {6, 7}},        // 4 was never logged
      {{7}, 0, {7}, {6}},
  };
  for (const Case& c : cases) {
    status = net.ClearRecords(1, c.records);
    EXPECT_EQ(status, c.status) << c.records.front();
    for (int rec : c.free) EXPECT_TRUE(OtherCanLock(rec)) << rec;
    for (int rec : c.held) EXPECT_FALSE(OtherCanLock(rec)) << rec;
  }
  EXPECT_TRUE(net.Log().empty());
  other_part.ClearRecordSet();
  EXPECT_TRUE(OtherCanLock(6));
  EXPECT_EQ(table_.OpenDescriptors(), 0u);
}

TEST_F(StationLog, BadArgumentsGiveStatusOne) {
  NetState net(1, table_);
  Wire(net);
  int status = net.LogRecord(9, 1);  // channel not open
  EXPECT_EQ(status, 1);
  EXPECT_NE(net.LastError().find("channel 9"), std::string::npos);
  status = net.LogRecord(1, 65536);
  EXPECT_EQ(status, 1);
  status = net.LogRecord(1, -1);
  EXPECT_EQ(status, 1);
  status = net.ClearRecord(1, 3);  // never logged
  EXPECT_EQ(status, 1);
  status = net.LogRecord(1, 3);
  status = net.LockRecordSet(2);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(net.Log()[0].locked);
  status = net.SetFileAttributes("NNNN", "F:NOFILE.DAT");
  EXPECT_EQ(status, 1);
  status = net.SetFileAttributes("NNNN", "F:../x.dat");
  EXPECT_EQ(status, 1);
}

TEST_F(StationLog, DestructionReleasesTheStationsLocks) {
  {
    NetState net(1, table_);
    Wire(net);
    int status = net.LogRecord(1, 5);
    status = net.LockRecordSet(0);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(OtherCanLock(5));
  }
  EXPECT_TRUE(OtherCanLock(5));
}

// A lock that cannot be taken at all is a failure even on a lone station
// (a write must never go ahead unguarded), told to the reporter: a file
// that cannot be opened for locking as an input/output error naming it, a
// station wired without its channels as a stop.  frame/'s reporter ends the
// program on both (tests/locking/names_test.cc).
TEST_F(StationLog, LocksThatCannotBeTakenAreReportedFailures) {
  struct Recorder : DataReporter {
    std::vector<DataReport> heard;
    void Report(const DataReport& report) override { heard.push_back(report); }
  };
  const std::string gone = dir_ + "/gone.dat";
  struct Case {
    int station;
    bool wired;
    ReportKind kind;
    Status::Code failure;
    const char* text;
  } cases[] = {{1, true, ReportKind::kIoError, Status::kIoError, "gone.dat"},
               {0, true, ReportKind::kIoError, Status::kIoError, "gone.dat"},
               {1, false, ReportKind::kFatal, Status::kInvalid, "channel 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.station) + (c.wired ? " wired" : " unwired"));
    Recorder recorder;
    NetState net(c.station, table_);
    net.SetReporter(&recorder);
    if (c.wired) {
      net.SetChannelLookup([gone](int, ChannelFile* f) {
        *f = {"F:GONE.DAT", gone};
        return true;
      });
    }
    int status = net.LogRecord(1, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(net.LastFailure().code(), c.failure);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].kind, c.kind);
    EXPECT_NE(recorder.heard[0].text.find(c.text), std::string::npos) << recorder.heard[0].text;
    if (c.kind == ReportKind::kIoError) {
      EXPECT_EQ(recorder.heard[0].text.rfind("Input/output error on ", 0), 0u);
    }
    EXPECT_TRUE(net.Log().empty());
  }
}

// Recovery replaces a file while it holds it alone; giving it back still
// ends the hold.
TEST_F(StationLog, ShareableAgainAfterTheFileWasReplaced) {
  NetState net(1, table_);
  int status = net.SetFileAttributes("NNNN", "F:CUST.MAP");
  ASSERT_EQ(status, 0);
  fs::remove(map_);
  int fd = open(map_.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  status = net.SetFileAttributes("SNNN", "F:CUST.MAP");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table_.OpenDescriptors(), 0u);
}

TEST_F(StationLog, PresenceHoldsCountOpens) {
  FileIdentity a, b, other;
  ASSERT_TRUE(NoteFileOpened(data_, &a, table_).ok());
  ASSERT_TRUE(NoteFileOpened(dir_ + "/alias.dat", &b, table_).ok());
  EXPECT_EQ(a, b);
  ASSERT_TRUE(other_table_.Pin(data_, &other).ok());
  EXPECT_TRUE(other_table_.HeldElsewhere(other, kPresenceOffset, LockKind::kExclusive));
  NoteFileClosed(b, table_);
  EXPECT_TRUE(other_table_.HeldElsewhere(other, kPresenceOffset, LockKind::kExclusive));
  NoteFileClosed(a, table_);
  EXPECT_FALSE(other_table_.HeldElsewhere(other, kPresenceOffset, LockKind::kExclusive));
  EXPECT_EQ(table_.OpenDescriptors(), 0u);

  ASSERT_TRUE(other_table_.MakeExclusive(data_).ok());
  Status held = NoteFileOpened(data_, &a, table_);
  EXPECT_EQ(held.code(), Status::kBusy);
  EXPECT_NE(held.message().find("in use by another station"), std::string::npos);
  EXPECT_EQ(table_.OpenDescriptors(), 0u);
  other_table_.MakeShareable(data_);
  other_table_.Unpin(other);
  EXPECT_EQ(other_table_.OpenDescriptors(), 0u);
}

TEST_F(StationLog, IndexCommandLockWaitsOrIsRefused) {
  IndexCommandLock mine(table_), theirs(other_table_);
  Status s = mine.Acquire(map_);
  ASSERT_TRUE(s.ok()) << s.message();
  s = theirs.Acquire(map_, LockWait::kNoWait);
  EXPECT_EQ(s.kind(), Status::kBusy);
  EXPECT_EQ(s.message(), map_ + " is locked by another station");
  mine.Release();
  s = theirs.Acquire(map_, LockWait::kNoWait);
  EXPECT_TRUE(s.ok()) << s.message();
  // A failure the system refused is told apart from a busy lock.
  s = mine.Acquire(dir_ + "/none.map");
  EXPECT_EQ(s.kind(), Status::kIoError);
  EXPECT_EQ(s.file(), dir_ + "/none.map");
  EXPECT_EQ(s.operation(), "lock");
}

}  // namespace
}  // namespace qz
