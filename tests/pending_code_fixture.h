#pragma once

#include <gtest/gtest.h>

#include "pending_code.h"

namespace console::test {

// Every test starts and ends with no I/O error code pending on its thread.
class PendingCodeTest : public ::testing::Test {
 protected:
  void SetUp() override { TakePendingIoCode(); }
  void TearDown() override { TakePendingIoCode(); }
};

}  // namespace console::test
