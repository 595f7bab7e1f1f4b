// The module's entries: the info entry and its slot table, the three
// exported names, the current private record, and the process detach.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "core/dsm_entry.h"
#include "core/dsm_slots.h"
#include "dsm_harness.h"
#include "qlp/loader.h"
#include "win32/kernel32.h"

namespace {

using dsmtest::address;
using dsmtest::TestContext;

// 76 documented slots, then ten front and thirteen back rasterizer slots: 76 + 10 + 13 = 99.
constexpr std::size_t kSlots = 99;
// Everything ahead of createContext is description data, so this byte offset is both the base for
// slot indices and the length of the area that must stay untouched.
constexpr std::size_t kFirstSlot = offsetof(DsmPublicContext, createContext);
// Holds the table to the end of the record with no other field or padding after it. Without that,
// index arithmetic on pointer-sized steps could read something that is not a slot.
static_assert(sizeof(DsmPublicContext) - kFirstSlot == kSlots * sizeof(void*));

// The slots are function pointers of many different types, so the word is copied out as bytes
// instead of being read through a member. The index is not checked and must be below kSlots.
void* slot(const DsmPublicContext& record, std::size_t index) {
  void* word;
  std::memcpy(&word, reinterpret_cast<const char*>(&record) + kFirstSlot + index * sizeof(void*), sizeof word);
  return word;
}

// Gives all 99 slots one known value, so that a slot the entry skips can be told from one it
// fills.
void presetSlots(DsmPublicContext& record, void* value) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::memcpy(reinterpret_cast<char*>(&record) + kFirstSlot + i * sizeof(void*), &value, sizeof value);
  }
}

// Only the address matters: it marks the slots that were preset and not overwritten.
void sentinelProc() {}

using EntryTest = dsmtest::DsmTest;

// The index comes from the member's offset and not from the row's position, so a reordered record
// moves the expectation along with the member.
struct SlotRow {
  const char* name;
  std::size_t index;
  void* expected;  // null: the client driver's preset stays
};

