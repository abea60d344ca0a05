// Adding a customer while another station adds the same one: the code and
// the name key are tested again when the user saves, so the customer is
// never on file twice.  Runs the add operation in process; the other
// station's customer is written (through its own program state) while this
// one waits at the final choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customer/maint.h"
#include "screen/ui.h"
#include "setup/store_maker.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

constexpr int kCustomers = 1;

class AddRaceTest : public StoreTest {
 protected:
  // Adds GREEN, GARY as a cash customer by phone 6667777 and saves; `other`
  // is written by the other station when the final choice is asked.
  // Returns every text the message bar showed when a key was read.
  std::vector<std::string> AddWhileAnotherStationAdds(const CustomerSeed& other) {
    Program p(UiOptions::Headless(
        "6667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S{ESC}"));
    OnStore(p);
    CustomerMaint m(p);
    std::vector<std::string> messages;
    bool written = false;
    p.ui.before_key = [&](const Ui& ui) {
      std::string bar = ScreenRowText(ui, 22);
      messages.push_back(bar);
      if (!written && bar.find("<R>=Redo  <S>=Save  <Esc>=Cancel") != std::string::npos) {
        written = true;
        other_record_ = AddCustomer(other);
      }
    };
    RunCustomerOption(m, kOptionAdd);
    EXPECT_TRUE(written);
    return messages;
  }

  int other_record_ = 0;
};

bool Showed(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& m : messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(AddRaceTest, CodeAddedMeanwhileByAnotherStationIsNotAddedTwice) {
  auto messages = AddWhileAnotherStationAdds({"6667777", "GREY", "GAIL"});
  EXPECT_TRUE(Showed(messages, " * Customer Already On File * "));
  EXPECT_EQ(CountKey(kCustomers, 1, "6667777"), 1);
  EXPECT_EQ(FindKey(kCustomers, 1, "6667777"), other_record_);
  EXPECT_EQ(FindKey(kCustomers, 2, "GREEN  GAR"), 0);
  EXPECT_EQ(ReadCustomer(other_record_)->lastName, "GREY");
  EXPECT_TRUE(Check(kCustomers).ok);
}

TEST_F(AddRaceTest, NameKeyAddedMeanwhileByAnotherStationIsNotAddedTwice) {
  auto messages = AddWhileAnotherStationAdds({"6668888", "GREEN", "GARY"});
  EXPECT_TRUE(Showed(messages, " * Customer Already On File * "));
  EXPECT_EQ(CountKey(kCustomers, 2, "GREEN  GAR"), 1);
  EXPECT_EQ(FindKey(kCustomers, 1, "6667777"), 0);
  EXPECT_TRUE(Check(kCustomers).ok);
}

TEST_F(AddRaceTest, OtherCustomerAddedMeanwhileLeavesTheSaveAlone) {
  auto messages = AddWhileAnotherStationAdds({"6669999", "GREY", "GAIL"});
  EXPECT_FALSE(Showed(messages, " * Customer Already On File * "));
  int rec = FindKey(kCustomers, 1, "6667777");
  ASSERT_NE(rec, 0);
  EXPECT_NE(rec, other_record_);
  EXPECT_EQ(FindKey(kCustomers, 2, "GREEN  GAR"), rec);
  EXPECT_EQ(ReadCustomer(rec)->lastName, "GREEN");
  EXPECT_TRUE(Check(kCustomers).ok);
}

}  // namespace
}  // namespace qz
