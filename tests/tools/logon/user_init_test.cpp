// The logon initialiser: the pool-size rule, the check with its writes,
// messages and restarts, the restart's results, and the program's escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config_store.h"
#include "platform/registry_support.h"
#include "qlp/message_box.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "reboot.h"
#include "support/fake_escape_endpoint.h"
#include "support/private_machine.h"
#include "user_init.h"
#include "win32/message_box.h"
#include "win32/modules.h"
#include "win32/security.h"
#include "win32/user32.h"

namespace {

using qllogon::CheckMemoryPool;

// Drives the logon initialiser against a simulated machine whose memory, user, message-box answers
// and failing steps are set by the test. A case resets the system, prepares the registry and those
// settings, runs the check or the whole program, then looks at the stored pool size, the boxes
// shown and the restarts requested. That state is shared by the process, so the reset has to come
// before the settings of a case. The last test adds a fake escape endpoint and the program's
// string table.
constexpr char kDevice[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
// The 64-bit type keeps products such as 960 * kMB in the width of the memory setting.
constexpr std::uint64_t kMB = 1u << 20;

void putText(const char* name, const std::string& value) {
  // Declared before the key, so it is still alive when the key is destroyed at the end of the
  // function.
  qlp::SystemAccess system;
  regtest::Key key;
  ASSERT_EQ(regtest::createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
  ASSERT_EQ(regtest::setString(key, name, value), ERROR_SUCCESS);
}

// PoolSize as stored, or nothing.
std::optional<std::string> poolSize() {
  // A missing key and a missing value both give nothing. The bytes are raw, so a text value still
  // carries its terminator: "8" comes back as two bytes.
  regtest::Key key;
  if (regtest::openKey(HKEY_LOCAL_MACHINE, kDevice, key) != ERROR_SUCCESS) return std::nullopt;
  const regtest::Read read = regtest::readValue(key, "PoolSize");
  if (read.result != ERROR_SUCCESS) return std::nullopt;
  return read.bytes;
}

// The boxes shown, as caption, type and text.
struct Box {
  std::string caption;
  UINT type;
  std::string text;
  // Caption, type and text must all match exactly, so a change of wording or of buttons fails the
  // comparison.
  bool operator==(const Box&) const = default;
};
std::vector<Box> boxes() {
  std::vector<Box> out;
  for (const qlp::MessageBoxRecord& record : qlp::messageBoxes()) out.push_back({record.caption, record.type, record.text});
  return out;
}
// Lets GoogleTest print a box readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.caption << " " << box.type << " \"" << box.text << "\"";
}

// The three kinds of box differ in icon and buttons; only the question can be answered with yes or
// no.
constexpr UINT kQuestion = MB_SYSTEMMODAL | MB_ICONERROR | MB_YESNO;
constexpr UINT kNotice = MB_SYSTEMMODAL | MB_ICONERROR | MB_OK;
constexpr UINT kWarning = MB_SYSTEMMODAL | MB_ICONWARNING | MB_OK;
const Box kRestartQuestion{"QL Brevane KQ", kQuestion, "Reboot required.  Reboot?"};
// This caption is written in another case than that of the other boxes, and the comparison is
// exact.
const Box kLogOnAsAdministrator{"QL BREVANE kq", kNotice,
                                "System administration required.\nLog out and log in again as Administrator."};
Box invalidMemory(int megabytes) {
  return {"QL Brevane KQ", kWarning,
          "Invalid memory configuration (" + std::to_string(megabytes) +
              " Mb) may result in poor graphics application performance"};
}

// The counts fit blocks that double from the candidate's size. With 64 MB and 8 taken, 56 =
// 8+16+32 gives 3. With 960 MB, 952 = 8+16+32+64+128+256 and then 256+128+64 gives 9. The chosen
// sizes fit the smallest candidate with at most seven blocks: 32 for 960 MB, 16 for 1088 MB, and 0
// for 1472 MB, where even 32 needs eight.
TEST(PoolSizeRule, BlockCountsAndTheChosenSize) {
  struct Case {
    DWORD megabytes;
    int counts[3];  // for 8, 16 and 32 MB
    int size;
  };
  const Case cases[] = {
      {64, {3, 2, 1}, 8},   {128, {4, 3, 2}, 8},     {512, {6, 5, 4}, 8},     {960, {9, 8, 7}, 32},
      {1088, {8, 7, 6}, 16}, {1472, {10, 9, 8}, 0}, {4096, {9, 8, 7}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.megabytes);
    const DWORD candidates[] = {8, 16, 32};
    for (int i = 0; i < 3; ++i) {
      // The second argument is what remains once the pool itself is taken off the memory.
      EXPECT_EQ(qllogon::CountPoolBlocks(candidates[i], c.megabytes - candidates[i]), c.counts[i]) << candidates[i];
    }
    EXPECT_EQ(qllogon::ChoosePoolSize(c.megabytes), c.size);
  }
  // With nothing left to cover, no block is needed.
  EXPECT_EQ(qllogon::CountPoolBlocks(8, 0), 0);
  EXPECT_EQ(qllogon::CountPoolBlocks(0, 5), 1);  // nothing covered: no block fits
}

// Each row is one logon. A differing size is written before the question is asked, so "no" still
// leaves the new value, while a user who is no administrator gets a notice and no write. At 1472
// MB, where the rule gives no size, the warning appears and 32 is the value aimed at.
TEST(MemoryPoolCheck, WritesMessagesAndRestartsByUserSizeAndAnswer) {
  struct Case {
    const char* what;
    std::uint64_t memory;
    bool administrator;
    // Nothing here means that the value is not created at all, which differs from an empty text.
    std::optional<std::string> current;  // PoolSize before
    // Takes the place of the computed size. It is read by its leading digits, so "64MB" equals a
    // stored "64" and nothing is written.
    std::optional<std::string> override;
    // Used up in the order of the boxes: in the 1472 MB case at 8, "ok" closes the warning and
    // "yes" answers the question.
    std::vector<std::string> answers;    // the script
    std::optional<std::string> after;    // PoolSize after
    std::vector<Box> boxes;
    bool restart;
  };
  const Case cases[] = {
      {"512 MB as installed", 512 * kMB, true, "8", {}, {}, "8", {}, false},
      {"100 MB counts as 128", 100 * kMB, true, "8", {}, {}, "8", {}, false},
      {"960 MB, restart", 960 * kMB, true, "8", {}, {"yes"}, "32", {kRestartQuestion}, true},
      {"960 MB, no restart", 960 * kMB, true, "8", {}, {"no"}, "32", {kRestartQuestion}, false},
      {"960 MB, not an administrator", 960 * kMB, false, "8", {}, {"yes"}, "8", {kLogOnAsAdministrator}, false},
      {"1472 MB at 32", 1472 * kMB, true, "32", {}, {}, "32", {invalidMemory(1472)}, false},
      {"1472 MB at 8", 1472 * kMB, true, "8", {}, {"ok", "yes"}, "32", {invalidMemory(1472), kRestartQuestion}, true},
      {"an override above the miniport's cap", 512 * kMB, true, "8", "64", {"yes"}, "64", {kRestartQuestion}, true},
      {"an override already in place", 960 * kMB, true, "64", "64MB", {}, "64", {}, false},
      {"nothing reported", 0, true, "32", {}, {}, "32", {}, false},
      {"more than 4 GB", std::uint64_t{6} << 30, true, "32", {}, {}, "32", {}, false},
      {"no PoolSize yet", 512 * kMB, true, {}, {}, {"no"}, "8", {kRestartQuestion}, false},
      {"leading digits", 512 * kMB, true, "8MB", {}, {}, "8MB", {}, false},
      {"an overflowing number", 512 * kMB, true, "99999999999999999999", {}, {"no"}, "8", {kRestartQuestion}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, such as its boxes and restart requests; the settings
    // below must follow it.
    qlp::resetSystem();
    // The row's index names a registry file of its own, so no value carries over between cases.
    // Subtracting the array works because c is a reference into it.
    qlp::setRegistryFile(qltest::currentMachine().directory() + "/" + std::to_string(&c - cases) + ".qlr");
    putText("OpenGL.DriverName", "qlbkqxkx");  // the device key is there
    if (c.current) putText("PoolSize", *c.current);
    if (c.override) putText("PoolSizeOverride", *c.override);
    qlp::setPhysicalMemory(c.memory);
    qlp::setAdministrator(c.administrator);
    qlp::setMessageBoxAnswers(c.answers);

    CheckMemoryPool();

    std::optional<std::string> after = poolSize();
    // Drops the terminator so that the table can use plain text; the two tests before it keep an
    // absent or empty value from being touched.
    if (after && !after->empty() && after->back() == '\0') after->pop_back();
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(boxes(), c.boxes);
    EXPECT_EQ(qlp::restartRequests().size(), c.restart ? 1u : 0u);
  }
}

TEST(MemoryPoolCheck, ANonTextValueCountsAsNoneAndIsReadAsThirteen) {
  {
    qlp::SystemAccess system;
    regtest::Key key;
    ASSERT_EQ(regtest::createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(regtest::setDword(key, "PoolSize", 8), ERROR_SUCCESS);
  }
  // A start value that is not a possible result shows that a failed read sets the number to zero.
  DWORD value = 99;
  EXPECT_EQ(qllogon::ReadPoolSize(value), 13);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(qllogon::ReadPoolSizeOverride(value), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(value, 0u);
  // The check goes on as if no size were stored: it writes one as text and asks about a restart.
  qlp::setMessageBoxAnswers({"no"});
  CheckMemoryPool();
  // The explicit length counts the terminator, which a plain literal would lose.
  EXPECT_EQ(poolSize(), std::string("8", 2));
  EXPECT_EQ(qllogon::ReadPoolSize(value), ERROR_SUCCESS);
  EXPECT_EQ(value, 8u);
}

TEST(MemoryPoolCheck, AFailedWriteOffersNoRestart) {
  putText("PoolSize", "8");
  qlp::setPhysicalMemory(960 * kMB);
  // The answer would agree to a restart if one were offered, so the empty request list at the end
  // means that the question was never asked.
  qlp::setMessageBoxAnswers({"yes"});
  // The registry's next commit cannot make its temporary file.
  const std::string blocker = qlp::registryFile() + ".tmp." + std::to_string(::getpid());
  // A directory under the temporary file's name keeps that file from being created. It goes again
  // right after the check.
  std::filesystem::create_directory(blocker);
  CheckMemoryPool();
  std::filesystem::remove(blocker);
  EXPECT_EQ(poolSize(), std::string("8", 2));
  const std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "QL Brevane KQ");
  // The notice has just an OK button, so there is nothing to agree to.
  EXPECT_EQ(shown[0].type, kNotice);
  EXPECT_NE(shown[0].text.find("could not be set to 32 MB"), std::string::npos) << shown[0].text;
  EXPECT_TRUE(qlp::restartRequests().empty());
}

// The result is the number of the step that failed, or 0. A restart may be requested only when no
// step fails.
TEST(Restart, EachStepThatFailsHasItsResult) {
  struct Case {
    std::optional<qlp::TokenStep> failing;
    int result;
  };
  for (const Case& c : {Case{std::nullopt, 0}, Case{qlp::TokenStep::OpenToken, 1},
                        Case{qlp::TokenStep::ShutdownPrivilege, 2}, Case{qlp::TokenStep::ExitWindows, 3}}) {
    SCOPED_TRACE(c.result);
    qlp::resetSystem();
    if (c.failing) qlp::failTokenStep(*c.failing);
    EXPECT_EQ(qltools::RebootSystem(), c.result);
    EXPECT_EQ(qlp::restartRequests().size(), c.result == 0 ? 1u : 0u);
  }
  ASSERT_EQ(qlp::restartRequests().size(), 0u);
  // The last case ended in a failure, so the flags are checked on a fresh, successful run.
  qlp::resetSystem();
  ASSERT_EQ(qltools::RebootSystem(), 0);
  EXPECT_EQ(qlp::restartRequests()[0].flags, EWX_SHUTDOWN | EWX_REBOOT);
}

TEST(LogonProgram, SendsTheReloadEscapeIgnoresItsAnswerAndChecksThePool) {
  qltest::FakeEscapeEndpoint endpoint;
  // Whether the driver accepts, faults or ignores the escape, the program must still exit with 0
  // and check the pool.
  for (int answer : {1, QLESC_FAULT, 0}) {
    SCOPED_TRACE(answer);
    qlp::resetSystem();
    // The endpoint outlives the rounds, so its records are cleared to let each round expect
    // exactly one.
    endpoint.clearRecords();
    endpoint.alwaysAnswer(QLCMD_RELOAD_COLOR_SETTINGS, answer);
    putText("PoolSize", "8");
    qlp::setPhysicalMemory(960 * kMB);
    qlp::setMessageBoxAnswers({"no"});
    // The question's text is looked up in this table, so it must be registered before the program
    // runs.
    qlp::registerStringTable(GetModuleHandleA(nullptr), qllogon::kStrings);

    qllogon::CUserInitApp app;
    EXPECT_EQ(qlp::classlib::runProgram(app), 0);

    const std::vector<qltest::EscapeRecord> sent = endpoint.records(QLCMD_RELOAD_COLOR_SETTINGS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, GetDesktopWindow());
    // The packet is the bare header, with no data after it and no room for an answer.
    EXPECT_EQ(sent[0].input.size(), sizeof(OglCmdHeader));
    EXPECT_EQ(sent[0].outputSize, 0u);
    const OglCmdHeader header = sent[0].packet<OglCmdHeader>();
    EXPECT_EQ(header.subCommand, QLCMD_RELOAD_COLOR_SETTINGS);
    EXPECT_EQ(header.flags, 0u);
    EXPECT_EQ(header.windowObject, 0u);
    EXPECT_EQ(header.reserved, 0u);
    EXPECT_EQ(header.kernelContext, 0u);
    // The check ran, its question from the program's string table.
    EXPECT_EQ(poolSize(), std::string("32", 3));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, qllogon::kStrings[1].text);
    putText("PoolSize", "8");
  }
  // The table belongs to the process, not to this test, so an empty one is put in its place at the
  // end.
  qlp::registerStringTable(GetModuleHandleA(nullptr), {});
}

}  // namespace
