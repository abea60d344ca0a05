// The file layer: field encodings, record files, value-list records, text
// control files and the file helpers.
#include "data/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qz {
namespace {

TEST(FieldEncodingTest, Int16IsTwosComplementLowByteFirst) {
  struct Case {
    int16_t value;
    const char bytes[3];
  } cases[] = {{-1, "\xFF\xFF"},
               {2, "\x02\x00"},
               {300, "\x2C\x01"},
               {-32768, "\x00\x80"},
               {32767, "\xFF\x7F"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeInt16(c.value), std::string(c.bytes, 2)) << c.value;
    EXPECT_EQ(DecodeInt16(std::string(c.bytes, 2)), c.value);
  }
  EXPECT_EQ(DecodeInt16(""), 0);
}

TEST(FieldEncodingTest, TrimsRemoveBlanksOnly) {
  EXPECT_EQ(TrimmedText("  a b  "), "a b");
  EXPECT_EQ(LeftTrimmedText("  a  "), "a  ");
  EXPECT_EQ(RightTrimmedText("  a  "), "  a");
  EXPECT_EQ(TrimmedText("    "), "");
}

class RecordFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FileLayer files_;
};

TEST_F(RecordFileTest, FieldsCutAndPadText) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "REC.DAT", 16).ok());
  Field name, code, num;
  ASSERT_TRUE(files_.DefineFields(1, {{&name, 6}, {&code, 2}, {&num, 2}}).ok());
  PutLeft(name, "Abcdefgh");  // cut to six
  PutRight(code, "5");
  PutLeft(num, EncodeInt16(-1));
  EXPECT_EQ(name.Get(), "Abcdef");
  EXPECT_EQ(code.Get(), " 5");
  EXPECT_EQ(TrimmedText(code.Get()), "5");
  ASSERT_TRUE(files_.PutRecord(1, 1).ok());
  PutLeft(name, "ab");
  EXPECT_EQ(name.Get(), "ab    ");
  PutRight(code, "123");  // a longer text is cut to the width
  EXPECT_EQ(code.Get(), "12");
  ASSERT_TRUE(files_.GetRecord(1, 1).ok());
  EXPECT_EQ(name.Get(), "Abcdef");
  EXPECT_EQ(DecodeInt16(num.Get()), -1);
  // A filler lays fields further on.
  Field tail;
  ASSERT_TRUE(files_.DefineFields(1, {{&tail, 6}}, 10).ok());
  EXPECT_EQ(tail.offset(), 10);
  EXPECT_FALSE(files_.DefineFields(1, {{&tail, 7}}, 10).ok());
  EXPECT_EQ(tail.offset(), 10);  // unchanged after the refusal
}

TEST_F(RecordFileTest, WritingBeyondTheEndExtendsTheFile) {
  ASSERT_TRUE(files_.OpenRecordFile(3, "EXT.DAT", 10).ok());
  Field all;
  ASSERT_TRUE(files_.DefineFields(3, {{&all, 10}}).ok());
  PutLeft(all, "fifth");
  ASSERT_TRUE(files_.PutRecord(3, 5).ok());
  EXPECT_EQ(FileSize("EXT.DAT"), 50);
  EXPECT_EQ(files_.RecordCount(3), 5);
  ASSERT_TRUE(files_.GetRecord(3, 2).ok());
  EXPECT_EQ(all.Get(), std::string(10, '\0'));
  EXPECT_TRUE(files_.GetRecord(3, 6).IsNotFound());
  EXPECT_FALSE(files_.GetRecord(3, 0).ok());
  EXPECT_FALSE(files_.PutRecord(3, 32768).ok());
  files_.CloseFile(3);
  EXPECT_FALSE(files_.IsOpen(3));
  EXPECT_FALSE(files_.GetRecord(3, 1).ok());
}

