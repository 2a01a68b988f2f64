/*
 * Checks the loads, stores and appends against literal bytes, so the expected values do not depend
 * on the host's own byte order.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteOrderTest, ScalarsReadAndWriteInTheirFixedOrder) {
  // 0x82 and 0xF4 have their top bit set, so a sign extension while joining bytes would show.
  const BYTE bytes[4] = {0x01, 0x82, 0x03, 0xF4};
  EXPECT_EQ(qm::LoadLe16(bytes), 0x8201u);
  EXPECT_EQ(qm::LoadBe16(bytes), 0x0182u);
  EXPECT_EQ(qm::LoadLe32(bytes), 0xF4038201u);
  EXPECT_EQ(qm::LoadBe32(bytes), 0x018203F4u);

  BYTE out[4] = {};
  qm::StoreLe32(out, 0xF4038201u);
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(bytes, bytes + 4));
  qm::StoreLe16(out, 0xBEEF);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xBE);

  std::vector<BYTE> appended;
  qm::AppendLe16(appended, 0x8201);
  qm::AppendLe32(appended, 0x12345678);
  EXPECT_EQ(appended, (std::vector<BYTE>{0x01, 0x82, 0x78, 0x56, 0x34, 0x12}));
}

}  // namespace
