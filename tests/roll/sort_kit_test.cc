// The sort kit on its own: the parameter text, every condition form, the
// order of the output, and its failures.
#include "data/sort_kit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qz {
namespace {

// A text with the fixed head over IN.DAT (record length 8), output OUT.DAT,
// key bytes 2..4, then the given conditions and the closing "0".
std::string Text(const std::string& conditions, const std::string& key = "2\\3\\A\\A\\0") {
  return "7\\1\\0\\0\\IN.DAT\\OUT.DAT\\0\\8\\N\\N\\0\\" + key + "\\N\\" + conditions + "0";
}

std::vector<int> Output() {
  std::string bytes = TempDir::Read("OUT.DAT");
  std::vector<int> numbers;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    numbers.push_back(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return numbers;
}

struct SortRun {
  int16_t status = -1;
  int16_t count = -1;
};
SortRun Sort(std::string text) {
  SortRun r;
  SortKit(text, r.status, r.count);
  return r;
}

class SortKitTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Records of 8 bytes: status letter, 3 key bytes, 4 more bytes.
  void Input(const std::vector<std::string>& records) {
    std::string bytes;
    for (const auto& r : records) bytes += r;
    TempDir::Write("IN.DAT", bytes);
  }
};

TEST_F(SortKitTest, OrdersByKeyBytesAndKeepsRecordOrderForEqualKeys) {
  Input({"OBBB1234", "OAAA1234",
         "O\xff\xff\xff"
         "1234",
         "OBBB0000", "O   1234", "OAAB1234"});
  SortRun r = Sort(Text(""));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 6);
  EXPECT_EQ(Output(), (std::vector<int>{5, 2, 6, 1, 4, 3}));  // 0xFF sorts last (unsigned)
  r = Sort(Text("", "2\\3\\A\\D\\0"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Output(), (std::vector<int>{3, 1, 4, 6, 2, 5}));
}

TEST_F(SortKitTest, EveryConditionFormSelects) {
  Input({"OAAA5 AB", "DBBB 5AB", "OCCC 5XY", "OAAB05AB", "ODDD 5A "});
  struct Case {
    const char* conditions;
    std::vector<int> records;
  } cases[] = {
      {"R\\1\\1\\A\\E\\O\\", {1, 4, 3, 5}},
      {"R\\1\\1\\A\\N\\O\\", {2}},
      {"R\\5\\2\\A\\E\\ 5\\", {2, 3, 5}},                 // " 5" and not "05" or "5 "
      {"R\\1\\1\\A\\E\\O\\R\\5\\2\\A\\E\\ 5\\", {3, 5}},  // every condition must hold
      {"R\\7\\2\\A\\E\\A\\", {5}},                        // a short value is blank-filled
      {"R\\2\\1\\A\\L\\C\\", {1, 4, 2}},
      {"R\\2\\1\\A\\G\\B\\", {3, 5}},
      {"R\\1\\1\\A\\E\\X\\", {}},
  };
  for (const Case& c : cases) {
    SortRun r = Sort(Text(c.conditions));
    EXPECT_EQ(r.status, 0) << c.conditions;
    EXPECT_EQ(r.count, static_cast<int16_t>(c.records.size())) << c.conditions;
    EXPECT_EQ(Output(), c.records) << c.conditions;
  }
}

TEST_F(SortKitTest, MalformedParameterTextsAnswerStatusOneAndWriteNothing) {
  Input({"OAAA1234"});
  const std::string good = Text("R\\1\\1\\A\\E\\O\\");
  ASSERT_EQ(Sort(good).status, 0);
  std::remove("OUT.DAT");
  const std::string bad[] = {
      "",
      "7",
      good.substr(0, good.size() - 2),  // no closing "0"
      good + "\\0",                     // a field left over
      "X" + good.substr(1),             // run mode not a number
      "7\\\\" + good.substr(3),         // empty tag
      "7\\1/\\" + good.substr(4),       // tag with a bad character
      "7\\1\\0\\0\\IN.DAT\\OUT.DAT\\0\\0\\N\\N\\0\\2\\3\\A\\A\\0\\N\\0",  // record length 0
      "7\\1\\0\\0\\IN.DAT\\OUT.DAT\\0\\8\\Q\\N\\0\\2\\3\\A\\A\\0\\N\\0",  // flag not Y/N
      Text("", "7\\3\\A\\A\\0"),                                          // key beyond the record
      Text("", "0\\3\\A\\A\\0"),                                          // key start 0
      Text("", "2\\3\\B\\A\\0"),                                          // key kind
      Text("", "2\\3\\A\\X\\0"),                                          // key order
      Text("R\\1\\1\\A\\E\\"),                                            // condition cut short
      Text("R\\1\\1\\A\\Q\\O\\"),                                         // comparison
      Text("S\\1\\1\\A\\E\\O\\"),                                         // not a condition
      Text("R\\8\\2\\A\\E\\OO\\"),                                        // beyond the record
      Text("R\\1\\1\\A\\E\\OO\\"),                                  // value longer than length
      Text("R\\-1\\1\\A\\E\\O\\"),                                  // negative start
      Text("R\\1\\99999999999\\A\\E\\O\\"),                         // huge length
      "7\\1\\0\\0\\\\OUT.DAT\\0\\8\\N\\N\\0\\2\\3\\A\\A\\0\\N\\0",  // no input name
  };
  for (const std::string& text : bad) {
    SortRun r = Sort(text);
    EXPECT_EQ(r.status, kSortBadParameters) << text;
    EXPECT_EQ(r.count, 0) << text;
  }
  EXPECT_FALSE(std::filesystem::exists("OUT.DAT"));
}

// Texts cut, spliced and changed at random from a good one: each answers a
// status (and never a crash); whatever is written is whole 2-byte records.
TEST_F(SortKitTest, MangledParameterTextsNeverCrash) {
  const std::string good = Text("R\\1\\1\\A\\E\\O\\R\\5\\2\\A\\N\\ 5\\");
  std::mt19937 rng(6202);
  const std::string alphabet = "\\0123456789ARENLGDYN -\xff";
  for (int trial = 0; trial < 1000; ++trial) {
    std::string text = good;
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + rng() % 3);
          break;
        case 2:
          if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()];
          break;
        default:
          text = text.substr(0, at);
      }
    }
    Input({"OAAA1234", "OBBB 5AB", "DCCC1234"});  // a mangled output name may have hit it
    SortRun r = Sort(text);
    ASSERT_TRUE(r.status >= 0 && r.status <= kSortTooMany) << text;
    if (r.status == 0) {
      ASSERT_GE(r.count, 0) << text;
      ASSERT_LE(r.count, 24) << text;  // 24 bytes of input, records of at least one
    } else {
      ASSERT_EQ(r.count, 0) << text;
    }
  }
}