TEST_F(RecordFileTest, ChannelsAreCheckedAndExposed) {
  ASSERT_TRUE(files_.OpenRecordFile(2, "A.DAT", 8).ok());
  EXPECT_GE(files_.Fd(2), 0);
  EXPECT_EQ(files_.HostPath(2), "A.DAT");
  EXPECT_EQ(files_.DosName(2), "A.DAT");
  EXPECT_FALSE(files_.OpenRecordFile(2, "B.DAT", 8).ok());  // already open
  EXPECT_FALSE(files_.OpenRecordFile(0, "B.DAT", 8).ok());
  EXPECT_FALSE(files_.OpenRecordFile(FileLayer::kMaxChannel + 1, "B.DAT", 8).ok());
  EXPECT_FALSE(files_.OpenRecordFile(4, "B.DAT", 0).ok());
  EXPECT_FALSE(files_.OpenRecordFile(4, "../B.DAT", 8).ok());
  files_.CloseAllFiles();
  EXPECT_FALSE(files_.IsOpen(2));
  EXPECT_EQ(files_.Fd(2), -1);
}

TEST_F(RecordFileTest, ValueListsKeepKindsEmptyTextsAndZeros) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "VL.DAT", 64).ok());
  ASSERT_TRUE(
      files_.PutValues(1, 2, {"", 0, Decimal(), "Smith, J", -1, Decimal::FromText("1234.56")})
          .ok());
  std::string empty = "x", name;
  Decimal zero = Decimal::FromInt(5), amount, from_int = Decimal::FromInt(9);
  int16_t minus_one = 0;
  ASSERT_TRUE(files_.GetValues(1, 2, {&empty, &from_int, &zero, &name, &minus_one, &amount}).ok());
  EXPECT_EQ(empty, "");
  EXPECT_TRUE(from_int.IsZero());  // an integer reads into a decimal
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(name, "Smith, J");
  EXPECT_EQ(minus_one, -1);
  EXPECT_EQ(amount.ToText(), "1234.56");
  // Every byte of the record is printable.
  files_.CloseFile(1);
  for (char c : TempDir::Read("VL.DAT").substr(64)) {
    EXPECT_TRUE(c >= 32 && c <= 126) << static_cast<int>(c);
  }
}

TEST_F(RecordFileTest, ValueListReadsFewerOrMoreValuesThanStored) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "VL.DAT", 64).ok());
  ASSERT_TRUE(files_.PutValues(1, 1, {"4", "a", "b"}).ok());
  std::string total, more = "x";
  int16_t missing = 7;
  ASSERT_TRUE(files_.GetValues(1, 1, {&total}).ok());
  EXPECT_EQ(total, "4");
  ASSERT_TRUE(files_.GetValues(1, 1, {&total, &more, &more, &more, &missing}).ok());
  EXPECT_EQ(more, "");
  EXPECT_EQ(missing, 0);
  // A record never written (a hole, or beyond the end) reads as empty values.
  ASSERT_TRUE(files_.PutValues(1, 3, {"x"}).ok());
  more = "y";
  EXPECT_TRUE(files_.GetValues(1, 2, {&more}).ok());
  EXPECT_EQ(more, "");
  EXPECT_TRUE(files_.GetValues(1, 9, {&more}).IsNotFound());
}

TEST_F(RecordFileTest, ValueListRefusesWhatDoesNotFitOrMatch) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "VL.DAT", 16).ok());
  ASSERT_TRUE(files_.PutValues(1, 1, {"keep"}).ok());
  Status s = files_.PutValues(1, 1, {"a text longer than sixteen"});
  EXPECT_EQ(s.code(), Status::kTooLong);
  std::string keep;
  ASSERT_TRUE(files_.GetValues(1, 1, {&keep}).ok());
  EXPECT_EQ(keep, "keep");  // nothing written
  EXPECT_FALSE(files_.PutValues(1, 1, {40000}).ok());
  EXPECT_FALSE(files_.PutValues(1, 1, {Decimal::Overflow()}).ok());

  ASSERT_TRUE(files_.PutValues(1, 2, {"abc", Decimal::FromText("2.5")}).ok());
  Decimal d;
  int16_t i = 0;
  EXPECT_TRUE(files_.GetValues(1, 2, {&d}).IsDamaged());         // text into number
  EXPECT_TRUE(files_.GetValues(1, 2, {&keep, &i}).IsDamaged());  // 2.5 into integer
  ASSERT_TRUE(files_.PutValues(1, 3, {"12", Decimal::FromInt(3)}).ok());
  ASSERT_TRUE(files_.GetValues(1, 3, {&i, &keep}).ok());  // numeric text, number as text
  EXPECT_EQ(i, 12);
  EXPECT_EQ(keep, "3");
  files_.CloseFile(1);

  TempDir::Write("BAD.DAT",
                 std::string("T99:ab", 6) + std::string(10, ' ') + "Q" + std::string(15, ' '));
  ASSERT_TRUE(files_.OpenRecordFile(1, "BAD.DAT", 16).ok());
  Status bad = files_.GetValues(1, 1, {&keep});
  EXPECT_TRUE(bad.IsDamaged());
  EXPECT_NE(bad.message().find("File BAD.DAT is damaged"), std::string::npos);
  EXPECT_TRUE(files_.GetValues(1, 2, {&keep}).IsDamaged());
}

