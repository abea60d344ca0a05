// The index layer: the command strings it builds, the shared state it
// leaves, its messages, the overflow stop and the fatal statuses.
#include "data/index.h"

#include "data/index_check.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "frame/screen_reporter.h"
#include "platform/exit_codes.h"
#include "screen/ui.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class LayerTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    idx_.IdxCommandText = "C\\G:CUST.IDX\\10\\2\\A\\1";
    idx_.IdxCommand();
    ASSERT_EQ(idx_.IdxStatus, 0);
    idx_.IdxFileOp("k", 1);
    ASSERT_EQ(idx_.IdxStatus, 0);
    idx_.IdxOpen(1, "G:CUST.IDX", "G:CUST.DAT", 64);
    ASSERT_EQ(idx_.IdxStatus, 0);
  }
  // Closes the pair and forges its map's high-water mark to 32766; the map
  // as forged.
  std::vector<uint8_t> ForgeHighWaterMark() {
    idx_.IdxFileOp("K", 1);
    std::vector<uint8_t> map = ReadBytes(Path("CUST.MAP"));
    map[1] = 0xFE;
    map[2] = 0x7F;
    WriteBytes(Path("CUST.MAP"), map);
    return map;
  }
  void Add(const std::string& code, const std::string& name) {
    idx_.IdxKeyOp("i", 1, code + "\\" + name);
    ASSERT_EQ(idx_.IdxStatus, 0);
  }

  Ui ui_{UiOptions::Headless("")};
  FileLayer files_;
  NetState net_{0};
  ScreenReporter reporter_{ui_};
  IdxState idx_{reporter_, files_, net_};
};

// The steps build on each other, since IdxRecord, IdxKeyNo and the key last found are inputs of
// the next operation as well as results of the last.
TEST_F(LayerTest, CommandStringsAndSharedState) {
  Add("5551234", "SMITH");
  EXPECT_EQ(idx_.IdxCommandText, "I\\1\\5551234\\SMITH");
  EXPECT_EQ(idx_.IdxRecord, 1);
  Add("5559999", "ADAMS");
  idx_.IdxKeyNo = "";  // taken as key 1
  idx_.IdxKeyOp("s", 1, "5551234");
  EXPECT_EQ(idx_.IdxCommandText, "S\\1\\1\\5551234");
  EXPECT_EQ(idx_.IdxStatus, 0);
  EXPECT_EQ(idx_.IdxRecord, 1);
  idx_.IdxGetKeyText(1, 10);  // a 7-character key: the three zero bytes dropped
  EXPECT_EQ(idx_.IdxKeyText, "5551234");
  // The position counts from 1: three characters from the fourth of 5551234 are 123.
  idx_.IdxGetKeyText(4, 3);
  EXPECT_EQ(idx_.IdxKeyText, "123");
  // The record field of this command is the 1 that the search left in IdxRecord.
  idx_.IdxStepOp("a", 1, "5551234");
  EXPECT_EQ(idx_.IdxCommandText, "A\\1\\1\\1\\5551234");
  EXPECT_EQ(idx_.IdxRecord, 2);
  // A record of 0 is sent as 1, as the command text below shows.
  idx_.IdxRecord = 0;
  idx_.IdxKeyNo = "2";
  idx_.IdxStepOp("E", 1, "SMITH");
  EXPECT_EQ(idx_.IdxCommandText, "E\\2\\1\\1\\SMITH");
  EXPECT_EQ(idx_.IdxRecord, 2);  // the entry before (SMITH, 1) is ADAMS
  idx_.IdxPositionOp("f", "2", "1");
  EXPECT_EQ(idx_.IdxCommandText, "F\\2\\1");
  EXPECT_EQ(idx_.IdxKeyNo, "2");
  idx_.IdxGetKeyText(1, 10);
  EXPECT_EQ(idx_.IdxKeyText, "ADAMS");
  idx_.IdxReplaceKey(1, 2, 1, "5559999", "5550000");
  EXPECT_EQ(idx_.IdxCommandText, "R\\1\\2\\1\\5559999\\5550000");
  EXPECT_EQ(idx_.IdxKeyNo, "1");
  EXPECT_EQ(idx_.IdxStatus, 0);
  // The delete takes its record number from IdxRecord and needs both current keys, so the first is
  // the replaced 5550000.
  idx_.IdxRecord = 2;
  idx_.IdxKeyOp("D", 1, "5550000\\ADAMS");
  EXPECT_EQ(idx_.IdxCommandText, "D\\2\\Y\\1\\5550000\\ADAMS");
  EXPECT_EQ(idx_.IdxStatus, 0);
  idx_.IdxKeyNo = "1";
  // Only 5551234 still begins with 555, so record 1 is the answer.
  idx_.IdxKeyOp("G", 1, "555");
  EXPECT_EQ(idx_.IdxStatus, 0);
  EXPECT_EQ(idx_.IdxRecord, 1);
  EXPECT_EQ(ui_.bell_count, 0);
}

