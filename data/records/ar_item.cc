// QZA1 and QZA3, the A/R item value list.  Layout in ar_item.h.
#include "data/records/ar_item.h"

#include "data/records/value_list.h"

namespace qz {

// Moves the 14 values of an A/R item between a value-list record and the working members. Reading
// stores through the pointers from Refs, while writing sends the copies from Values. The file
// holds no names, only order, so the two lists must agree position by position.
ArItemRecord::ArItemRecord(FileLayer& files) : files_(files) { ItemClear(); }

void ArItemRecord::ItemClear() { ClearValueRefs(Refs()); }

std::vector<ValueRef> ArItemRecord::Refs() {
  return {&arText1,   &arCustomerCode, &arNameKey,  &arItemType, &arText5,
          &arText6,   &arInt7,         &arDocument, &arInt9,     &arInt10,
          &arAmount1, &arAmount2,      &arAmount3,  &arAmount4};
}

std::vector<NamedField> ArItemRecord::Fields() {
  // Paired with Refs by position, so a name out of place would label another member's value.
  static const char* const kNames[] = {"arText1",   "arCustomerCode", "arNameKey", "arItemType",
                                       "arText5",   "arText6",        "arInt7",    "arDocument",
                                       "arInt9",    "arInt10",        "arAmount1", "arAmount2",
                                       "arAmount3", "arAmount4"};
  return NameRefs(kNames, Refs());
}

std::vector<Value> ArItemRecord::Values() const {
  // The int16_t members convert to integer values: arInt7 of -1 is stored as I-1;.
  return {arText1,    arCustomerCode, arNameKey, arItemType, arText5,   arText6,   arInt7,
          arDocument, arInt9,         arInt10,   arAmount1,  arAmount2, arAmount3, arAmount4};
}

Status ArItemRecord::ItemRead(int channel, int n) {
  return ReadValueList(files_, channel, n, Refs());
}

Status ArItemRecord::ItemWrite(int channel, int n) {
  return files_.PutValues(channel, n, Values());
}

}  // namespace qz
