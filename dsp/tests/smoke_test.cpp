/*
 * Checks the translator end to end on two tiny programs: the first against its exact assembly
 * text, the second by building it, feeding four values and comparing computed results.
 */
#include <gtest/gtest.h>
#include "dsp/tests/DspRun.h"
namespace qm::test {
TEST(DspSmoke, Golden) {
  auto t = Translate("streamin in1, in2; streamout out1; float a=1.5; out1 = in1 + 2;");
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.text, "streamin in1, in2;\r\nstreamout out1;\r\nfloat a=1.5, _F_2=2;\r\n\r\n// '+' Operator\r\nmovaps xmm0,in1;\r\naddps xmm0,_F_2;\r\n\r\n// Assignment to 'out1'\r\nmovaps out1,xmm0;\r\n");
  CDspRun run;
  std::string err;
  ASSERT_TRUE(run.Build("streamin in1; streamout out1; out1 = in1 * 3 + 1;", &err)) << err;
  run.SetFloats("in1", {1, 2, 3, 4});
  ASSERT_TRUE(run.Init());
  ASSERT_TRUE(run.Sample(0));
  auto o = run.Floats("out1");
  // Value 0 is 1 * 3 + 1 = 4 and value 3 is 4 * 3 + 1 = 13.
  EXPECT_EQ(o[0], 4); EXPECT_EQ(o[3], 13);
}
}