class TextFileTest : public RecordFileTest {};

TEST_F(TextFileTest, WritesTheBasicSequentialForm) {
  ASSERT_TRUE(files_.OpenTextOutput(5, "OUT.TXT").ok());
  ASSERT_TRUE(files_.WriteText(5, {"", 1}).ok());
  ASSERT_TRUE(files_.WriteText(5, {-1}).ok());
  ASSERT_TRUE(files_.WriteText(5, {"F", Decimal::FromText("12.5"), "a b"}).ok());
  EXPECT_FALSE(files_.WriteText(5, {"say \"hi\""}).ok());
  files_.CloseFile(5);
  EXPECT_EQ(TempDir::Read("OUT.TXT"), "\"\",1\r\n-1\r\n\"F\",12.5,\"a b\"\r\n");
}

TEST_F(TextFileTest, ReaderOfEightTakesALineOfTwentyOneEmptyValues) {
  ASSERT_TRUE(files_.OpenTextOutput(1, "QzB1.Mas").ok());
  ASSERT_TRUE(files_.WriteText(1, std::vector<Value>(21, Value(""))).ok());
  files_.CloseFile(1);
  ASSERT_TRUE(files_.OpenTextInput(1, "QZB1.MAS").ok());
  std::string v[8];
  for (auto& x : v) x = "junk";
  ASSERT_TRUE(files_.ReadText(1, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]}).ok());
  for (auto& x : v) EXPECT_EQ(x, "");
  // The reader goes on with the ninth value.
  std::vector<std::string> rest(13);
  std::vector<ValueRef> refs;
  for (auto& r : rest) refs.emplace_back(&r);
  EXPECT_TRUE(files_.ReadText(1, refs).ok());
  std::string past;
  Status s = files_.ReadText(1, {&past});
  EXPECT_TRUE(s.IsDamaged());
  EXPECT_NE(s.message().find("QZB1.MAS"), std::string::npos);
}

TEST_F(TextFileTest, UnquotedEmptyValuesThenTheNextLine) {
  TempDir::Write("IN.TXT", std::string(20, ',') + "\r\n\"next\"\r\n");
  ASSERT_TRUE(files_.OpenTextInput(1, "IN.TXT").ok());
  std::vector<std::string> v(21, "junk");
  std::vector<ValueRef> refs;
  for (auto& x : v) refs.emplace_back(&x);
  ASSERT_TRUE(files_.ReadText(1, refs).ok());
  for (auto& x : v) EXPECT_EQ(x, "");
  std::string next;
  ASSERT_TRUE(files_.ReadText(1, {&next}).ok());
  EXPECT_EQ(next, "next");
}

TEST_F(TextFileTest, ReaderTakesUnquotedTextsLfAndReadsAcrossLines) {
  TempDir::Write("IN.TXT", "\"A\",  B c  ,7\n\"x,y\"\r\n-1 , 2.50\n,\n\x1a");
  ASSERT_TRUE(files_.OpenTextInput(1, "in.txt").ok());
  std::string a, b, xy, e1, e2;
  int16_t seven = 0, minus = 0;
  Decimal d;
  ASSERT_TRUE(files_.ReadText(1, {&a, &b}).ok());
  ASSERT_TRUE(files_.ReadText(1, {&seven, &xy, &minus, &d, &e1, &e2}).ok());
  EXPECT_EQ(a, "A");
  EXPECT_EQ(b, "B c");
  EXPECT_EQ(seven, 7);
  EXPECT_EQ(xy, "x,y");
  EXPECT_EQ(minus, -1);
  EXPECT_EQ(d.ToText(), "2.5");
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  EXPECT_TRUE(files_.ReadText(1, {&a}).IsDamaged());  // Ctrl-Z ends the file
}

