// The board record: made at a board's first PDEV around the miniport's board
// information, the helper table read from the device key, the utility image
// bound by name; what the failures of the binding leave behind; ranges
// mapped once per board.
#include "display_fixture.h"
#include "support/fake_miniport.h"

namespace qltest {
namespace {

constexpr Mode k1024x768x32{1024, 768, 32, 75};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class BoardRecordTest : public DisplayDriverTest {};

TEST_F(BoardRecordTest, TwoPdevsOfOneBoardShareOneRecordAndOneUtilityBinding) {
  registerCountingUtility("countut");
  // Set before the first enable, because the utility is bound when the record is made and not at a
  // later PDEV.
  setDeviceText("QlUtils.DriverName", "countut");
  DHPDEV first = enablePdev(k1024x768x32);
  ASSERT_NE(first, nullptr);
  BoardRecord& record = recordOf(first);
  EXPECT_EQ(record.info.pdevRefs, 1u);
  EXPECT_EQ(record.info.hDriver, device().handle);
  EXPECT_EQ(record.pdevList, &pdevOf(first));
  EXPECT_NE(record.info.poolInterface, nullptr);
  EXPECT_EQ(countingUtility().entries, 1);
  const auto mappings = board::machine().mappings().size();
  const void* registers = record.info.rangeList[1].virtualAddress;

  // The helper table is read again for the second PDEV.
  setDeviceText("OpenGL.DriverName", "otherogl");
  DHPDEV second = enablePdev(k1024x768x32);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&recordOf(second), &record);
  EXPECT_EQ(record.info.pdevRefs, 2u);
  EXPECT_EQ(record.info.pdevCount, 2);
  EXPECT_STREQ(rowOf(second, HelperRow::OpenGL).DriverName, "otherogl");
  EXPECT_EQ(countingUtility().entries, 1);
  // Its ranges are the first PDEV's: nothing mapped again.
  EXPECT_EQ(board::machine().mappings().size(), mappings);
  EXPECT_EQ(record.info.rangeList[1].virtualAddress, registers);
  // Linked both ways, newest first.
  EXPECT_EQ(record.pdevList, &pdevOf(second));
  EXPECT_EQ(pdevOf(second).older, &pdevOf(first));
  EXPECT_EQ(pdevOf(first).newer, &pdevOf(second));

