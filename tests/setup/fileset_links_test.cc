// File initialization and links planted in the store: a link at a data,
// index or map file's name is never followed, so neither the file it points
// at is cut nor a dangling link's target made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "setup/fileset.h"
#include "setup/store_files.h"
#include "tests/setup/store_fixture.h"

namespace qz::testing {
namespace {

class FilesetLinksTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallTestTable();
  }
};

TEST_F(FilesetLinksTest, ALinkInTheStoreIsNeverFollowed) {
  TempDir outside(TempDir::Current::kNo);
  const std::string target = outside.Path("precious");
  WriteBytes(target, std::string(1500, 'p'));
  struct Plant {
    const char* name;
    std::string to;
  };
  for (const Plant& plant : {Plant{"QzC1.IDX", target}, Plant{"QzC1.MAP", target},
                             Plant{"QzC1.Dat", outside.Path("made-outside")}}) {
    SCOPED_TRACE(plant.name);
    std::error_code ec;
    for (const char* n : {"QzC1.Dat", "QzC1.IDX", "QzC1.MAP"}) fs::remove(n, ec);
    ASSERT_EQ(symlink(plant.to.c_str(), plant.name), 0);
    // A refused link may stop the program (an index that can not be made
    // is a stop): the choice runs in a child.
    pid_t pid = fork();
    if (pid == 0) {
      Program& p = NewProgram("Y");
      Fileset f(p);
      f.RunChoice(kChoiceCustomer);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadBytes(target), std::string(1500, 'p'));
    EXPECT_FALSE(fs::exists(outside.Path("made-outside")));
  }
}

}  // namespace
}  // namespace qz::testing