TEST_F(TextFileTest, NumberOfTheWrongKindIsDamaged) {
  TempDir::Write("IN.TXT", "\"12\",abc,\n");
  ASSERT_TRUE(files_.OpenTextInput(1, "IN.TXT").ok());
  int16_t n;
  Decimal d = Decimal::FromInt(3);
  EXPECT_TRUE(files_.ReadText(1, {&n}).IsDamaged());  // quoted text into a number
  EXPECT_TRUE(files_.ReadText(1, {&d}).IsDamaged());  // unquoted text into a number
  ASSERT_TRUE(files_.ReadText(1, {&d}).ok());         // empty reads as 0
  EXPECT_TRUE(d.IsZero());
}

TEST_F(TextFileTest, MissingInputIsNotFound) {
  Status s = files_.OpenTextInput(1, "NONE.TXT");
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_FALSE(files_.IsOpen(1));
}

TEST_F(RecordFileTest, FileHelpersMatchNamesWithoutRegardToCase) {
  TempDir::Write("Qz1.Mas", "abc");
  EXPECT_TRUE(FileExists("QZ1.MAS"));
  EXPECT_EQ(FileSize("qz1.mas"), 3);
  EXPECT_EQ(FileSize("NONE.MAS"), 0);
  EXPECT_FALSE(FileExists("../Qz1.Mas"));
  EXPECT_TRUE(EraseFile("QZ1.MAS").ok());
  EXPECT_FALSE(FileExists("Qz1.Mas"));
  EXPECT_TRUE(EraseFile("QZ1.MAS").IsNotFound());
  EXPECT_EQ(EraseFile("F:a/b").code(), Status::kInvalid);
}

TEST_F(RecordFileTest, DrivesMapToDirectories) {
  std::filesystem::create_directory("data");
  setenv("QZ_DRIVES", (dir_.path() + "/data;G=").c_str(), 1);
  setenv("QZ_DRIVES", ("F=" + dir_.path() + "/data").c_str(), 1);
  ASSERT_TRUE(files_.OpenRecordFile(1, "F:QzC1.Dat", 4).ok());
  EXPECT_EQ(files_.HostPath(1), dir_.path() + "/data/QzC1.Dat");
  files_.CloseFile(1);
  EXPECT_TRUE(FileExists("f:QZC1.DAT"));
  EXPECT_FALSE(FileExists("G:QZC1.DAT"));  // an unmapped drive is the current directory
}

