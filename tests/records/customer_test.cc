// Customer record: the defaults record byte by byte, a round trip of every
// field with the read rules, carrying of unused bytes, and two station
// processes writing different customers at once.
#include "data/records/customer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/decimal.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

// Writes customers through CustomerRecord and checks both the raw bytes on disk and the fields
// read back. Except where an error is wanted, a test opens the record file as file 1 and defines
// the fields on it before it reads or writes. Records made inside one test share the fixture's
// file layer, and so file 1's buffer. The two-process tests fork instead: each child builds its
// own file layer and network state and reports by exit code, because a failed check in a child
// would not reach the parent.
const char kFile[] = "F:QZC1.DAT";

class CustomerTest : public RecordTest {
 protected:
  // The fields are defined again after each open. A record longer than the layout is accepted (256
  // is used below), one of 200 bytes is not.
  void Open(int record_length = kCustomerRecordLength) {
    ASSERT_TRUE(files_.OpenRecordFile(1, kFile, record_length).ok());
    ASSERT_TRUE(rec_.CustomerDefineFields().ok());
  }
  // Returns the stored bytes of record n, counted from 1: record 3 at length 248 starts at byte
  // 496. The file is closed before its bytes are read and reopened afterwards, so rec_ can go on
  // being used. The length must be the one the file was written with, or the slice falls in the
  // wrong place.
  std::string Record(int n, int length = kCustomerRecordLength) {
    files_.CloseFile(1);
    std::string all = dir_.Bytes("QZC1.DAT");
    Open(length);
    return all.substr(static_cast<size_t>((n - 1) * length), static_cast<size_t>(length));
  }

  // Built after the base class's files_ and net_, which it is given, and destroyed before them.
  CustomerRecord rec_{files_, net_};
};

TEST_F(CustomerTest, DefaultsRecord) {
  Open();
  rec_.CustomerDefaults("12/22/88", "5");
  ASSERT_TRUE(rec_.CustomerWrite(1).ok());
  const std::string r = Record(1);
  ASSERT_EQ(r.size(), 248u);
  EXPECT_EQ(r.substr(0, 1), "O");
  EXPECT_EQ(r.substr(1, 10), "X         ");
  EXPECT_EQ(r.substr(11, 30), "X" + std::string(29, ' '));
  EXPECT_EQ(r.substr(41, 92), std::string(92, ' '));  // first name to route
  EXPECT_EQ(r.substr(133, 2), "C ");
  EXPECT_EQ(r.substr(135, 2), " 1");
  EXPECT_EQ(r.substr(137, 2), "  ");
  EXPECT_EQ(r.substr(139, 2), "12");  // rep: first two characters of the date
  EXPECT_EQ(r.substr(141, 2), " 5");
  EXPECT_EQ(r.substr(143, 2), "NW");
  EXPECT_EQ(r.substr(145, 1), "P");
  EXPECT_EQ(r.substr(146, 8), " 0 0 0 0");
  EXPECT_EQ(r.substr(154, 27), std::string(27, ' '));
  EXPECT_EQ(r.substr(181, 1), "N");
  EXPECT_EQ(r.substr(182, 60), std::string(60, '\0'));  // fifteen zero amounts
  // The first 182 bytes are plain text; the amounts after them are binary, four bytes each, so
  // amount i (from 0) starts at 182 + 4 * i.
  for (int i = 0; i < 182; ++i) EXPECT_TRUE(r[i] >= 32 && r[i] <= 126) << "byte " << i;

  CustomerRecord back(files_, net_);
  ASSERT_TRUE(back.CustomerDefineFields().ok());
  ASSERT_TRUE(back.CustomerRead(1).ok());
  EXPECT_EQ(back.status, "O");
  EXPECT_EQ(back.code, "X         ");  // not a phone code: as stored
  EXPECT_EQ(back.messageCode, "0");
  EXPECT_EQ(back.branch, "5");
  EXPECT_EQ(back.cycleRollDate, "      ");  // a blank date keeps its spaces
  EXPECT_EQ(back.financeChargeFlag, "N");
  EXPECT_TRUE(back.currentBalance.IsZero());
}

