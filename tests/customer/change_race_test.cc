// Changing a customer's code or name while another station gives the same
// key to another customer: the new keys are tested again when the user
// saves, so no code or name key is ever held by two customers.  Runs the
// change operation in process; the other station's customer is written
// (through its own program state) while this one waits at "Save Changes ?".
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

class ChangeRaceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    alpha_ = AddCustomer({"5551111", "ALPHA", "AL"});
  }

  // Selects ALPHA, runs `changes` at the field numbers and answers Y;
  // `other` is written by the other station when the save question is
  // first asked.  After a refused save the script leaves without saving.
  // Returns every text the message bar showed when a key was read.
  std::vector<std::string> ChangeWhileAnotherStationAdds(const std::string& changes,
                                                         const CustomerSeed& other) {
    Program p(UiOptions::Headless("{TAB}" + changes + "{ESC}Y{ESC}{ESC}N{ESC}"));
    OnStore(p);
    CustomerMaint m(p);
    std::vector<std::string> messages;
    bool written = false;
    p.ui.before_key = [&](const Ui& ui) {
      messages.push_back(ScreenRowText(ui, 22));
      if (!written && ScreenRowText(ui, 25).find("Save Changes ?") != std::string::npos) {
        written = true;
        other_record_ = AddCustomer(other);
      }
    };
    RunCustomerOption(m, kOptionChange);
    EXPECT_TRUE(written);
    return messages;
  }

  int alpha_ = 0, other_record_ = 0;
};

bool Showed(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& m : messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ChangeRaceTest, CodeTakenMeanwhileIsNotSaved) {
  auto messages = ChangeWhileAnotherStationAdds("1{CR}5552222{CR}", {"5552222", "GREY", "GAIL"});
  EXPECT_TRUE(Showed(messages, " * Customer Already On File * "));
  EXPECT_EQ(CountKey(kCustomers, 1, "5552222"), 1);
  EXPECT_EQ(FindKey(kCustomers, 1, "5552222"), other_record_);
  EXPECT_EQ(FindKey(kCustomers, 1, "5551111"), alpha_);
  EXPECT_EQ(ReadCustomer(alpha_)->code, "5551111");
  EXPECT_TRUE(Check(kCustomers).ok);
}

TEST_F(ChangeRaceTest, NameKeyTakenMeanwhileIsNotSaved) {
  auto messages = ChangeWhileAnotherStationAdds("2{CR}BETA{CR}", {"5553333", "BETA", "AL"});
  EXPECT_TRUE(Showed(messages, " * Customer Already On File * "));
  EXPECT_EQ(CountKey(kCustomers, 2, "BETA   AL "), 1);
  EXPECT_EQ(FindKey(kCustomers, 2, "ALPHA  AL "), alpha_);
  EXPECT_EQ(ReadCustomer(alpha_)->lastName, "ALPHA");
  EXPECT_TRUE(Check(kCustomers).ok);
}

TEST_F(ChangeRaceTest, OtherKeyAddedMeanwhileLeavesTheSaveAlone) {
  auto messages = ChangeWhileAnotherStationAdds("1{CR}5552222{CR}", {"5554444", "GREY", "GAIL"});
  EXPECT_FALSE(Showed(messages, " * Customer Already On File * "));
  EXPECT_EQ(FindKey(kCustomers, 1, "5552222"), alpha_);
  EXPECT_EQ(FindKey(kCustomers, 1, "5551111"), 0);
  EXPECT_TRUE(Check(kCustomers).ok);
}

}  // namespace
}  // namespace qz