  // The older PDEV closes first, so the list loses its tail while the newer one is still linked.
  close(first);
  close(second);
  // Reading through the reference relies on the record outliving both PDEVs; closing the last one
  // empties the list but does not free the record.
  EXPECT_EQ(record.info.pdevRefs, 0u);
  EXPECT_EQ(record.pdevList, nullptr);
  // The record stays: a third PDEV takes it again.
  DHPDEV third = enablePdev(k1024x768x32);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(&recordOf(third), &record);
  EXPECT_EQ(countingUtility().entries, 1);
  close(third);
  qlp::unregisterFakeImage("countut");
}

TEST_F(BoardRecordTest, RecordHoldsTheBoardInformationAndTheModulesMemoryMap) {
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  const BoardInfo& info = infoOf(pdev);
  const BoardInfo& miniport = miniportBoard();
  EXPECT_EQ(info.pciId, miniport.pciId);
  EXPECT_STREQ(info.adapterText, "Quorlane Brevane kq");
  EXPECT_EQ(recordOf(pdev).helperConfig, recordOf(pdev).helperConfig);
  EXPECT_NE(info.pfnClaimOffscreen, nullptr);
  EXPECT_NE(info.pfnQlUtilsShutdown, nullptr);
  // Three ranges mapped by the driver, the aperture entry after them.
  const std::uint32_t registers = board::registerBarOf(0);
  // The aperture entry is not counted, so a walk over rangeCount entries does not reach it.
  EXPECT_EQ(info.rangeCount, 3);
  // Points into the record itself, as accessRanges and offscreenAreas do below. A plain copy of
  // the record would keep pointing at the lists of the first one.
  EXPECT_EQ(info.ranges, info.rangeList);
  EXPECT_EQ(info.rangeList[0].physicalAddress, registers + (16u << 20));
  EXPECT_EQ(info.rangeList[1].physicalAddress, registers);
  EXPECT_EQ(info.rangeList[2].physicalAddress, board::frameBufferBarOf(0));
  EXPECT_EQ(info.rangeList[3].physicalAddress, registers + 0x400000);
  // The entry starts 4 MB into the registers and is 12 MB long, so it ends at 16 MB, where range 0
  // begins.
  EXPECT_EQ(info.rangeList[3].length, 12u << 20);
  auto* base = static_cast<std::uint8_t*>(info.rangeList[1].virtualAddress);
  // The aperture lies inside the mapping of range 1, at the same offset as its physical address.
  EXPECT_EQ(info.rangeList[3].virtualAddress, base + 0x400000);
  EXPECT_EQ(info.registerWindow, base + 0x400000);
  EXPECT_EQ(info.frameBufferAddress, info.rangeList[2].virtualAddress);
  EXPECT_EQ(info.secondBufferOffset, 0x1000000u);
  EXPECT_EQ(info.accessRanges, info.accessRangeList);
  EXPECT_EQ(info.modeCount, 16);
  EXPECT_EQ(info.modeNumber, 0x0100);
  EXPECT_EQ(info.offscreenAreaCapacity, 4);
  EXPECT_EQ(info.offscreenAreas, info.offscreenAreaList);
  EXPECT_NE(info.engineSemaphore, nullptr);
  EXPECT_EQ(std::u16string(info.icdName), u"qlbkqxnt");
  // Counted in bytes with the terminator: (8 + 1) x 2 = 18.
  EXPECT_EQ(info.icdNameBytes, 18u);
  // The frame buffer is plain memory the driver reaches.
  info.frameBufferAddress[0] = 0x5A;
  std::uint8_t byte = 0;
  // The byte went in through the driver's mapping and comes back by physical address, which shows
  // that both reach the same memory.
  ASSERT_TRUE(board::machine().readPhysical(board::frameBufferBarOf(0), &byte, 1));
  EXPECT_EQ(byte, 0x5A);
  close(pdev);
}

TEST_F(BoardRecordTest, HelperTableNamesAreCutToTheirFields) {
  setDeviceText("OpenGL.DriverName", "abcdefghijklmnopqrstuvwxyz");
  setDeviceText("OpenGL.EntryPoint", std::string(40, 'e'));
  setDeviceText("Direct3D.DriverName", "d3dimage");
  setValue(HKEY_LOCAL_MACHINE, deviceKeyPath(), "QlUtils.ConfigFlags.DS", REG_BINARY,
           "0123456789abcdefXYZ", 19);
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  // 15 of the 26 letters are kept, with the terminator after them; the entry point below keeps 31
  // of its 40.
  EXPECT_STREQ(rowOf(pdev, HelperRow::OpenGL).DriverName, "abcdefghijklmno");
  EXPECT_EQ(std::string(rowOf(pdev, HelperRow::OpenGL).EntryPoint), std::string(31, 'e'));
  EXPECT_STREQ(rowOf(pdev, HelperRow::Direct3D).DriverName, "d3dimage");
  EXPECT_STREQ(rowOf(pdev, HelperRow::QlUtils).DriverName, "qlbkqxut");
  // The flags are binary and carry no terminator, hence memcmp. Of the 19 bytes stored the first
  // 16 are kept and XYZ is dropped.
  EXPECT_EQ(std::memcmp(rowOf(pdev, HelperRow::QlUtils).ConfigFlagsDS, "0123456789abcdef", 16), 0);
  // The Display row's name is read and not kept.
  setDeviceText("Display.DriverName", "display");
  // The table is read when a PDEV is enabled, so the new name takes effect at the next enable, not
  // in the open PDEV.
  close(pdev);
  pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  EXPECT_STREQ(rowOf(pdev, HelperRow::Display).DriverName, "");
  close(pdev);
}

// Each case starts from a setup that would succeed and breaks one thing in it, so the refusal can
// be put down to that one step.
TEST_F(BoardRecordTest, FailedUtilityBindingOrModuleStepRefusesANewRecord) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool utilityEntered;
  };
  const Case cases[] = {
      {"empty utility name", [] { setDeviceText("QlUtils.DriverName", ""); }, false},
      {"no utility entry point", [] { deleteDeviceValue("QlUtils.EntryPoint"); }, false},
      {"image missing", [] { setDeviceText("QlUtils.DriverName", "nosuchut"); }, false},
      {"name with a path", [] { setDeviceText("QlUtils.DriverName", "../countut"); }, false},
      {"entry missing", [] { setDeviceText("QlUtils.EntryPoint", "NoSuchEntry"); }, false},
      {"entry fails",
       [] {
         // The image is found and its entry runs but answers -1, which makes this the one case
         // where the entry count is 1.
         countingUtility().override = true;
         countingUtility().answer = -1;
       },
       true},
      {"frame buffer not mapped",
       [] {
         // Refuses just the driver's own map of the frame buffer, the one made with process 0. The
         // utility's entry must not have run when this fails.
         qlp::setMapMemoryFailure([](std::uint32_t physical, std::uint32_t, std::uint32_t process) {
           return process == 0 && physical == board::frameBufferBarOf(0);
         });
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A record outlives its PDEVs, so without a restart the enable would take the old one and not
    // bind at all.
    restartDriver();
    registerCountingUtility("countut");
    setDeviceText("QlUtils.DriverName", "countut");
    const std::size_t mappings = board::machine().mappings().size();
    c.arrange();
    EXPECT_EQ(enablePdev(k1024x768x32), nullptr);
    // Lifted before the checks, since the second enable in this round has to map the frame buffer.
    qlp::setMapMemoryFailure({});
    EXPECT_EQ(countingUtility().entries, c.utilityEntered ? 1 : 0);
    // Nothing is left: no record, no mapping, no utility state, no image.
    EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 0u);
    EXPECT_EQ(qlp::kernelAllocations(kUtilityTag), 0u);
    EXPECT_EQ(board::machine().mappings().size(), mappings);
    // A loaded image must be unloaded again; where no image was loaded both counts are equal as
    // well.
    EXPECT_EQ(countingUtility().attaches, countingUtility().detaches);

    // The slot is free: the next enable makes a record and binds again.
    installHelperTable();
    setDeviceText("QlUtils.DriverName", "countut");
    countingUtility().override = false;
    countingUtility().entries = 0;
    DHPDEV pdev = enablePdev(k1024x768x32);
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(countingUtility().entries, 1);
    close(pdev);
  }
  qlp::unregisterFakeImage("countut");
}