TEST_F(SortKitTest, FilesMissingRefusedOrEmpty) {
  EXPECT_EQ(Sort(Text("")).status, kSortInputError);  // no input file
  std::string text = "7\\1\\0\\0\\..\\OUT.DAT\\0\\8\\N\\N\\0\\2\\3\\A\\A\\0\\N\\0";
  EXPECT_EQ(Sort(text).status, kSortInputError);  // a name that leaves the drive
  Input({});
  TempDir::Write("OUT.DAT", "old output of an earlier run");
  SortRun r = Sort(Text(""));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(std::filesystem::exists("OUT.DAT"));
  EXPECT_EQ(TempDir::Read("OUT.DAT"), "");  // replaced, not appended to
  TempDir::Write("IN.DAT", "OAAA1234OBB");  // a short last record is left out
  r = Sort(Text(""));
  EXPECT_EQ(r.count, 1);
  // Nothing but the output is left in the directory.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(SortKitTest, AFailedWriteLeavesTheOldOutputAndSaysWhy) {
  Input(std::vector<std::string>(2000, "OAAA1234"));
  TempDir::Write("OUT.DAT", "old");
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit size {
      1024, 1024
    };
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, SIG_IGN);
    SortRun r = Sort(Text(""));
    _exit(r.status == kSortOutputError && errno == EFBIG && r.count == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(TempDir::Read("OUT.DAT"), "old");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // no work file left
  Sort(Text(""));
  EXPECT_EQ(errno, 0);
}

TEST_F(SortKitTest, AFullFileOf32766RecordsComesOutWholeAndInOrder) {
  std::string bytes;
  for (int n = 1; n <= 32766; ++n) {
    int k = (n * 7919) % 32766;  // a shuffled key for every record
    char key[4];
    key[0] = static_cast<char>('A' + k / 1000 % 26);
    key[1] = static_cast<char>('0' + k / 100 % 10);
    key[2] = static_cast<char>('0' + k % 100 / 10);
    key[3] = 0;
    bytes += std::string("O") + key + std::to_string(k % 10) + "xyz";
  }
  TempDir::Write("IN.DAT", bytes);
  SortRun r = Sort(Text("R\\1\\1\\A\\E\\O\\"));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(static_cast<uint16_t>(r.count), 32766);
  std::vector<int> out = Output();
  ASSERT_EQ(out.size(), 32766u);
  for (size_t i = 1; i < out.size(); ++i) {
    std::string a = bytes.substr((out[i - 1] - 1) * 8 + 1, 3);
    std::string b = bytes.substr((out[i] - 1) * 8 + 1, 3);
    ASSERT_TRUE(a < b || (a == b && out[i - 1] < out[i])) << i;
  }
}

}  // namespace
}  // namespace qz