TEST_F(CustomerTest, RoundTripOfEveryField) {
  Open();
  rec_.CustomerDefaults("01/02/89", "7");
  rec_.code = "2113333";
  rec_.lastName = "  WASHINGTON-SMYTHE OF THE GREAT LAKES";  // cut at 30
  rec_.firstName = " JOHN Q";
  rec_.address1 = "12 MAIN ST";
  rec_.address2 = "SUITE 5";
  rec_.city = "SPRINGFIELD";
  rec_.state = "IL";
  rec_.zip = "627011234";
  rec_.route = "R7";
  rec_.customerType = "A";
  rec_.billingCycle = "3";
  rec_.customerClass = "B";
  rec_.release = "D";
  rec_.messageCode = "12";
  rec_.termsCode = "9";
  rec_.taxCode = "10";
  rec_.creditLimitCode = "20";
  rec_.reference = " TAX EX 123";
  rec_.cycleRollDate = "123188";
  rec_.lastPaymentDate = "";
  rec_.financeChargeFlag = "Y";
  // The order matters for the values below: reserved2 is entry 14 and so gets 123456 + 14 =
  // 123470, that is 1234.70. previousBalance and ytdPieces are overwritten after the loop to try a
  // negative amount and one with too many digits.
  Decimal* amounts[] = {&rec_.currentPayments,   &rec_.ytdSales,
                        &rec_.ytdPieces,         &rec_.ptdSales,
                        &rec_.ptdPieces,         &rec_.lastYearFinanceCharges,
                        &rec_.previousBalance,   &rec_.currentBalance,
                        &rec_.currentCharges,    &rec_.age1Balance,
                        &rec_.age2Balance,       &rec_.age3Balance,
                        &rec_.ytdFinanceCharges, &rec_.currentFinanceCharge,
                        &rec_.reserved2};
  for (int i = 0; i < 15; ++i) *amounts[i] = Decimal::FromScaled(123456 + i, -2);
  rec_.previousBalance = Decimal::FromScaled(-98765, -2);
  rec_.ytdPieces = Decimal::FromInt(1234567);  // seven digits: six are kept
  ASSERT_TRUE(rec_.CustomerWrite(3).ok());

  const std::string r = Record(3);
  EXPECT_EQ(r.substr(1, 10), "2113333   ");
  EXPECT_EQ(r.substr(11, 30), "  WASHINGTON-SMYTHE OF THE GRE");
  // One-character codes are right-justified in their two bytes, while a two-character one such as
  // the tax code fills them.
  EXPECT_EQ(r.substr(137, 2), " 3");
  EXPECT_EQ(r.substr(150, 2), "10");

  CustomerRecord b(files_, net_);
  ASSERT_TRUE(b.CustomerDefineFields().ok());
  ASSERT_TRUE(b.CustomerRead(3).ok());
  EXPECT_EQ(b.code, "2113333");
  // Reading drops the two leading spaces that were stored, leaving 28 of the 30 characters.
  EXPECT_EQ(b.lastName, "WASHINGTON-SMYTHE OF THE GRE");
  EXPECT_EQ(b.firstName, " JOHN Q");  // rtrim only
  EXPECT_EQ(b.address1, "12 MAIN ST");
  EXPECT_EQ(b.address2, "SUITE 5");
  EXPECT_EQ(b.city, "SPRINGFIELD");
  EXPECT_EQ(b.state, "IL");
  EXPECT_EQ(b.zip, "627011234");
  EXPECT_EQ(b.route, "R7");
  EXPECT_EQ(b.customerType, "A");
  EXPECT_EQ(b.reserved1, "1");
  EXPECT_EQ(b.billingCycle, "3");
  // Taken by CustomerDefaults from the date 01/02/89; the test never sets it.
  EXPECT_EQ(b.rep, "01");
  EXPECT_EQ(b.branch, "7");
  EXPECT_EQ(b.customerClass, "B");
  EXPECT_EQ(b.release, "D");
  EXPECT_EQ(b.messageCode, "12");
  EXPECT_EQ(b.termsCode, "9");
  EXPECT_EQ(b.taxCode, "10");
  EXPECT_EQ(b.creditLimitCode, "20");
  EXPECT_EQ(b.reference, " TAX EX 123    ");  // as stored
  EXPECT_EQ(b.cycleRollDate, "123188");
  // An empty date is stored as six spaces and comes back as those spaces, not as an empty string.
  EXPECT_EQ(b.lastPaymentDate, "      ");
  EXPECT_EQ(b.financeChargeFlag, "Y");
  EXPECT_EQ(b.currentPayments, Decimal::FromScaled(123456, -2));
  EXPECT_EQ(b.previousBalance, Decimal::FromScaled(-98765, -2));
  // Rounded, not cut: 1234567 to six digits is 1234570, where cutting would give 1234560.
  EXPECT_EQ(b.ytdPieces, Decimal::FromInt(1234570));
  EXPECT_EQ(b.reserved2, Decimal::FromScaled(123470, -2));
}

