// The settings table: registry (through the kernel) before environment, the
// string pool, busy and failed reads, refills.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ogl_env.h"
#include "icd_harness.h"

namespace {

// Environment variables set for one test.
class ScopedEnvironment {
 public:
  // Unsetting happens in the destructor, so the variables go away even when a failed ASSERT leaves
  // the test early, and the next test in this process does not see them.
  ~ScopedEnvironment() {
    for (const std::string& name : names_) ::unsetenv(name.c_str());
  }
  void set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
  }

 private:
  std::vector<std::string> names_;
};

const char* nameOf(int index) { return _qlOgl_envTable[index].name; }

// A null value becomes the text "<null>", because building a std::string from a null pointer is
// undefined and a missing setting must still compare and print.
std::string valueOf(int index) {
  const char* value = _qlOgl_envValue(index);
  return value != nullptr ? value : "<null>";
}

using Settings = icdtest::DriverTest;

TEST_F(Settings, TheNamesAreTheDocumentedOnesAndTheTableEnds) {
  EXPECT_STREQ(nameOf(QL_ENV_QLOGL_FORCE_RZM), "QLOGL_FORCE_RZM");
  EXPECT_STREQ(nameOf(QL_ENV_QLOGLINT_DUMP_VDS), "QLOGLINT_DUMP_VDS");
  EXPECT_STREQ(nameOf(QL_ENV_QLOGLINT_TXTR_SHMEM_THRESHOLD), "QLOGLINT_TXTR_SHMEM_THRESHOLD");
  EXPECT_STREQ(nameOf(QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION), "QLOGL_OPTIMIZE_DL_EXECUTION");
  // The number itself is checked here, since the last test of this group uses 28 directly.
  EXPECT_EQ(QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION, 28);
  // The entry after the last setting has a null name, so the table can be walked without knowing
  // its length.
  EXPECT_EQ(_qlOgl_envTable[QL_ENV_SETTINGS].name, nullptr);
}

// The flag inEnvironment tells a variable that is not set (case 5) from one that is set but empty
// (case 10); both have an empty string in environment.
struct SourceCase {
  int index;
  const char* user;     // null: none
  const char* machine;  // null: none
  std::string environment;
  bool inEnvironment;
  std::string expected;
};

TEST_F(Settings, RegistryFirstThenEnvironment) {
  // The lengths lie around the 256-byte buffer: 255 characters and the terminator just fit, 256 do
  // not. The environment drops a value that is too long, while the registry path cuts it to 255.
  const std::string chars255(255, 'a');
  const std::string chars256(256, 'b');
  const std::string chars300(300, 'c');
  const SourceCase cases[] = {
      {0, "user", nullptr, "", false, "user"},
      {1, nullptr, "machine", "", false, "machine"},
      {2, "EC", "OC", "", false, "EC"},                // the user's key before the machine's
      {3, "registry", nullptr, "environment", true, "registry"},
      {4, nullptr, nullptr, "environment", true, "environment"},
      {5, nullptr, nullptr, "", false, "<null>"},
      {6, "", nullptr, "environment", true, "environment"},  // an empty value falls back
      {7, nullptr, nullptr, chars255, true, chars255},
      {8, nullptr, nullptr, chars256, true, "<null>"},  // 256 characters are dropped
      {9, chars300.c_str(), nullptr, "", false, std::string(255, 'c')},  // cut to the buffer
      {10, nullptr, nullptr, "", true, "<null>"},  // an empty variable
  };
  ScopedEnvironment environment;
  // Each case has an index of its own, so all sources can be set first and one refill serves every
  // case.
  for (const SourceCase& c : cases) {
    if (c.user != nullptr) endpoint->setUserSetting(nameOf(c.index), c.user);
    if (c.machine != nullptr) endpoint->setMachineSetting(nameOf(c.index), c.machine);
    if (c.inEnvironment) environment.set(nameOf(c.index), c.environment);
  }
  _qlOgl_refillEnvTable();
  for (const SourceCase& c : cases) EXPECT_EQ(valueOf(c.index), c.expected) << nameOf(c.index);

  // Each setting was asked of the kernel on the desktop's DC.
  auto reads = endpoint->records(QLCMD_READ_CONFIG_VALUE);
  // One read for each setting, also for those that end up with the environment's value. The check
  // is fatal because reads[2] is used below.
  ASSERT_EQ(reads.size(), static_cast<std::size_t>(QL_ENV_SETTINGS));
  auto packet = reads[2].packet<QlReadConfigValuePacket>();
  EXPECT_EQ(reads[2].window, GetDesktopWindow());
  EXPECT_EQ(reads[2].input.size(), sizeof(QlReadConfigValuePacket));
  EXPECT_EQ(packet.header.flags, 0u);
  EXPECT_EQ(packet.header.kernelContext, 0u);
  EXPECT_EQ(packet.bufferSize, 256u);
  EXPECT_EQ(reads[2].outputSize, 0u);
}