// A mapped channel reads and rewrites the records the file held when it was
// mapped in the file itself: another station's descriptor sees each rewrite
// at once and the other way round; records added since go through the file.
TEST_F(RecordFileTest, MappedRecordsAreTheFileItself) {
  FileLayer other;
  ASSERT_TRUE(files_.OpenRecordFile(1, "MAP.DAT", 16).ok());
  ASSERT_TRUE(other.OpenRecordFile(1, "MAP.DAT", 16).ok());
  Field mine, theirs;
  ASSERT_TRUE(files_.DefineFields(1, {{&mine, 16}}).ok());
  ASSERT_TRUE(other.DefineFields(1, {{&theirs, 16}}).ok());
  for (int rec = 1; rec <= 3; ++rec) {
    PutLeft(mine, "first " + std::to_string(rec));
    ASSERT_TRUE(files_.PutRecord(1, rec).ok());
  }
  files_.MapRecords(1);
  ASSERT_TRUE(files_.RecordsMapped(1));
  PutLeft(mine, "mapped 2");
  ASSERT_TRUE(files_.PutRecord(1, 2).ok());
  ASSERT_TRUE(other.GetRecord(1, 2).ok());
  EXPECT_EQ(TrimmedText(theirs.Get()), "mapped 2");
  PutLeft(theirs, "theirs 3");
  ASSERT_TRUE(other.PutRecord(1, 3).ok());
  ASSERT_TRUE(other.PutRecord(1, 4).ok());  // beyond the mapping
  ASSERT_TRUE(files_.GetRecord(1, 3).ok());
  EXPECT_EQ(TrimmedText(mine.Get()), "theirs 3");
  ASSERT_TRUE(files_.GetRecord(1, 4).ok());
  EXPECT_EQ(TrimmedText(mine.Get()), "theirs 3");
  ASSERT_TRUE(files_.PutValues(1, 1, {"values", 7}).ok());
  std::string text;
  int16_t n = 0;
  ASSERT_TRUE(other.GetValues(1, 1, {&text, &n}).ok());
  EXPECT_EQ(text, "values");
  EXPECT_EQ(n, 7);
  // A restore may cut the file back: the channel is no longer mapped.
  FileLayer::RecordBackup backup;
  ASSERT_TRUE(files_.BackUpRecord(1, 5, &backup).ok());
  ASSERT_TRUE(files_.PutRecord(1, 5).ok());
  ASSERT_TRUE(files_.RestoreRecord(1, backup).ok());
  EXPECT_FALSE(files_.RecordsMapped(1));
  EXPECT_EQ(files_.RecordCount(1), 4);
  // A file with a stretch that has no blocks is not mapped.
  ASSERT_TRUE(other.PutRecord(1, 2000).ok());
  files_.MapRecords(1);
  EXPECT_FALSE(files_.RecordsMapped(1));
}

// Another station cuts the file shorter under the mapping: the mapped
// record past the new end is gone, and reading or writing it answers as
// the file does (without the mapping from then on), whether its page is
// gone (SIGBUS) or holds the new end.
TEST_F(RecordFileTest, MappedRecordsPastAFileCutShorterGoThroughTheFile) {
  const int length = 256, page = static_cast<int>(sysconf(_SC_PAGESIZE)) / length;
  struct Case {
    const char* name;
    int records, kept, past;
  } cases[] = {{"PAGES.DAT", 2 * page, page, page + 2}, {"TAIL.DAT", 3, 2, 3}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(files_.OpenRecordFile(1, t.name, length).ok());
    Field mine;
    ASSERT_TRUE(files_.DefineFields(1, {{&mine, length}}).ok());
    for (int rec = 1; rec <= t.records; ++rec) {
      PutLeft(mine, "record " + std::to_string(rec));
      ASSERT_TRUE(files_.PutRecord(1, rec).ok());
    }
    files_.MapRecords(1);
    ASSERT_TRUE(files_.RecordsMapped(1));
    int other = open(files_.HostPath(1).c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ftruncate(other, static_cast<off_t>(t.kept) * length), 0);
    Status read = files_.GetRecord(1, t.past);
    EXPECT_EQ(read.code(), Status::kNotFound) << read.message();
    EXPECT_FALSE(files_.RecordsMapped(1));
    PutLeft(mine, "written again");
    ASSERT_TRUE(files_.PutRecord(1, t.past).ok());
    char bytes[14] = {};
    ASSERT_EQ(pread(other, bytes, 13, static_cast<off_t>(t.past - 1) * length), 13);
    EXPECT_STREQ(bytes, "written again");
    ASSERT_TRUE(files_.GetRecord(1, t.kept).ok());
    EXPECT_EQ(TrimmedText(mine.Get()), "record " + std::to_string(t.kept));
    close(other);
    files_.CloseFile(1);
  }
  // A write alone, through a page that is gone.
  ASSERT_TRUE(files_.OpenRecordFile(1, "PAGES.DAT", length).ok());
  ASSERT_TRUE(files_.PutRecord(1, page + 1).ok());  // no hole left
  files_.MapRecords(1);
  ASSERT_TRUE(files_.RecordsMapped(1));
  ASSERT_EQ(truncate(files_.HostPath(1).c_str(), static_cast<off_t>(page) * length), 0);
  ASSERT_TRUE(files_.PutValues(1, page + 2, {"values"}).ok());
  EXPECT_FALSE(files_.RecordsMapped(1));
  std::string text;
  ASSERT_TRUE(files_.GetValues(1, page + 2, {&text}).ok());
  EXPECT_EQ(text, "values");
}