// A bare seven-digit code loses its padding when read; the other codes tried here come back at the
// full ten characters, even the empty one.
TEST_F(CustomerTest, CodeReadRule) {
  Open();
  const struct {
    const char* code;
    const char* read;
  } cases[] = {
      {"2113333", "2113333"},      {"2113333ABC", "2113333ABC"}, {"SMITH", "SMITH     "},
      {"0000000AB", "0000000AB "}, {"", "          "},
  };
  int n = 1;
  for (const auto& c : cases) {
    rec_.CustomerDefaults("01/01/90", "1");
    rec_.code = c.code;
    ASSERT_TRUE(rec_.CustomerWrite(n).ok());
    ASSERT_TRUE(rec_.CustomerRead(n).ok());
    EXPECT_EQ(rec_.code, c.read) << "'" << c.code << "'";
    ++n;
  }
}

TEST_F(CustomerTest, UnusedBytesAreCarriedThroughReadAndWrite) {
  // A 256-byte file: filler and the bytes past 248 belong to nobody here.
  Open(256);
  rec_.CustomerDefaults("01/01/90", "1");
  ASSERT_TRUE(rec_.CustomerWrite(2).ok());
  // The length has to be given again, since Record reopens the file with it and the next steps
  // need 256-byte records.
  std::string raw = Record(2, 256);
  raw.replace(135, 2, "1 ");                                // reserved1 stored left-justified
  // The explicit count of 4 keeps the final zero byte, which would otherwise end the string.
  raw.replace(238, 4, std::string("\x41\x01\x20\x00", 4));  // reserved2 not normalised
  raw.replace(242, 14, "FILLER+TAIL-OK");
  // Puts the odd bytes on disk directly, past CustomerWrite, which would have stored its own form
  // of these fields.
  files_.RecordBuffer(1) = raw;
  ASSERT_TRUE(files_.PutRecord(1, 2).ok());

  ASSERT_TRUE(rec_.CustomerRead(2).ok());
  rec_.lastName = "JONES";
  ASSERT_TRUE(rec_.CustomerWrite(2).ok());
  std::string after = Record(2, 256);
  EXPECT_EQ(after.substr(11, 5), "JONES");
  // With the old name put back, the whole record must match byte for byte, so the name is all that
  // the write changed.
  after.replace(11, 30, raw.substr(11, 30));
  EXPECT_EQ(after, raw);

  // A reading of another record in between does not leak into the write.
  rec_.CustomerDefaults("01/01/90", "1");
  ASSERT_TRUE(rec_.CustomerWrite(3).ok());
  ASSERT_TRUE(rec_.CustomerRead(2).ok());
  // Both objects read through file 1's buffer, so after this read it no longer holds record 2.
  // Record 4 must still get the tail that rec_ read earlier.
  CustomerRecord other(files_, net_);
  ASSERT_TRUE(other.CustomerDefineFields().ok());
  ASSERT_TRUE(other.CustomerRead(3).ok());
  ASSERT_TRUE(rec_.CustomerWrite(4).ok());
  EXPECT_EQ(Record(4, 256).substr(242), "FILLER+TAIL-OK");

  // A changed amount is stored anew.
  ASSERT_TRUE(rec_.CustomerRead(2).ok());
  rec_.reserved2 = Decimal::FromInt(5);
  ASSERT_TRUE(rec_.CustomerWrite(2).ok());
  // Bytes 238 to 241 are reserved2, the last amount. Left alone it kept its odd bytes above; given
  // a new value it is encoded afresh.
  EXPECT_EQ(Record(2, 256).substr(238, 4), EncodeAmount(Decimal::FromInt(5)));
}

TEST_F(CustomerTest, ErrorsAreReportedNotHidden) {
  CustomerRecord rec(files_, net_);
  EXPECT_FALSE(rec.CustomerWrite(1).ok());  // no file open
  ASSERT_TRUE(files_.OpenRecordFile(1, kFile, 200).ok());
  EXPECT_FALSE(rec.CustomerDefineFields().ok());  // record too short for the layout
  // The short file has to be closed before Open can take file number 1 with the full length.
  files_.CloseFile(1);
  Open();
  EXPECT_TRUE(rec_.CustomerRead(9).IsNotFound());
  EXPECT_EQ(rec_.status, "");
}

// A station that holds the customer it edits keeps that lock through the
// write; only the whole-file name is cleared afterwards.
TEST_F(CustomerTest, HeldRecordLockSurvivesTheWrite) {
  NetState station(1);
  Wire(station, files_);
  CustomerRecord rec(files_, station);
  Open();
  ASSERT_TRUE(rec.CustomerDefineFields().ok());
  // Logs record 5 of file 1, the same record written below; record 0 would stand for the whole
  // file.
  int st = station.LogRecord(1, 5);
  st = station.LockRecordSet(0);
  ASSERT_EQ(st, 0);
  rec.CustomerDefaults("01/01/90", "1");
  ASSERT_TRUE(rec.CustomerWrite(5).ok());
  const auto log = station.Log();
  // One entry is left, still locked and ending in 0500 for record 5, so the write removed its own
  // whole-file entry and nothing else.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].locked);
  EXPECT_EQ(log[0].name.substr(12), "0500");
  station.ClearRecordSet();
}