// The index is the member's distance from the first slot in pointer-sized steps. With 8-byte
// pointers, a member 24 bytes past createContext gets index 3.
#define QL_ROW(slot, procedure) \
  SlotRow { #slot, (offsetof(DsmPublicContext, slot) - kFirstSlot) / sizeof(void*), address(procedure) }
// The stub is a template over the slot's own type, so the expected address is that of the
// instantiation for this member's signature. The same holds for QL_ZERO.
#define QL_NOTHING(slot) QL_ROW(slot, _qlTalvorDSM_doNothing<decltype(DsmPublicContext::slot)>)
#define QL_ZERO(slot) QL_ROW(slot, _qlTalvorDSM_returnZero<decltype(DsmPublicContext::slot)>)
// The null marks a slot whose preset has to survive the entry; the test then compares it with the
// sentinel.
#define QL_KEPT(slot) \
  SlotRow { #slot, (offsetof(DsmPublicContext, slot) - kFirstSlot) / sizeof(void*), nullptr }

// The documented slots 0 to 75.
std::vector<SlotRow> slotRows() {
  // Six rows are kept ones: spare1, spare8, spare9, bufferAllocated, spare12 and spare13. A change
  // here also changes the counts 76 and 70 in the test below.
  return {
      QL_ROW(createContext, _qlTalvorDSM_createContext),
      QL_ROW(installImmediateTable, _qlTalvorDSM_installImmediateTable),
      QL_ROW(rasterPos, _qlTalvorDSM_rasterPos),
      QL_NOTHING(finishRasterPos),
      QL_ROW(deleteContext, _qlTalvorDSM_deleteContext),
      QL_ROW(rasterPosToHw, _qlTalvorDSM_rasterPosToHw),
      QL_ROW(accum, _qlTalvorDSM_accum),
      QL_ROW(bitmap, _qlTalvorDSM_bitmap),
      QL_ROW(copyPixels, _qlTalvorDSM_copyPixels),
      QL_ROW(drawPixels, _qlTalvorDSM_drawPixels),
      QL_ROW(readPixels, _qlTalvorDSM_readPixels),
      QL_ROW(texSubImage1D, _qlTalvorDSM_texSubImage1D),
      QL_ROW(copyTexSubImage1D, _qlTalvorDSM_copyTexSubImage1D),
      QL_ROW(texSubImage2D, _qlTalvorDSM_texSubImage2D),
      QL_ROW(copyTexSubImage2D, _qlTalvorDSM_copyTexSubImage2D),
      QL_ROW(prioritizeTexture, _qlTalvorDSM_prioritizeTexture),
      QL_KEPT(spare1),
      QL_ZERO(spare2),
      QL_ROW(deleteTexture, _qlTalvorDSM_deleteTexture),
      QL_ROW(readBackTexture, _qlTalvorDSM_readBackTexture),
      QL_ROW(isTextureResident, _qlTalvorDSM_isTextureResident),
      QL_ROW(loadTexture, _qlTalvorDSM_loadTexture),
      QL_ROW(generateMipmaps, _qlTalvorDSM_generateMipmaps),
      QL_ROW(texSubImage3D, _qlTalvorDSM_texSubImage3D),
      QL_ROW(copyTexSubImage3D, _qlTalvorDSM_copyTexSubImage3D),
      QL_ROW(getTexImage1D, _qlTalvorDSM_getTexImage1D),
      QL_ROW(getTexImage2D, _qlTalvorDSM_getTexImage2D),
      QL_ROW(getTexImage3D, _qlTalvorDSM_getTexImage3D),
      QL_ROW(chooseTexFormat, _qlTalvorDSM_chooseTexFormat),
      QL_ZERO(spare3),
      QL_NOTHING(spare4),
      QL_NOTHING(spare5),
      QL_NOTHING(spare6),
      QL_NOTHING(spare7),
      QL_ROW(checkTextureSize, _qlTalvorDSM_checkTextureSize),
      QL_ROW(unpackPolygonStipple, _qlTalvorDSM_unpackPolygonStipple),
      QL_ROW(packPolygonStipple, _qlTalvorDSM_packPolygonStipple),
      QL_ROW(createSurface, _qlTalvorDSM_createSurface),
      QL_ROW(saveSurface, _qlTalvorDSM_saveSurface),
      QL_ROW(restoreSurface, _qlTalvorDSM_restoreSurface),
      QL_ROW(freeSurface, _qlTalvorDSM_freeSurface),
      QL_ROW(addSwapHintRect, _qlTalvorDSM_addSwapHintRect),
      QL_ROW(validBackBufferHint, _qlTalvorDSM_validBackBufferHint),
      QL_ROW(getOcclusionResult, _qlTalvorDSM_getOcclusionResult),
      QL_ROW(arrayStateChanged, _qlTalvorDSM_arrayStateChanged),
      QL_ROW(arrayPointerChanged, _qlTalvorDSM_arrayPointerChanged),
      QL_KEPT(spare8),
      QL_KEPT(spare9),
      QL_ROW(compileListVertices, _qlTalvorDSM_compileListVertices),
      QL_ROW(executeListChunks, _qlTalvorDSM_executeListChunks),
      QL_ROW(freeListChunks, _qlTalvorDSM_freeListChunks),
      QL_ROW(shareLists, _qlTalvorDSM_shareLists),
      QL_ROW(ktxVertexArray, _qlTalvorDSM_ktxVertexArray),
      QL_ROW(firstMakeCurrent, _qlTalvorDSM_firstMakeCurrent),
      QL_ROW(spare10, _qlTalvorDSM_touchContext),
      QL_ROW(makeCurrent, _qlTalvorDSM_makeCurrent),
      QL_ROW(flush, _qlTalvorDSM_flush),
      QL_ROW(finish, _qlTalvorDSM_finish),
      QL_NOTHING(resizeBuffers),
      QL_ROW(begin, _qlTalvorDSM_begin),
      QL_ROW(rasterSetup, _qlTalvorDSM_rasterSetup),
      QL_ROW(stateValidated, _qlTalvorDSM_stateValidated),
      QL_ROW(primitiveStateChanged, _qlTalvorDSM_primitiveStateChanged),
      QL_ROW(fragmentStateChanged, _qlTalvorDSM_fragmentStateChanged),
      QL_ROW(pixelStateChanged, _qlTalvorDSM_pixelStateChanged),
      QL_ROW(bufferStateChanged, _qlTalvorDSM_bufferStateChanged),
      QL_ROW(clearValueChanged, _qlTalvorDSM_clearValueChanged),
      QL_ROW(textureStateChanged, _qlTalvorDSM_textureStateChanged),
      QL_KEPT(bufferAllocated),
      QL_ROW(reloadCurrentState, _qlTalvorDSM_reloadCurrentState),
      QL_ROW(lightingChanged, _qlTalvorDSM_lightingChanged),
      QL_NOTHING(spare11),
      QL_ROW(clear, _qlTalvorDSM_clear),
      QL_ROW(diagnostics, _qlTalvorDSM_diagnostics),
      QL_KEPT(spare12),
      QL_KEPT(spare13),
  };
}

// The record is filled with recognisable values first, so the test sees both what the entry writes
// and what it leaves alone.
TEST_F(EntryTest, InfoEntryFillsTheSlotsOfTheCurrentContext) {
  DsmPublicContext& target = context.dsmPublic;
  // A byte pattern over the description area alone; the slots behind it get the sentinel instead.
  std::memset(static_cast<void*>(&target), 0x5A, kFirstSlot);
  void* sentinel = address(&sentinelProc);
  presetSlots(target, sentinel);

  // The entry reports the size of the private record as its result, while the slots are written as
  // a side effect on the current context.
  EXPECT_EQ(_qlTalvorDSM_info(), sizeof(DsmPrivateContext));

  std::vector<SlotRow> rows = slotRows();
  ASSERT_EQ(rows.size(), 76u);
  // Insertion fails for an index already present, so two rows naming the same slot cannot hide a
  // slot that no row covers.
  std::set<std::size_t> seen;
  int filled = 0;
  for (const SlotRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(row.index).second);
    EXPECT_EQ(slot(target, row.index), row.expected != nullptr ? row.expected : sentinel);
    if (row.expected != nullptr) ++filled;
  }
  // 76 rows less the six kept ones.
  EXPECT_EQ(filled, 70);
  // Slots 76 to 85 share the front stub and 86 to 98 the back stub. These have no rows, so they
  // are checked by position.
  for (std::size_t i = 76; i < 86; ++i) EXPECT_EQ(slot(target, i), address(_qlTalvorDSM_lazyRasterizeFront)) << i;
  for (std::size_t i = 86; i < kSlots; ++i) EXPECT_EQ(slot(target, i), address(_qlTalvorDSM_lazyRasterizeBack)) << i;
  // If both stubs had the same address, the two loops above could not tell a front slot from a
  // back slot.
  EXPECT_NE(address(_qlTalvorDSM_lazyRasterizeFront), address(_qlTalvorDSM_lazyRasterizeBack));

  // The description words are not the entry's to write.
  for (std::size_t i = 0; i < kFirstSlot; ++i) {
    // Stops at the first changed byte instead of reporting each byte of the area.
    ASSERT_EQ(reinterpret_cast<const unsigned char*>(&target)[i], 0x5A) << i;
  }
}

// Checks the names twice over: they must resolve to one address, and calling through each must
// fill a new context with the same table.
TEST_F(EntryTest, TheThreeExportedNamesAreOneEntry) {
  HMODULE image = qlp::loadImage("qlbkqxdx", qlp::ImageKind::User);
  ASSERT_NE(image, nullptr);
  const char* names[] = {"_qlTalvorDSM_info", "_qlbkqxdxDSM_info", "_qlwenxdxDSM_info"};
  std::vector<std::vector<void*>> fills;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto* entry = reinterpret_cast<DsmInfoProc>(qlp::findSymbol(image, name));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(address(entry), qlp::findSymbol(image, names[0]));
    // A new context for each name, so the table being read cannot be left over from the previous
    // call.
    TestContext fresh;
    makeCurrent(&fresh);
    EXPECT_EQ(entry(), sizeof(DsmPrivateContext));
    std::vector<void*> slots;
    // The table is copied out because the context ends with this pass of the loop.
    for (std::size_t i = 0; i < kSlots; ++i) slots.push_back(slot(fresh.dsmPublic, i));
    // Keeps three tables that were left null from passing as equal.
    EXPECT_NE(slots[0], nullptr);
    fills.push_back(slots);
  }
  EXPECT_EQ(fills[1], fills[0]);
  EXPECT_EQ(fills[2], fills[0]);
  // The last context made current no longer exists here, so the fixture's own is put back before
  // anything else uses the current one.
  makeCurrent(&context);
  qlp::unloadImage(image);
}

