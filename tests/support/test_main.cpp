// The main of every test program: each test runs on a private machine.
#include <gtest/gtest.h>

#include <memory>

#include "private_machine.h"

namespace qltest {
namespace {
std::unique_ptr<PrivateMachine> g_machine;

class PrivateMachinePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { g_machine = std::make_unique<PrivateMachine>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { g_machine.reset(); }
};
}  // namespace

PrivateMachine& currentMachine() { return *g_machine; }

}  // namespace qltest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new qltest::PrivateMachinePerTest);
  return RUN_ALL_TESTS();
}