// The table has slots 0 to 7: index 7 is the last one accepted and 8 the first refused, without
// leaving an allocation behind.
TEST_F(BoardRecordTest, BoardIndexPicksTheSlotAndOneBeyondTheTableIsRefused) {
  miniportBoard().boardIndex = 7;
  DHPDEV pdev = enablePdev(k1024x768x32);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(infoOf(pdev).boardIndex, 7);
  close(pdev);
  restartDriver();

  miniportBoard().boardIndex = 8;
  EXPECT_EQ(enablePdev(k1024x768x32), nullptr);
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 0u);
}

TEST_F(BoardRecordTest, FailedOrShortBoardInformationRefusesThePdev) {
  // A miniport that answers the board-information request as told.
  stop();
  registerFakeMiniport("fakemp");
  std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QlBrevaneKQ";
  // The lengths of a UNICODE_STRING are in bytes, hence two for each UTF-16 unit.
  UNICODE_STRING text{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  ASSERT_EQ(fakeMiniportDriverEntry(nullptr, &text), NO_ERROR);
  struct Case {
    const char* what;
    VP_STATUS status;
    ULONG_PTR bytes;
  };
  // The second case succeeds by its status but returns 100 bytes, so the driver has to check the
  // size as well as the status.
  const Case cases[] = {{"request fails", ERROR_INVALID_FUNCTION, 0}, {"short record", NO_ERROR, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests other than the board information succeed with no data, so they cannot be the cause
    // of the refusal.
    fakeMiniport().serve = [&c](PVOID, VIDEO_REQUEST_PACKET& request) {
      request.StatusBlock->Status = request.IoControlCode == IOCTL_QL_GET_BOARD_INFO ? c.status : NO_ERROR;
      request.StatusBlock->Information = request.IoControlCode == IOCTL_QL_GET_BOARD_INFO ? c.bytes : 0;
    };
    EXPECT_EQ(enablePdev(k1024x768x32), nullptr);
    // Exactly one request: the enable gives up at the board information and sends the miniport
    // nothing more.
    EXPECT_EQ(fakeMiniport().requests, std::vector<ULONG>{IOCTL_QL_GET_BOARD_INFO});
    EXPECT_EQ(qlp::kernelAllocations(kDriverTag), 0u);
    // The list grows across cases, so without this the next comparison would see two requests.
    fakeMiniport().requests.clear();
  }
  qlp::unregisterFakeImage("fakemp");
}

}  // namespace
}  // namespace qltest
