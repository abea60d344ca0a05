// The station's printer as the lost-ticket listing reaches it: files
// appended to, links the station set followed, FIFOs, devices and commands
// that never take the listing given up after the wait limit (short here)
// instead of holding the program, and a missing directory said so.
#include "recovery/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QZ_DEVICE_WAIT_MS", "300", 1); }
  void TearDown() override { unsetenv("QZ_DEVICE_WAIT_MS"); }
  TempDir dir_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PrinterTest, PrintersThatNeverTakeTheListingAreGivenUp) {
  ASSERT_EQ(mkfifo("lonely.fifo", 0600), 0);
  std::ofstream("target.txt") << "before\n";
  fs::create_symlink("target.txt", "counter");
  fs::create_symlink("target.txt", "Station1.prn");  // planted at the suite's own name
  const std::string big(300000, 'x');                // more than a pipe holds
  // The printers that must be given up wait the short limit; those that
  // end by themselves get one no load reaches (a shell may take long to
  // start on a busy machine).
  const char* const kShort = "300";
  const char* const kLong = "120000";
  const struct {
    const char* what;
    std::string setting;
    std::string text;
    const char* wait_ms;
    bool ok;
    const char* error;
  } cases[] = {
      {"a FIFO without a reader", "lonely.fifo", "line", kShort, false,
       "lonely.fifo: open: no reader came within 300 ms"},
      {"a command that never reads nor ends", "|sleep 30", "line", kShort, false,
       "printer command sleep 30: did not finish within 300 ms"},
      {"a command that never reads a long listing", "|sleep 30", big, kShort, false,
       "printer command sleep 30: write: took nothing for 300 ms"},
      // Whether it ends before or after the listing is written, its status
      // is the reason given.
      {"a command that fails", "|exit 3", "line", kLong, false, "failed (status 3)"},
      {"a command that fails after a long listing", "|exit 3", big, kLong, false,
       "failed (status 3)"},
      {"a command that reads part and ends well", "|head -c 10 >/dev/null", big, kLong, false,
       "the reader went away before it took everything"},
      {"a path whose directory is missing", "no-such-dir/printer.txt", "line", kShort, false,
       "no-such-dir/printer.txt: its directory no-such-dir does not exist"},
      {"a link the station set: followed", "counter", "line", kLong, true, ""},
      {"the default file planted as a link: refused", "", "line", kShort, false, "symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("QZ_DEVICE_WAIT_MS", c.wait_ms, 1);
    StationPrinter printer(1, c.setting);
    printer.Print(c.text);
    printer.EndLine();
    const Status closed = printer.Close();
    EXPECT_EQ(closed.ok(), c.ok) << closed.message();
    EXPECT_NE(closed.message().find(c.error), std::string::npos) << closed.message();
  }
  EXPECT_EQ(Slurp("target.txt"), "before\nline\n");  // once, through the station's own link
}

TEST_F(PrinterTest, AFifoWithAReaderGetsTheWholeListing) {
  // A reader that comes and takes everything, however slowly a busy
  // machine runs it: a wait no load reaches.
  setenv("QZ_DEVICE_WAIT_MS", "120000", 1);
  ASSERT_EQ(mkfifo("printer.fifo", 0600), 0);
  std::string got;
  std::thread reader([&] { got = Slurp("printer.fifo"); });
  StationPrinter printer(2, "printer.fifo");
  printer.Print(std::string(200000, 'y'));
  printer.FormFeed();
  const Status closed = printer.Close();
  EXPECT_TRUE(closed.ok()) << closed.message();
  reader.join();
  EXPECT_EQ(got, std::string(200000, 'y') + "\f");
}

// The screen dump of a headless run on a FIFO nobody reads is given up, not
// waited for.
TEST_F(PrinterTest, AScreenFifoWithoutAReaderIsGivenUp) {
  ASSERT_EQ(mkfifo("screen.fifo", 0600), 0);
  ScreenImage image;
  const Status dumped = WriteScreenDump(image, "screen.fifo");
  EXPECT_FALSE(dumped.ok());
  EXPECT_EQ(dumped.file(), "screen.fifo");
  EXPECT_NE(dumped.reason().find("no reader came within 300 ms"), std::string::npos)
      << dumped.message();
}

}  // namespace
}  // namespace qz
