// Demo data for a new store (see demo_store.h).
#include "setup/demo_store.h"

#include <map>
#include <set>
#include <vector>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/index.h"
#include "data/keyed_files.h"
#include "data/records/ar_item.h"
#include "data/records/ar_tables.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "setup/store_files.h"

namespace qz {

namespace {

// Each file keeps its own channel through the whole run, and the same number names it to the index
// commands and to the file layer.
constexpr int kCustomerChannel = 1;
constexpr int kTicketChannel = 2;
constexpr int kPostingChannel = 3;
constexpr int kCurrentItemChannel = 4;
constexpr int kCreditChannel = 5;

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state moves by a fixed step and wraps at 64 bits, which is well defined for unsigned
    // numbers. The same seed therefore gives the same sequence of draws.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Below(100) gives 0 to 99, so Chance(30) is true for 0 to 29, Chance(0) never and Chance(100)
  // always. One number is drawn whatever the percentage.
  bool Chance(int percent) { return Below(100) < percent; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};

// Names are drawn by position and list size, so adding, removing or reordering entries changes the
// store that a given seed produces.
const char* const kLastNames[] = {
    "Smith",     "Johnson",   "Williams", "Brown",      "Jones",     "Miller",   "Davis",
    "Garcia",    "Rodriguez", "Wilson",   "Martinez",   "Anderson",  "Taylor",   "Thomas",
    "Hernandez", "Moore",     "Martin",   "Jackson",    "Thompson",  "White",    "Lopez",
    "Lee",       "Gonzalez",  "Harris",   "Clark",      "Lewis",     "Robinson", "Walker",
    "Perez",     "Hall",      "Young",    "Allen",      "Sanchez",   "Wright",   "King",
    "Scott",     "Green",     "Baker",    "Adams",      "Nelson",    "Hill",     "Ramirez",
    "Campbell",  "Mitchell",  "Roberts",  "Carter",     "Phillips",  "Evans",    "Turner",
    "Torres",    "Parker",    "Collins",  "Edwards",    "Stewart",   "Flores",   "Morris",
    "Nguyen",    "Murphy",    "Rivera",   "Cook",       "Rogers",    "Morgan",   "Peterson",
    "Cooper",    "Reed",      "Bailey",   "Bell",       "Gomez",     "Kelly",    "Howard",
    "Ward",      "Cox",       "Diaz",     "Richardson", "Wood",      "Watson",   "Brooks",
    "Bennett",   "Gray",      "James",    "Reyes",      "Cruz",      "Hughes",   "Price",
    "Myers",     "Long",      "Foster",   "Sanders",    "Ross",      "Morales",  "Powell",
    "O'Brien",   "McDonald",  "St. John", "Van Dyke",   "De La Cruz"};

const char* const kFirstNames[] = {
    "James",   "Mary",      "Robert",  "Patricia", "John",    "Jennifer", "Michael", "Linda",
    "David",   "Elizabeth", "William", "Barbara",  "Richard", "Susan",    "Joseph",  "Jessica",
    "Thomas",  "Sarah",     "Charles", "Karen",    "Daniel",  "Nancy",    "Matthew", "Lisa",
    "Anthony", "Betty",     "Mark",    "Margaret", "Donald",  "Sandra",   "Steven",  "Ashley",
    "Paul",    "Kimberly",  "Andrew",  "Emily",    "Joshua",  "Donna",    "Kenneth", "Michelle",
    "Ann M.",  "Carl J.",   "Rose E.", "Lee A."};

const char* const kBusinesses[] = {
    "Acme Plumbing",     "Blue Sky Realty",      "Cornerstone Bank",    "Downtown Diner",
    "Elm Street Dental", "First Baptist Church", "Grand Hotel",         "Harbor Marine",
    "Imperial Motors",   "Jade Garden",          "Keystone Law Office", "Lakeside Clinic",
    "Main St. Barbers",  "Northside Fitness",    "Oak Hill School",     "Pioneer Insurance"};

const char* const kStreets[] = {"Main St",  "Oak Ave", "Maple Dr",   "Elm St",     "Park Blvd",
                                "Cedar Ln", "Pine St", "Lake Rd",    "Hill St",    "River Rd",
                                "1st Ave",  "2nd St",  "Washington", "Lincoln Ave"};

struct Place {
  const char* city;
  const char* state;
  const char* zip;
};
const Place kPlaces[] = {{"Springfield", "IL", "62701"}, {"Chatham", "IL", "62629"},
                         {"Rochester", "IL", "62563"},   {"Sherman", "IL", "626840123"},
                         {"Riverton", "IL", "62561"},    {"Petersburg", "IL", "62675"}};

// Billing-cycle codes, stored right-justified: "5" is a blank and 5, which
// is another cycle than "05".
const char* const kCycleCodes[] = {"1", "1", "2", "2", "3", "4", "5", "05"};

const char* const kPhonePrefixes[] = {"211", "232", "483", "522", "544", "585", "698", "787"};

// The amounts are built as whole cents in int and become Decimal only here: 1234 is 12.34.
Decimal Cents(int cents) { return Decimal::FromScaled(cents, -2); }

std::string Pad(int n, int width) {
  // Zeros are only added, never digits cut: Pad(7, 4) is "0007", while a number longer than the
  // width stays whole.
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// mmddyy of a day some weeks before the run date (month and year of today).
std::string DateBefore(const std::string& today, int days_back) {
  // Expects month, day and two-digit year at offsets 0, 3 and 6, with one character between them.
  int month = std::atoi(today.substr(0, 2).c_str());
  int day = std::atoi(today.substr(3, 2).c_str());
  int year = std::atoi(today.substr(6, 2).c_str());
  // The step back is cut to 0 to 27 days, and a borrowed month counts as 28 days, so a borrowed
  // day exists in every month without a calendar. From 01-05-88, 20 days back gives 5 - 20 = -15,
  // then 13 in month 12 of year 87: "121387".
  day -= days_back % 28;
  while (day < 1) {
    day += 28;
    if (month == 1) {
      month = 12;
      year = year == 0 ? 99 : year - 1;  // December of the year before
    } else {
      --month;
    }
  }
  return Pad(month, 2) + Pad(day, 2) + Pad(year, 2);
}

// Run opens the files and calls AddCustomer once per customer, which in turn adds that customer's
// tickets and A/R items. One record object per file is reused, so it is reset before each filling.
// The random draws come from one generator, so a draw added or left out shifts everything after
// it.
class DemoWriter {
 public:
  DemoWriter(Program& p, const DemoOptions& o, DemoSummary* summary)
      : p_(p),
        o_(o),
        rnd_(o.seed),
        summary_(summary),
        customer_(p.files, p.net),
        ticket_(p.files, p.net),
        posting_(p.files),
        item_(p.files) {}

  Status Run();

 private:
  Status WriteCreditLimits();
  Status OpenIndexed(int row, int channel);
  Status AddCustomer();
  Status AddTicket(const std::string& code, const std::string& name_key);
  Status AddArItem(ArItemRecord& rec, int channel, const std::string& code,
                   const std::string& name_key, const std::string& type, int cents);
  Status IndexError(const std::string& what);
  // Inserts a record's keys.  The record limits above keep every file
  // within the numbers the index may hand out, so the kit's insert is sent
  // as it is, without first asking it for the number it would give.
  void Insert(int channel, const std::string& keys);
  // A random name; returns its number among all the names it can give.
  int MakeName(const char** last, const char** first, bool* business);
  // The name key of name number n, made once.
  // The number of name n's name key among the distinct name keys.
  int NameKeyNumber(int n);
  std::string NewPhone();

  Program& p_;
  // Held by reference, so the options must outlive the writer.
  const DemoOptions& o_;
  Random rnd_;
  DemoSummary* summary_;
  CustomerRecord customer_;
  TicketRecord ticket_;
  PostingRecord posting_;
  CurrentItemRecord item_;
  // Every customer code given out so far. Tickets and A/R items refer to their customer by this
  // code, so it may not repeat.
  std::set<std::string> codes_;
  // A large store has more customers than names, so most new customers
  // try many names for a free name key: the keys are made once, numbered,
  // and marked when taken.
  std::vector<int> key_number_of_name_;
  // Different names can give the same key, so this list can be shorter than the list of names.
  // name_key_taken_ runs parallel to it.
  std::vector<std::string> name_keys_;  // by key number
  std::vector<bool> name_key_taken_;
  // The phone code that a second customer may share with an "A" behind it.
  std::string last_phone_;
  int next_ticket_ = 1001;
  int next_document_ = 5001;
  // These three count over the whole run, not per customer, and are held against
  // kKeyedFileRecordLimit.
  int tickets_ = 0;
  int postings_ = 0;
  int current_items_ = 0;
};

Status DemoWriter::IndexError(const std::string& what) {
  // The message depends on the command's first letter, so this must be called before another
  // command replaces the text. A blank stands in when there is no command.
  char letter = p_.idx.IdxCommandText.empty() ? ' ' : p_.idx.IdxCommandText[0];
  return Status::Invalid(what + ":" + IdxState::ErrorMessage(p_.idx.IdxStatus, letter));
}

void DemoWriter::Insert(int channel, const std::string& keys) {
  // The command is the letter, the channel and the keys, parted by backslashes. A record with two
  // keys passes them already joined the same way. The outcome is left in IdxStatus and the record
  // number in IdxRecord, so callers read both before the next command.
  p_.idx.IdxCommandText = "I\\" + std::to_string(channel) + "\\" + keys;
  p_.idx.IdxCommand();
}

Status DemoWriter::WriteCreditLimits() {
  FileNames names;
  BuildFileNames(p_.run.FileTable, kRowCreditLimitTable, &names);
  Status s = p_.files.OpenRecordFile(kCreditChannel, names.dataFileName, names.recordLength);
  if (!s.ok()) return s;
  CreditLimitRecord credit(p_.files);
  const int limits[] = {250, 500, 1000, 2500, 5000};
  // Record n takes limits[n - 1], so record 1 is 250 and record 5 is 5000. AddCustomer draws its
  // credit limit codes from the same 1 to 5.
  for (int n = 1; n <= 5 && s.ok(); ++n) {
    s = credit.CreditLimitRead(kCreditChannel, n);
    if (!s.ok()) break;
    credit.creditText1 = "LIMIT " + std::to_string(limits[n - 1]);
    credit.creditLimit = Decimal::FromInt(limits[n - 1]);
    s = credit.CreditLimitWrite(kCreditChannel, n);
  }
  // A failure leaves the loop instead of returning, so the channel is closed in that case too and
  // s still holds the first failure.
  p_.files.CloseFile(kCreditChannel);
  return s;
}

Status DemoWriter::OpenIndexed(int row, int channel) {
  FileNames names;
  BuildFileNames(p_.run.FileTable, row, &names);
  p_.idx.IdxOpen(channel, names);
  if (p_.idx.IdxStatus != 0) return IndexError(names.indexFileName);
  if (!p_.files.IsOpen(channel)) return Status::Invalid(names.dataFileName + ": not opened");
  return Status::OK();
}

// Businesses take the numbers from 0, and people follow as last name times the count of first
// names plus first name. With 16 businesses and 44 first names, Mary Johnson (both at position 1)
// is 16 + 1 * 44 + 1 = 61. NameKeyNumber builds its table in this same order, so the two must
// change together.
int DemoWriter::MakeName(const char** last, const char** first, bool* business) {
  *business = rnd_.Chance(8);
  if (*business) {
    int b = rnd_.Below(static_cast<int>(std::size(kBusinesses)));
    *last = kBusinesses[b];
    *first = "";
    return b;
  }
  int l = rnd_.Below(static_cast<int>(std::size(kLastNames)));
  int f = rnd_.Below(static_cast<int>(std::size(kFirstNames)));
  *last = kLastNames[l];
  *first = kFirstNames[f];
  return static_cast<int>(std::size(kBusinesses)) + l * static_cast<int>(std::size(kFirstNames)) +
         f;
}

int DemoWriter::NameKeyNumber(int n) {
  // The whole table is built on the first call, and later calls only look up. n must be a number
  // that MakeName returned.
  if (key_number_of_name_.empty()) {
    std::map<std::string, int> numbers;
    auto add = [&](const char* last, const char* first) {
      std::string l = last, f = first, key;
      NameKeyOf(l, f, key);
      // The next free key number is offered with the key. If the key is already known, emplace
      // keeps the earlier number, and this name shares it.
      auto [it, added] = numbers.emplace(key, static_cast<int>(name_keys_.size()));
      if (added) name_keys_.push_back(key);
      key_number_of_name_.push_back(it->second);
    };
    for (const char* b : kBusinesses) add(b, "");
    for (const char* l : kLastNames)
      for (const char* f : kFirstNames) add(l, f);
    name_key_taken_.assign(name_keys_.size(), false);
  }
  return key_number_of_name_[static_cast<size_t>(n)];
}

std::string DemoWriter::NewPhone() {
  // Draws again until the number is not yet a customer code. Prefix "483" with 57 gives "4830057",
  // always seven digits.
  for (;;) {
    std::string phone = std::string(rnd_.Pick(kPhonePrefixes)) + Pad(rnd_.Below(10000), 4);
    if (!codes_.count(phone)) return phone;
  }
}

Status DemoWriter::AddTicket(const std::string& code, const std::string& name_key) {
  ticket_.TicketDefaults();
  const bool drop_in = rnd_.Chance(55);
  ticket_.ticketStatus = drop_in ? kTicketDropIn : 2;
  ticket_.ticketCode1 = code;
  ticket_.ticketCode2 = name_key;
  ticket_.ticketNumber = std::to_string(next_ticket_++);
  ticket_.ticketKeySuffix = 0;
  ticket_.ticketText1 = DateBefore(o_.today, rnd_.Below(20));
  int lines = 1 + rnd_.Below(4);
  int total = 0;
  for (int j = 1; j <= lines; ++j) {
    int pieces = 1 + rnd_.Below(3);
    // A piece costs 2.50 to 11.49, and the line holds the price for all its pieces: 3 pieces at
    // 4.00 store 1200 cents. The ticket's amount is the sum of its lines.
    int price = (250 + rnd_.Below(900)) * pieces;
    ticket_.LineInt(j, 1) = static_cast<int16_t>(10 + rnd_.Below(40));  // item code
    ticket_.LineInt(j, 6) = static_cast<int16_t>(pieces);
    ticket_.LineAmount(j) = Cents(price);
    total += price;
  }
  ticket_.ticketAmount1 = Cents(total);
  // TicketKeys gets copies, so a change it makes to these arguments does not reach the record. The
  // copied number also serves the error message.
  std::string c1 = ticket_.ticketCode1, number = ticket_.ticketNumber, c2 = ticket_.ticketCode2;
  ticket_.TicketKeys(0, ticket_.ticketStatus, c1, number, c2, ticket_.ticketKeySuffix);
  Insert(kTicketChannel, ticket_.ticketKey);
  if (p_.idx.IdxStatus != 0) return IndexError("ticket " + number);
  // The record goes to the number the insert just left in IdxRecord, so no other index command may
  // come between the two.
  Status s = ticket_.TicketWrite(p_.idx.IdxRecord);
  if (!s.ok()) return s;
  if (summary_ != nullptr) ++(drop_in ? summary_->drop_in_tickets : summary_->picked_up_tickets);
  return Status::OK();
}

Status DemoWriter::AddArItem(ArItemRecord& rec, int channel, const std::string& code,
                             const std::string& name_key, const std::string& type, int cents) {
  // The same record object serves item after item, so what the last one left must go first.
  rec.ItemClear();
  rec.arText1 = DateBefore(o_.today, rnd_.Below(25));
  rec.arCustomerCode = code;
  rec.arNameKey = name_key;
  rec.arItemType = type;
  // Postings and current items draw from one counter, so a document number is not used twice
  // across the two files.
  rec.arDocument = std::to_string(next_document_++);
  rec.arAmount1 = Cents(cents);
  std::string c = code, t = type, d = rec.arDocument, key;
  ItemKeyOf(c, t, d, key);
  Insert(channel, key);
  if (p_.idx.IdxStatus != 0) return IndexError("A/R item " + key);
  return rec.ItemWrite(channel, p_.idx.IdxRecord);
}

Status DemoWriter::AddCustomer() {
  CustomerRecord& c = customer_;
  c.CustomerDefaults(o_.today, "1");

  const char* last = "";
  const char* first = "";
  bool business = false;
  int key_number = 0;
  // Looks for a name whose key is still free, but gives up after 52 draws and takes a used one.
  // Name keys can therefore repeat in a large store, while codes cannot.
  for (int tries = 0;; ++tries) {
    key_number = NameKeyNumber(MakeName(&last, &first, &business));
    if (!name_key_taken_[static_cast<size_t>(key_number)] || tries > 50) break;
  }
  const std::string name_key = name_keys_[static_cast<size_t>(key_number)];
  const bool by_name = rnd_.Chance(30);
  std::string code;
  if (by_name) {
    code = name_key;
  } else if (!last_phone_.empty() && rnd_.Chance(6) && !codes_.count(last_phone_ + "A")) {
    code = last_phone_ + "A";  // a second customer on the same phone
  } else {
    code = NewPhone();
    last_phone_ = code;
  }
  // Only a name key can already be in use here, as the two phone branches have checked theirs.
  // Such a customer gets a phone code instead.
  if (codes_.count(code)) code = NewPhone();
  codes_.insert(code);
  // Marked even when the code is a phone number, because the name key goes into the index for
  // every customer.
  name_key_taken_[static_cast<size_t>(key_number)] = true;

  const Place& place = kPlaces[rnd_.Below(static_cast<int>(std::size(kPlaces)))];
  c.code = code;
  // Stored as the add screen stores what is typed: in upper case.
  c.lastName = UpperText(last);
  c.firstName = UpperText(first);
  c.address1 = UpperText(std::to_string(100 + rnd_.Below(9800)) + " " + rnd_.Pick(kStreets));
  c.address2 = rnd_.Chance(15) ? "APT " + std::to_string(1 + rnd_.Below(30)) : "";
  c.city = UpperText(place.city);
  c.state = UpperText(place.state);
  c.zip = place.zip;
  c.release = rnd_.Chance(20) ? "D" : "P";
  if (c.release == "D") c.route = "RT" + std::to_string(1 + rnd_.Below(6));
  c.customerClass = business ? "B" : "NW";
  c.ytdPieces = Decimal::FromInt(rnd_.Below(120));
  c.ytdSales = Cents(rnd_.Below(60000));
  c.ptdPieces = Decimal::FromInt(rnd_.Below(20));
  c.ptdSales = Cents(rnd_.Below(9000));
  // The last draw is made only when neither of the first two conditions holds. With the same seed,
  // all_accounts therefore gives different customers, not just more accounts.
  const bool account = o_.all_accounts || business || rnd_.Chance(30);
  if (account) {
    c.customerType = "A";
    // "1" and "2" stand twice in the list, so each comes up in 2 of 8 draws.
    c.billingCycle = rnd_.Pick(kCycleCodes);
    c.termsCode = std::to_string(rnd_.Below(3));
    c.creditLimitCode = std::to_string(1 + rnd_.Below(5));
    c.financeChargeFlag = rnd_.Chance(50) ? "Y" : "N";
    c.reference = business ? "Tax# " + std::to_string(10000 + rnd_.Below(89999)) : "";
  }

  // Keys first: the index hands out the record number.
  Insert(kCustomerChannel, code + "\\" + name_key);
  if (p_.idx.IdxStatus != 0) return IndexError("customer " + code);
  // Kept now, because the inserts for tickets and A/R items below overwrite IdxRecord. The
  // customer record itself is written last, when its balances are known.
  const int record = p_.idx.IdxRecord;

  // A large demo store stops adding tickets or A/R items to a full file
  // instead of running into the index overflow.
  int tickets = rnd_.Below(4);
  for (int t = 0; t < tickets && tickets_ < kKeyedFileRecordLimit; ++t, ++tickets_) {
    Status s = AddTicket(code, name_key);
    if (!s.ok()) return s;
  }

  if (account) {
    int postings = 1 + rnd_.Below(3);
    for (int k = 0; k < postings && postings_ < kKeyedFileRecordLimit; ++k, ++postings_) {
      // The first posting is always a charge, so an account never has payments alone. The current
      // items below follow the same rule.
      bool payment = k > 0 && rnd_.Chance(40);
      int cents = 500 + rnd_.Below(15000);
      Status s = AddArItem(posting_, kPostingChannel, code, name_key, payment ? "P" : "C", cents);
      if (!s.ok()) return s;
      if (summary_ != nullptr) ++summary_->postings;
    }
    // The balances as the last roll left them (the aged balances add up to
    // the previous balance; now and then a credit), and this cycle's
    // current items, whose charges and payments make the current balance.
    int age1 = rnd_.Chance(60) ? 500 + rnd_.Below(15000) : 0;
    int age2 = rnd_.Chance(25) ? 500 + rnd_.Below(8000) : 0;
    int age3 = rnd_.Chance(10) ? 500 + rnd_.Below(5000) : 0;
    int previous = age1 + age2 + age3;
    // A credit replaces the previous balance, and the aged balances go to zero with it, since none
    // of them can add up to a negative amount.
    if (rnd_.Chance(6)) {
      previous = -(500 + rnd_.Below(3000));
      age1 = age2 = age3 = 0;
    }
    int charges = 0, payments = 0;
    // A negative setting means 1 to 3 items at random, while 0 really means none.
    int items = o_.items_per_account >= 0 ? o_.items_per_account : 1 + rnd_.Below(3);
    for (int k = 0; k < items && current_items_ < kKeyedFileRecordLimit; ++k, ++current_items_) {
      bool payment = k > 0 && rnd_.Chance(25);
      int cents = payment ? 1000 + rnd_.Below(10000) : 300 + rnd_.Below(8000);
      Status s = AddArItem(item_, kCurrentItemChannel, code, name_key, payment ? "P" : "C", cents);
      if (!s.ok()) return s;
      (payment ? payments : charges) += cents;
      if (summary_ != nullptr) ++summary_->current_items;
    }
    // The charge is 1.5 percent of the two older balances, and age1 bears none. Whole-number
    // division drops the fraction of a cent: (2000 + 1333) * 15 / 1000 is 49.
    int finance = c.financeChargeFlag == "Y" ? (age2 + age3) * 15 / 1000 : 0;
    c.previousBalance = Cents(previous);
    c.age1Balance = Cents(age1);
    c.age2Balance = Cents(age2);
    c.age3Balance = Cents(age3);
    c.currentCharges = Cents(charges);
    c.currentPayments = Cents(payments);
    c.currentFinanceCharge = Cents(finance);
    c.ytdFinanceCharges = Cents(finance * (1 + rnd_.Below(6)));
    // Must agree with the fields set above and the items written. A previous balance of 3000,
    // charges of 1200, payments of 1000 and finance of 49 give 3249 cents.
    c.currentBalance = Cents(previous + charges - payments + finance);
    c.lastPaymentDate = payments > 0 ? DateBefore(o_.today, 10) : "";
    c.cycleRollDate = DateBefore(o_.today, 20 + rnd_.Below(6));
  }

  // Uses the number kept from the customer's own insert, not IdxRecord, which may by now belong to
  // a ticket or an item.
  Status s = c.CustomerWrite(record);
  if (!s.ok()) return s;
  // Counted only after the write succeeded, so a failed customer is missing from the totals
  // although its tickets and items may be in them.
  if (summary_ != nullptr) {
    ++summary_->customers;
    if (account) ++summary_->account_customers;
    if (by_name) ++summary_->name_code_customers;
    summary_->codes.push_back(code);
  }
  return Status::OK();
}

Status DemoWriter::Run() {
  // Without record locks (the store is out of every other station's
  // reach), the record modules' lock calls do nothing.
  const bool unlocked = o_.sole_user && !p_.net.HasNetwork();
  if (unlocked) p_.net.SetChannelLookup(nullptr);
  Status s = WriteCreditLimits();
  // Each step runs only while s is OK, so the first failure is kept and returned.
  if (s.ok()) {
    // The channel is set before the open, which is not given one as an argument.
    customer_.customerChannel = kCustomerChannel;
    s = customer_.CustomerOpen(p_.idx, p_.run.FileTable);
    // The index reports through IdxStatus apart from the returned Status, so both must be good
    // before going on.
    if (s.ok() && p_.idx.IdxStatus != 0) s = IndexError("customer index");
  }
  if (s.ok()) {
    ticket_.ticketChannel = kTicketChannel;
    s = ticket_.TicketOpen(p_.idx, p_.run.FileTable);
    if (s.ok() && p_.idx.IdxStatus != 0) s = IndexError("ticket index");
  }
  if (s.ok()) s = OpenIndexed(kRowArPostings, kPostingChannel);
  if (s.ok()) s = OpenIndexed(kRowArCurrentItems, kCurrentItemChannel);
  if (s.ok()) {
    // The command lock of every index stays, but no map file is closed and
    // reopened after each change.
    p_.idx.IdxCommandText = "Y\\4";
    p_.idx.IdxCommand();
  }
  // Stops at the first customer that fails. The summary then holds the counts up to that point.
  for (int i = 0; s.ok() && i < o_.customers; ++i) s = AddCustomer();
  // From here on the steps run after a failure too, so the index mode is set back and the files
  // are closed whatever happened.
  for (int channel : {kCustomerChannel, kTicketChannel, kPostingChannel, kCurrentItemChannel}) {
    p_.idx.IdxFileOp("K", channel);
  }
  p_.idx.IdxCommandText = "Y\\2";  // the programs' mode again
  p_.idx.IdxCommand();
  p_.files.CloseAllFiles();
  // Undoes the SetChannelLookup(nullptr) above, so that p can be used for normal work after this
  // run.
  if (unlocked) p_.net.UseFileLayer(p_.files);
  return s;
}

}  // namespace

Status WriteDemoStore(Program& p, const DemoOptions& options, DemoSummary* summary) {
  // Cleared first, because the writer only adds to the counts and a reused summary would mix two
  // runs.
  if (summary != nullptr) *summary = DemoSummary();
  DemoWriter writer(p, options, summary);
  return writer.Run();
}

}  // namespace qz
