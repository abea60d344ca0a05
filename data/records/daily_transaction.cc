// QZR2, the daily transaction value list.  Layout in daily_transaction.h.
#include "data/records/daily_transaction.h"

#include "data/records/value_list.h"

namespace qz {

// Moves one daily transaction between its working values and a value-list record. Refs gives
// pointers to the members, through which clearing, reading and naming reach them, while Values
// gives copies for writing. Position alone ties a value to its place in the record, so both lists
// and the names in Fields must keep the same order.
const char kEndKey[] = "~~~~~~~~";

DailyRecord::DailyRecord(FileLayer& files) : files_(files) { DailyDefaults(); }

void DailyRecord::DailyDefaults() {
  ClearValueRefs(Refs());
  // Set after the clearing, which covers dailyKey too and would otherwise leave it empty.
  dailyKey = kEndKey;
}

std::vector<ValueRef> DailyRecord::Refs() {
  return {&dailyText1,   &dailyKey,     &dailyType,    &dailyInt1,   &dailyText5,  &dailyText6,
          &dailyText7,   &dailyInt8,    &dailyText9,   &dailyInt10,  &dailyInt11,  &dailyAmount1,
          &dailyAmount2, &dailyAmount3, &dailyAmount4, &dailyInt16,  &dailyText17, &dailyText18,
          &dailyText19,  &dailyText20,  &dailyText21,  &dailyText22, &dailyAmount5};
}

std::vector<NamedField> DailyRecord::Fields() {
  static const char* const kNames[] = {
      "dailyText1",   "dailyKey",     "dailyType",    "dailyInt1",   "dailyText5",  "dailyText6",
      "dailyText7",   "dailyInt8",    "dailyText9",   "dailyInt10",  "dailyInt11",  "dailyAmount1",
      "dailyAmount2", "dailyAmount3", "dailyAmount4", "dailyInt16",  "dailyText17", "dailyText18",
      "dailyText19",  "dailyText20",  "dailyText21",  "dailyText22", "dailyAmount5"};
  // The entries point into this object, so they must not outlive it; a value set through one is
  // what the next DailyWrite stores.
  return NameRefs(kNames, Refs());
}

std::vector<Value> DailyRecord::Values() const {
  return {dailyText1,   dailyKey,     dailyType,    dailyInt1,   dailyText5,  dailyText6,
          dailyText7,   dailyInt8,    dailyText9,   dailyInt10,  dailyInt11,  dailyAmount1,
          dailyAmount2, dailyAmount3, dailyAmount4, dailyInt16,  dailyText17, dailyText18,
          dailyText19,  dailyText20,  dailyText21,  dailyText22, dailyAmount5};
}

Status DailyRecord::DailyRead(int channel, int n) {
  return ReadValueList(files_, channel, n, Refs());
}

Status DailyRecord::DailyWrite(int channel, int n) {
  return files_.PutValues(channel, n, Values());
}

}  // namespace qz