// What the program's reporter hears from the file layer.
struct HeardReports : DataReporter {
  std::vector<DataReport> heard;
  void Report(const DataReport& report) override { heard.push_back(report); }
};

// A file size limit for this process alone, put back when done (only the
// soft limit moves, so it can be raised again).
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  struct rlimit old_ {};
};

// A write the system refuses comes back as kIoError naming the file and the
// reason, told to the reporter as "Input/output error on FILE: REASON"
// (the words the programs stop with), and the program goes on.  A record
// write that fails part-way through extending the file (the file size
// limit, as a full disk would) leaves the file at its old length, also
// when the file was cut shorter by someone else after this channel last
// saw its size.
TEST(FileIoTest, WriteErrorsComeBackNamingTheFile) {
  TempDir dir;
  {
    HeardReports reporter;
    FileLayer files;
    files.SetReporter(&reporter);
    ASSERT_TRUE(files.OpenTextOutput(1, "FULL.TXT").ok());
    // Point the channel's descriptor at a device that is always full.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, files.Fd(1));
    close(full);
    Status s = files.WriteText(1, {"x"});
    EXPECT_TRUE(s.IsIoError()) << s.message();
    EXPECT_EQ(s.file(), "FULL.TXT");
    EXPECT_EQ(s.reason(), "disk full");
    ASSERT_EQ(reporter.heard.size(), 1u);
    EXPECT_EQ(reporter.heard[0].kind, ReportKind::kIoError);
    EXPECT_EQ(reporter.heard[0].text, "Input/output error on FULL.TXT: disk full");
    // Counted, for work that checks before it commits.
    EXPECT_EQ(files.IoFailureCount(), 1u);
    EXPECT_EQ(files.LastIoFailure().message(), s.message());
  }
  struct Case {
    const char* name;
    bool cut_shorter;  // the file cut back to one record behind the channel
  } cases[] = {{"HALF.DAT", false}, {"CUT.DAT", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeardReports reporter;
    FileLayer files;
    files.SetReporter(&reporter);
    ASSERT_TRUE(files.OpenRecordFile(1, c.name, 248).ok());
    ASSERT_TRUE(files.PutRecord(1, 1).ok());
    const std::string path = files.HostPath(1);
    if (c.cut_shorter) {
      ASSERT_TRUE(files.PutRecord(1, 2).ok());
      ASSERT_EQ(truncate(path.c_str(), 248), 0);
    }
    Status s;
    {
      SizeLimit limit(248 + 100);
      s = files.PutRecord(1, 2);
    }
    EXPECT_TRUE(s.IsIoError()) << s.message();
    EXPECT_EQ(s.file(), c.name);
    EXPECT_EQ(s.reason(), "file size limit reached");
    ASSERT_EQ(reporter.heard.size(), 1u);
    EXPECT_EQ(reporter.heard[0].text,
              std::string("Input/output error on ") + c.name + ": file size limit reached");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 248);
    // The channel goes on: the record fits once the limit is gone.
    EXPECT_TRUE(files.PutRecord(1, 2).ok());
  }
}

// A file that may only be read: its write fails with the permission error,
// and nothing stops.
TEST(FileIoTest, WriteToAReadOnlyFileIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  {
    FileLayer files;
    ASSERT_TRUE(files.OpenRecordFile(1, "RO.DAT", 16).ok());
    ASSERT_TRUE(files.PutRecord(1, 1).ok());
  }
  ASSERT_EQ(chmod(dir.Path("RO.DAT").c_str(), 0444), 0);
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "RO.DAT", 16).ok());
  EXPECT_TRUE(files.GetRecord(1, 1).ok());
  Status s = files.PutValues(1, 1, {"x"});
  EXPECT_TRUE(s.IsIoError());
  EXPECT_EQ(s.reason(), "permission denied");
}

}  // namespace
}  // namespace qz