// Statuses from 12 up to 16 are ordinary answers of a search, so they must not reach the message
// row.
TEST_F(LayerTest, NothingFoundShowsNoMessage) {
  idx_.IdxKeyNo = "1";
  idx_.IdxKeyOp("S", 1, "NOBODY");
  EXPECT_GE(idx_.IdxStatus, 12);
  EXPECT_EQ(ScreenRowText(ui_, 22).find("Command"), std::string::npos);
}

TEST_F(LayerTest, MessagesOfTheStatuses) {
  EXPECT_EQ(IdxState::ErrorMessage(22, 'O'),
            " * Command:O     22:Index File Not Created on Open * ");
  EXPECT_EQ(IdxState::ErrorMessage(6, 'D'), " * Command:D     6:Index Key Not Found On Delete * ");
  EXPECT_EQ(IdxState::ErrorMessage(145, 'S'), " * Command:S     145:Index Code Bad* ");
  // A status without a text of its own still gives a message, while 0 and 14, a search that found
  // no match, give none.
  EXPECT_EQ(IdxState::ErrorMessage(3, 'S'), " * Command:S     3:Index  * ");
  EXPECT_EQ(IdxState::ErrorMessage(0, 'S'), "");
  EXPECT_EQ(IdxState::ErrorMessage(14, 'S'), "");
}

TEST_F(LayerTest, MissingIndexIsShownAndTheDataFileStillOpened) {
  idx_.IdxOpen(2, "G:NONE.IDX", "G:NONE.DAT", 32);
  EXPECT_EQ(idx_.IdxStatus, 22);
  EXPECT_NE(ScreenRowText(ui_, 22).find("* Command:O     22:Index File Not Created on Open *"),
            std::string::npos)
      << ScreenRowText(ui_, 22);
  EXPECT_TRUE(files_.IsOpen(2));
}

// A batch job's reporter: it hears each error once, with its status and
// text, and the command's caller goes on without any wait.
TEST_F(LayerTest, ErrorsReachTheInstalledReporter) {
  struct Recorder : DataReporter {
    std::vector<DataReport> heard;
    void Report(const DataReport& report) override { heard.push_back(report); }
  } recorder;
  NetState net(0);
  // This second state shares the file layer but reports to the recorder, so the screen row stays
  // empty.
  IdxState idx(recorder, files_, net);
  idx.IdxOpen(2, "G:NONE.IDX", "G:NONE.DAT", 32);
  idx.IdxKeyNo = "1";
  idx.IdxKeyOp("S", 2, "NOBODY");  // status 11: the slot is not open
  ASSERT_EQ(recorder.heard.size(), 2u);
  EXPECT_EQ(recorder.heard[0].kind, ReportKind::kError);
  EXPECT_EQ(recorder.heard[0].status, 22);
  EXPECT_EQ(recorder.heard[0].text, " * Command:O     22:Index File Not Created on Open * ");
  EXPECT_EQ(recorder.heard[1].status, 11);
  EXPECT_EQ(ScreenRowText(ui_, 22).find("Command"), std::string::npos);
}

TEST_F(LayerTest, InsertBeyond32766StopsBeforeInserting) {
  Add("A", "B");
  const std::vector<uint8_t> map = ForgeHighWaterMark();
  idx_.IdxOpen(3, "G:CUST.IDX", "G:CUST2.DAT", 64);
  ASSERT_EQ(idx_.IdxStatus, 0);
  EXPECT_EXIT(idx_.IdxKeyOp("I", 3, "C\\D"), ::testing::ExitedWithCode(kExitStopped),
              "Index Overflow - Record 32766 Exceeded");
  IndexCheckResult c = CheckIndexPair(Path("CUST.IDX"), Path("CUST.MAP"));
  EXPECT_FALSE(c.ok);  // the forged mark: 32766 numbers, one live
  EXPECT_EQ(ReadBytes(Path("CUST.MAP")), map);
}

