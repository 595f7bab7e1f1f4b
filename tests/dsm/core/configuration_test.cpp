// The configuration readers: the user's value over the machine's, values as
// long as the buffer, exact truth values, decimal text, and reads on two
// threads at once.
#include "core/configuration.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dsm_harness.h"

namespace {

using ConfigurationTest = dsmtest::DsmTest;

TEST_F(ConfigurationTest, ValueComesFromTheUserBeforeTheMachine) {
  endpoint->setMachineSetting("Both", "machine");
  endpoint->setUserSetting("Both", "user");
  endpoint->setMachineSetting("MachineOnly", "m");

  EXPECT_STREQ(_qlTalvorDSM_getConfigValue("Both").text, "user");
  EXPECT_STREQ(_qlTalvorDSM_getConfigValue("MachineOnly").text, "m");
  DsmConfigValue absent = _qlTalvorDSM_getConfigValue("Absent");
  EXPECT_FALSE(absent.found);
  EXPECT_STREQ(absent.text, "");

  // Record 0 is the read of "Both", the first one this test made.
  auto packet = endpoint->records(QLCMD_READ_CONFIG_VALUE).at(0).packet<QlReadConfigValuePacket>();
  EXPECT_EQ(packet.bufferSize, 256u);
  EXPECT_EQ(packet.header.kernelContext, kKernelContext);
}

// The kernel fills at most the buffer; a value of 256 bytes or more comes
// without its NUL, and the reader ends it inside the buffer.
TEST_F(ConfigurationTest, LongValueEndsWithinTheBuffer) {
  // 255 characters just fit with their NUL; 256 and 300 do not, and the text is cut to 255
  // characters in both cases.
  for (std::size_t length : {255u, 256u, 300u}) {
    SCOPED_TRACE(length);
    endpoint->setUserSetting("Long", std::string(length, '7'));
    DsmConfigValue value = _qlTalvorDSM_getConfigValue("Long");
    EXPECT_TRUE(value.found);
    EXPECT_EQ(std::strlen(value.text), 255u);
    // The cut text is still a number, far above the INT range, so it saturates. The default of 5
    // does not apply because the value was found.
    EXPECT_EQ(dsmConfigNumber("Long", 5), INT_MAX);
  }
}

TEST_F(ConfigurationTest, TruthValuesAreTheExactWords) {
  struct Row {
    const char* value;  // null: absent
    bool isTrue;
    bool isFalse;
  };
  // The two readers are not opposites: "true", "TRUE " with its trailing space and an absent value
  // are neither true nor false. A caller must pick the reader whose negative answer suits its
  // default.
  const std::vector<Row> rows = {
      {"TRUE", true, false},   {"FALSE", false, true}, {"true", false, false}, {"false", false, false},
      {"TRUE ", false, false}, {"T", false, false},    {"", false, false},     {nullptr, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "(absent)");
    // Without this the absent row would still find the value of the row before it.
    endpoint->clearSettings();
    if (row.value != nullptr) endpoint->setUserSetting("Flag", row.value);
    EXPECT_EQ(_qlTalvorDSM_isConfigTrue("Flag"), row.isTrue);
    EXPECT_EQ(dsmIsConfigFalse("Flag"), row.isFalse);
  }
}

TEST_F(ConfigurationTest, DecimalTextSaturates) {
  struct Row {
    const char* text;
    INT value;
  };
  // Leading white space and one sign are taken, then digits up to the first other character, so "-
  // 5" stops at the space and gives 0. 2147483648 is one above INT_MAX and saturates, while
  // -2147483648 is exactly INT_MIN.
  const std::vector<Row> rows = {
      {"42", 42},
      {" \t\n-17", -17},
      {"+8", 8},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
      {"007", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(dsmParseDecimal(row.text), row.value);
  }
  endpoint->setUserSetting("Number", "-3");
  EXPECT_EQ(dsmConfigNumber("Number", 9), -3);
  // The default stands in for a missing value, not for bad text: "abc" parses to 0.
  EXPECT_EQ(dsmConfigNumber("Absent", 9), 9);
}

// Each read has a buffer of its own: reads on two threads never see each
// other's values.
TEST_F(ConfigurationTest, ReadsOnTwoThreadsKeepTheirOwnValues) {
  dsmtest::TestContext second;
  bind(second, window, dc);
  second.record->kernelContext = kKernelContext + 1;
  // The two values differ in letter and in length, so text from the other thread's read, whole or
  // in part, fails the comparison.
  endpoint->setUserSetting("A", std::string(200, 'a'));
  endpoint->setUserSetting("B", std::string(100, 'b'));
  constexpr int kReads = 200;
  auto reader = [](dsmtest::TestContext* c, const char* name, std::string expected, int* mismatches) {
    // Each thread makes its own context current before it reads and clears it before it ends.
    dsmtest::DsmTest::makeCurrent(c);
    for (int i = 0; i < kReads; ++i) {
      if (_qlTalvorDSM_getConfigValue(name).text != expected) ++*mismatches;
    }
    dsmtest::DsmTest::makeCurrent(nullptr);
  };
  // Each thread counts into its own variable, which is read after the join, so the counters need
  // no lock.
  int mismatchesA = 0;
  int mismatchesB = 0;
  std::thread a(reader, &context, "A", std::string(200, 'a'), &mismatchesA);
  std::thread b(reader, &second, "B", std::string(100, 'b'), &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

}  // namespace