TEST_F(Settings, BusyAndFailedReadsAreRetriedWithinTheBound) {
  endpoint->setUserSetting(nameOf(0), "registry");
  // Each queued answer spoils one read and costs one more, so three busy answers give
  // QL_ENV_SETTINGS + 3 reads.
  endpoint->queueAnswers(QLCMD_READ_CONFIG_VALUE, {QLESC_BUSY, QLESC_BUSY, QLESC_BUSY});
  _qlOgl_refillEnvTable();
  EXPECT_EQ(valueOf(0), "registry");
  EXPECT_EQ(endpoint->records(QLCMD_READ_CONFIG_VALUE).size(), QL_ENV_SETTINGS + 3u);

  endpoint->clearRecords();
  // An answer of 0 is retried just as a fault is, hence two extra reads.
  endpoint->queueAnswers(QLCMD_READ_CONFIG_VALUE, {QLESC_FAULT, 0});
  _qlOgl_refillEnvTable();
  EXPECT_EQ(valueOf(0), "registry");
  EXPECT_EQ(endpoint->records(QLCMD_READ_CONFIG_VALUE).size(), QL_ENV_SETTINGS + 2u);
}

TEST_F(Settings, AKernelBusyPastTheBoundFallsBackToTheEnvironment) {
  ScopedEnvironment environment;
  environment.set(nameOf(0), "environment");
  endpoint->setUserSetting(nameOf(0), "registry");
  // This answer is not used up, so every setting spends all its QL_ESCAPE_ATTEMPTS before the
  // environment is asked.
  endpoint->alwaysAnswer(QLCMD_READ_CONFIG_VALUE, QLESC_BUSY);
  _qlOgl_refillEnvTable();
  EXPECT_EQ(valueOf(0), "environment");
  EXPECT_EQ(endpoint->records(QLCMD_READ_CONFIG_VALUE).size(),
            static_cast<std::size_t>(QL_ENV_SETTINGS) * QL_ESCAPE_ATTEMPTS);
}

TEST_F(Settings, AFullPoolLeavesTheLaterSettingsUnset) {
  ScopedEnvironment environment;
  for (int index = 0; index < QL_ENV_SETTINGS; ++index) environment.set(nameOf(index), std::string(255, 'x'));
  _qlOgl_refillEnvTable();
  // 256 bytes a value; the pool keeps one of its 4,096 bytes free.
  for (int index = 0; index < QL_ENV_SETTINGS; ++index) {
    // Fifteen values take 15 * 256 = 3,840 bytes. A sixteenth would need all of the remaining 256,
    // one of which must stay free, so index 15 and those after it stay null.
    EXPECT_EQ(_qlOgl_envValue(index) != nullptr, index < 15) << index;
  }
}

TEST_F(Settings, FilledOncePerProcessAndAgainAtEachRefill) {
  endpoint->setUserSetting(nameOf(2), "EC");
  // Zero marks the table as not filled, so the next fill reads the settings; the second fill below
  // finds the mark set and keeps "EC".
  _qlOgl_envFilled.store(0);
  _qlOgl_fillEnvTable();
  EXPECT_EQ(valueOf(2), "EC");
  endpoint->setUserSetting(nameOf(2), "OC");
  _qlOgl_fillEnvTable();
  EXPECT_EQ(valueOf(2), "EC");

  // The pointer is taken before the refill: if the new value were written over the old one, it
  // would read "OC" afterwards.
  const char* before = _qlOgl_envValue(2);
  _qlOgl_refillEnvTable();
  EXPECT_EQ(valueOf(2), "OC");
  EXPECT_STREQ(before, "EC");  // a value read before the refill stays valid
}

TEST_F(Settings, ReadersOnAnotherThreadNeverSeeAHalfWrittenValue) {
  // Both values have the same length and one repeated letter, so any mixture of the two differs
  // from both.
  const std::string first(40, 'A');
  const std::string second(40, 'B');
  endpoint->setUserSetting(nameOf(28), first);
  // The table must hold the first value before the reader starts, since the reader also counts a
  // null as bad.
  _qlOgl_refillEnvTable();

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      const char* value = qlEnvValue(_qlOgl_envTable[28]);
      if (value == nullptr || (first != value && second != value)) ++bad;
    }
  });
  for (int refill = 0; refill < 200; ++refill) {
    // Even refills store the second value, so the very first one already changes what the table
    // holds, and so does each one after it.
    endpoint->setUserSetting(nameOf(28), refill % 2 == 0 ? second : first);
    _qlOgl_refillEnvTable();
  }
  // The reader loops until this flag is set, so the flag must come before the join; the count is
  // read once the thread has ended.
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