// Two station processes write different customers at the same moment; the
// whole-file lock passes them one after the other and no write is lost.
TEST_F(CustomerTest, TwoStationsWritingAtOnce) {
  constexpr int kEach = 40;
  auto station = [&](int number) -> pid_t {
    pid_t pid = fork();
    // Only the child goes on from here; the parent returns with the pid, or with -1, which the
    // checks after the calls catch.
    if (pid != 0) return pid;
    FileLayer files;
    NetState net(number);
    Wire(net, files);
    CustomerRecord rec(files, net);
    // _exit leaves without running the fixture's destructors or the test framework's exit work,
    // which belong to the parent. The differing codes show which step failed.
    if (!files.OpenRecordFile(1, kFile, kCustomerRecordLength).ok()) _exit(10);
    if (!rec.CustomerDefineFields().ok()) _exit(11);
    for (int i = 0; i < kEach; ++i) {
      // Station 1 writes 1, 3 up to 79 and station 2 writes 2, 4 up to 80, so no record is written
      // twice and a missing one is a lost write.
      const int n = 2 * i + number;  // station 1 odd records, station 2 even
      rec.CustomerDefaults("01/01/90", std::to_string(number));
      rec.code = std::to_string(5550000 + n);
      rec.currentBalance = Decimal::FromInt(n);
      if (!rec.CustomerWrite(n).ok()) _exit(12);
    }
    if (!net.Log().empty()) _exit(13);  // the lock is cleared after each write
    // Closed by hand, as _exit runs no destructors.
    files.CloseAllFiles();
    _exit(0);
  };
  pid_t a = station(1);
  pid_t b = station(2);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t p : {a, b}) {
    int st = 0;
    ASSERT_EQ(waitpid(p, &st, 0), p);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
  Open();
  for (int n = 1; n <= 2 * kEach; ++n) {
    ASSERT_TRUE(rec_.CustomerRead(n).ok()) << n;
    EXPECT_EQ(rec_.code, std::to_string(5550000 + n));
    // Gives the writing station back from the record number: 2 - 1 = 1 for odd n, 2 - 0 = 2 for
    // even n.
    EXPECT_EQ(rec_.branch, std::to_string(2 - n % 2));
    EXPECT_EQ(rec_.currentBalance, Decimal::FromInt(n));
  }
}

// A write waits while another station holds the whole-file name.
TEST_F(CustomerTest, WriteWaitsForTheWholeFileLock) {
  // Two pipes set the order: the holder says on ready that it has the lock, then keeps it until a
  // byte arrives on go.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t holder = fork();
  if (holder == 0) {
    FileLayer files;
    NetState net(1);
    Wire(net, files);
    int st = 0;
    if (!files.OpenRecordFile(1, kFile, kCustomerRecordLength).ok()) _exit(10);
    st = net.LogRecord(1, 0);
    st = net.LockRecordSet(0);
    if (st != 0) _exit(11);
    char c = 'r';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    net.ClearRecordSet();
    _exit(0);
  }
  char c = 0;
  // Blocks until the lock is held, so the writer cannot start first and find the file free.
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  pid_t writer = fork();
  if (writer == 0) {
    FileLayer files;
    NetState net(2);
    Wire(net, files);
    CustomerRecord rec(files, net);
    if (!files.OpenRecordFile(1, kFile, kCustomerRecordLength).ok()) _exit(10);
    if (!rec.CustomerDefineFields().ok()) _exit(11);
    rec.CustomerDefaults("01/01/90", "2");
    rec.code = "5551234";
    _exit(rec.CustomerWrite(1).ok() ? 0 : 12);
  }
  usleep(300 * 1000);
  int st = 0;
  // With WNOHANG, 0 means the child is still running. The pause before gave the writer time to
  // finish if nothing had held it back.
  EXPECT_EQ(waitpid(writer, &st, WNOHANG), 0) << "the write did not wait";
  EXPECT_EQ(dir_.Bytes("QZC1.DAT").size(), 0u);
  c = 'g';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  // The holder clears its lock before it exits, so after this the writer is free to finish.
  ASSERT_EQ(waitpid(holder, &st, 0), holder);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ASSERT_EQ(waitpid(writer, &st, 0), writer);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(dir_.Bytes("QZC1.DAT").substr(1, 10), "5551234   ");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace qz
