// A scratch store for the record module tests: a fresh current directory
// (drive letters unmapped, so "F:" names lie in it), a file layer and a
// station without network wired to it.
#ifndef QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_
#define QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>

#include "data/locking.h"
#include "data/record_file.h"
#include "tests/support/temp_dir.h"

namespace qz {

// The records tests' scratch store: the shared temporary directory.
using ScratchDir = TempDir;

// Wires a station's lock layer to a file layer's channels.
inline void Wire(NetState& net, FileLayer& files) {
  net.SetChannelLookup([&files](int ch, ChannelFile* f) { return files.LookupChannel(ch, f); });
}

class RecordTest : public ::testing::Test {
 protected:
  RecordTest() { Wire(net_, files_); }

  ScratchDir dir_;
  FileLayer files_;
  NetState net_{0};
};

}  // namespace qz

#endif  // QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_
