// The screen-free add step: what it answers for a new customer, for a code
// or name key already on file and for keys the index can not take, and
// that only an added customer leaves anything in the file or the index.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "customer/new_customer.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

constexpr int kCustomers = 1;

class NewCustomerTest : public StoreTest {
 protected:
  NewCustomerResult Add(const std::string& code, const std::string& last,
                        const std::string& first) {
    Program& p = *p_;
    CustomerRecord c(p.files, p.net);
    EXPECT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
    c.CustomerDefaults("07/04/88", "1");
    c.code = code;
    c.lastName = last;
    c.firstName = first;
    NewCustomerResult r = AddNewCustomer(c, p.files, p.idx.kit, p.net);
    p.files.CloseFile(1);
    p.idx.IdxFileOp("K", 1);
    return r;
  }
};

TEST_F(NewCustomerTest, AddsOnceAndRefusesWhatIsOnFile) {
  NewCustomerResult first = Add("5551234", "SMITH", "JOHN");
  ASSERT_EQ(first.outcome, NewCustomerOutcome::kAdded) << first.message;
  EXPECT_EQ(first.record, 1);
  const std::string after_first = DataBytes(kCustomers);

  struct Case {
    const char* code;
    const char* last;
    const char* first;
    NewCustomerOutcome outcome;
  };
  const Case cases[] = {
      {"5551234", "OTHER", "ANN", NewCustomerOutcome::kAlreadyOnFile},     // same code
      {"5559999", "SMITH", "JOHNNY", NewCustomerOutcome::kAlreadyOnFile},  // same name key
      {"555\\999", "BROWN", "BOB", NewCustomerOutcome::kRefused},          // delimiter in code
      {"", "BROWN", "BOB", NewCustomerOutcome::kRefused},                  // no code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    NewCustomerResult r = Add(c.code, c.last, c.first);
    EXPECT_EQ(r.outcome, c.outcome) << r.message;
    EXPECT_EQ(DataBytes(kCustomers), after_first);
    EXPECT_EQ(Entries(kCustomers).size(), 2u);
  }

  NewCustomerResult second = Add("5559999", "BROWN", "BOB");
  ASSERT_EQ(second.outcome, NewCustomerOutcome::kAdded) << second.message;
  EXPECT_EQ(second.record, 2);
  EXPECT_EQ(FindKey(kCustomers, 1, "5559999"), 2);
  EXPECT_EQ(FindKey(kCustomers, 2, "BROWN  BOB"), 2);
  EXPECT_EQ(ReadCustomer(2)->lastName, "BROWN");
  IndexCheckResult check = Check(kCustomers);
  EXPECT_TRUE(check.ok) << check.fault;
}

// A record written but never indexed (a process killed between the write
// and the insert) is invisible and is written over by the next add.
TEST_F(NewCustomerTest, AnUnindexedRecordIsReused) {
  {
    Program& p = *p_;
    CustomerRecord c(p.files, p.net);
    ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
    c.CustomerDefaults("07/04/88", "1");
    c.code = "5550000";
    c.lastName = "GHOST";
    ASSERT_TRUE(c.CustomerWrite(1).ok());
    p.files.CloseFile(1);
    p.idx.IdxFileOp("K", 1);
  }
  NewCustomerResult r = Add("5550000", "REAL", "RON");
  ASSERT_EQ(r.outcome, NewCustomerOutcome::kAdded) << r.message;
  EXPECT_EQ(r.record, 1);
  EXPECT_EQ(ReadCustomer(1)->lastName, "REAL");
  EXPECT_EQ(DataBytes(kCustomers).size(), static_cast<size_t>(kCustomerRecordLength));
}

// A map whose high-water mark was lowered would hand out the number of a
// live customer: the add refuses instead of writing over it.
TEST_F(NewCustomerTest, DamagedIndexDoesNotOverwriteALiveCustomer) {
  ASSERT_EQ(Add("5551234", "SMITH", "JOHN").outcome, NewCustomerOutcome::kAdded);
  ASSERT_EQ(Add("5552345", "JONES", "MARY").outcome, NewCustomerOutcome::kAdded);
  const std::string before = DataBytes(kCustomers);
  {
    std::fstream map(dir_ + "/QzC1.MAP", std::ios::in | std::ios::out | std::ios::binary);
    map.seekp(1);
    map.write("\x01\x00\x00\x00", 4);  // high-water mark 1
  }
  NewCustomerResult r = Add("5559999", "BROWN", "BOB");
  EXPECT_NE(r.outcome, NewCustomerOutcome::kAdded);
  EXPECT_EQ(DataBytes(kCustomers), before);
  EXPECT_EQ(ReadCustomer(2)->lastName, "JONES");
}

}  // namespace
}  // namespace qz
