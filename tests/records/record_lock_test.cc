// Record locks of a channel lie on the file its descriptor writes, found
// through the channel, not by looking its name up again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/ofd_lock.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

// Whether another station can lock record n of the file at path now.
bool OtherCanLock(const std::string& path, uint16_t record) {
  OfdLockTable other;
  FileIdentity id;
  Status pinned = other.Pin(path, &id);
  EXPECT_TRUE(pinned.ok()) << pinned.message();
  return other.Lock(id, RecordLockOffset(record), LockKind::kExclusive, LockWait::kNoWait).ok();
}

TEST_F(RecordTest, LockFollowsTheChannelsOpenFileWhenItsNameIsReused) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "F:CUST.DAT", 16).ok());
  const std::string path = files_.HostPath(1);
  const std::string moved = dir_.path() + "/moved.dat";
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  int fd = open(path.c_str(), O_CREAT | O_RDWR, 0644);  // a new file under the old name
  ASSERT_GE(fd, 0);
  close(fd);

  int status = net_.LogRecord(1, 3);
  ASSERT_EQ(status, 0);
  status = net_.LockRecordSet(0);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(OtherCanLock(moved, 3));  // the file the channel writes is locked
  EXPECT_TRUE(OtherCanLock(path, 3));    // the newcomer under the name is not
  files_.RecordBuffer(1).assign(16, 'x');
  ASSERT_TRUE(files_.PutRecord(1, 3).ok());
  status = net_.ClearRecord(1, 3);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(OtherCanLock(moved, 3));
  files_.CloseFile(1);
  EXPECT_EQ(dir_.Bytes("moved.dat").substr(32), std::string(16, 'x'));
}

}  // namespace
}  // namespace qz