TEST_F(LayerTest, ReturnedRecordAbove32766Stops) {
  ForgeHighWaterMark();
  {
    IndexKit kit;  // the kit itself has no such limit
    ASSERT_EQ(Send(kit, "O\\G:CUST.IDX\\1").status, 0);
    ASSERT_EQ(Send(kit, "I\\1\\BIG\\NUMBER").record, 32767);
  }
  idx_.IdxOpen(1, "G:CUST.IDX", "G:CUST.DAT", 64);
  idx_.IdxKeyNo = "1";
  EXPECT_EXIT(idx_.IdxKeyOp("S", 1, "BIG"), ::testing::ExitedWithCode(kExitStopped),
              "Index Overflow");
}

TEST_F(LayerTest, CreateThatCannotCreateEndsTheProgram) {
  // Drive H points to a directory that does not exist, so the pair can not be created. An open
  // that fails is only reported, but this failure ends the program.
  setenv("QZ_DRIVES", ("G=" + dir_ + ";H=" + dir_ + "/missing").c_str(), 1);
  idx_.IdxCommandText = "C\\H:X.IDX\\10\\1\\A\\5";
  EXPECT_EXIT(idx_.IdxCommand(), ::testing::ExitedWithCode(kExitStopped),
              "Command:C     23:Index Out Of Directory Space");
}

// The layer reports a stop and fails the command; it never ends the
// program itself (frame/'s reporter does, in the death tests above).  An
// insert past 32766 inserts nothing, a record above 32766 is not handed on,
// and a create that cannot create keeps the kit's status.
TEST_F(LayerTest, StopsAreReportedAndTheCommandFails) {
  struct Recorder : DataReporter {
    std::vector<DataReport> heard;
    void Report(const DataReport& report) override { heard.push_back(report); }
  } recorder;
  Add("A", "B");
  const std::vector<uint8_t> map = ForgeHighWaterMark();
  FileLayer files;
  NetState net(0);
  IdxState idx(recorder, files, net);
  idx.IdxOpen(3, "G:CUST.IDX", "G:CUST2.DAT", 64);
  ASSERT_EQ(idx.IdxStatus, 0);
  idx.IdxKeyOp("I", 3, "C\\D");
  EXPECT_EQ(idx.IdxStatus, kIdxRecordLimit);
  EXPECT_EQ(idx.IdxRecord, 0);
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].kind, ReportKind::kFatal);
  EXPECT_EQ(recorder.heard[0].text, " * Index Overflow - Record 32766 Exceeded * ");
  EXPECT_EQ(IdxState::ErrorMessage(kIdxRecordLimit, 'I'), recorder.heard[0].text);
  idx.IdxFileOp("K", 3);
  ASSERT_TRUE(files.CloseFile(3).ok());
  EXPECT_EQ(ReadBytes(Path("CUST.MAP")), map);  // nothing inserted

  {
    IndexKit kit;  // the kit itself has no such limit
    ASSERT_EQ(Send(kit, "O\\G:CUST.IDX\\1").status, 0);
    ASSERT_EQ(Send(kit, "I\\1\\BIG\\NUMBER").record, 32767);
  }
  idx.IdxOpen(3, "G:CUST.IDX", "G:CUST2.DAT", 64);
  idx.IdxKeyNo = "1";
  idx.IdxKeyOp("S", 3, "BIG");
  EXPECT_EQ(idx.IdxStatus, kIdxRecordLimit);
  EXPECT_EQ(idx.IdxRecord, 0);
  ASSERT_EQ(recorder.heard.size(), 2u);
  EXPECT_EQ(recorder.heard[1].kind, ReportKind::kFatal);

  setenv("QZ_DRIVES", ("G=" + dir_ + ";H=" + dir_ + "/missing").c_str(), 1);
  idx.IdxCommandText = "C\\H:X.IDX\\10\\1\\A\\5";
  idx.IdxCommand();
  EXPECT_EQ(idx.IdxStatus, kIdxNoDirSpace);
  ASSERT_EQ(recorder.heard.size(), 3u);
  EXPECT_EQ(recorder.heard[2].kind, ReportKind::kFatal);
  EXPECT_NE(recorder.heard[2].text.find("Command:C     23:Index Out Of Directory Space"),
            std::string::npos);
}

}  // namespace
}  // namespace qz