TEST_F(EntryTest, UnloadingTheModuleReleasesTheProcessTextures) {
  HMODULE image = qlp::loadImage("qlbkqxdx", qlp::ImageKind::User);
  ASSERT_NE(image, nullptr);
  // Loading has to stay silent, so the single packet found later comes from the unload.
  EXPECT_TRUE(endpoint->records().empty());
  qlp::unloadImage(image);
  std::vector<qltest::EscapeRecord> sent = endpoint->records();
  ASSERT_EQ(sent.size(), 1u);
  auto packet = sent[0].packet<QlTextureReleaseProcessPacket>();
  EXPECT_EQ(packet.header.subCommand, QLCMD_TEXTURE_RELEASE_PROCESS);
  // The release is for the whole process and not for one context, hence the zero context and,
  // below, the desktop window.
  EXPECT_EQ(packet.header.kernelContext, 0u);
  EXPECT_EQ(packet.processId, GetCurrentProcessId());
  EXPECT_EQ(sent[0].window, GetDesktopWindow());
}

// Two records with different kernel contexts exist at once; the number in the sent header tells
// which one the wrapper picked.
TEST_F(EntryTest, CurrentRecordIsTheMirrorWhileSingleThreaded) {
  TestContext mirrored;
  bind(mirrored, window, dc);
  mirrored.record->kernelContext = 0xA;
  record()->kernelContext = 0xB;
  _qlDsm_privateContext.store(mirrored.record);
  struct Row {
    std::uint8_t singleThreaded;
    DWORD kernelContext;
  };
  // With the flag at 1 the mirrored record answers with 0xA; with 0 the thread's own record
  // answers with 0xB, although the mirror is still stored.
  for (Row row : {Row{1, 0xA}, Row{0, 0xB}}) {
    SCOPED_TRACE(int{row.singleThreaded});
    _qlOgl_singleThreaded.store(row.singleThreaded);
    endpoint->clearRecords();
    _qlTalvorDSM_escMakeCurrent();
    ASSERT_EQ(endpoint->records().size(), 1u);
    EXPECT_EQ(endpoint->records()[0].packet<OglCmdHeader>().kernelContext, row.kernelContext);
  }
}

// The hook is a plain function pointer and cannot carry state, so the count lives outside it.
int g_currentValueCalls = 0;
void* countingCurrentValue() {
  ++g_currentValueCalls;
  return nullptr;
}

// The count stays at 0 while the flag is set and moves to 1 after it is cleared, so one call asks
// exactly once.
TEST_F(EntryTest, TouchContextAsksForTheCurrentContextOnlyWhenNotSingleThreaded) {
  _qlGlob_pfn.getCurrentValue = &countingCurrentValue;
  g_currentValueCalls = 0;
  _qlOgl_singleThreaded.store(1);
  _qlTalvorDSM_touchContext();
  EXPECT_EQ(g_currentValueCalls, 0);
  _qlOgl_singleThreaded.store(0);
  _qlTalvorDSM_touchContext();
  EXPECT_EQ(g_currentValueCalls, 1);
}

}  // namespace
