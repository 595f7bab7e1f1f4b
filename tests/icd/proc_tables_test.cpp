// The procedure records, the table they are written into, compile mode, the
// module's immediate entries and the notices to the system library.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_nop.h"
#include "core/proc_tables.h"
#include "icd/gl_exports.h"
#include "icd_harness.h"

namespace {

using Texts = std::vector<std::string>;

// The SetProcTable callback, counting its calls.
std::vector<const IcdProcTable*>& notices() {
  static std::vector<const IcdProcTable*>& seen = *new std::vector<const IcdProcTable*>;
  return seen;
}
void countingSetProcTable(const IcdProcTable* table) { notices().push_back(table); }

// A recognisable stand-in for entry i (never called).
IcdProc marker(int index) { return reinterpret_cast<IcdProc>(std::uintptr_t{0x10000} + 16 * index); }

constexpr int kEntry120 = 120;
constexpr int kEntry350 = 350;

class ProcTables : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    context = create();
    ASSERT_NE(context, nullptr);
    notices().clear();
    ASSERT_EQ(DrvSetContext(dc, _qlGlob_toHandle(context), &countingSetProcTable), &context->glob->procTable);
  }
  void TearDown() override {
    release(context);
    destroy(context);
    icdtest::DriverTest::TearDown();
  }

  IcdProcTable& table() { return context->glob->procTable; }
  OcmProcRecord& immediate() { return *context->glob->immediateRecord; }

  // What slot s holds should be: for each record entry with a slot, the
  // compile entry while compiling where it has one, else the immediate entry.
  void expectTableFrom(const OcmProcRecord& record, const OcmProcRecord* overlay) {
    for (int index = 0; index < kOcmRecordEntries; ++index) {
      int slot = _qlOcm_slotOf(index);
      if (slot < 0) continue;
      IcdProc expected = _qlOcm_entry(record, index);
      if (overlay != nullptr && _qlOcm_entry(*overlay, index) != nullptr) expected = _qlOcm_entry(*overlay, index);
      EXPECT_EQ(table().slots[slot], expected) << kOcmProcEntries[index].name << " slot " << slot;
    }
    EXPECT_EQ(table().slots[kIcdProcSlots - 1], nullptr);
  }

  IcdContext* context = nullptr;
};

TEST(SlotMap, PositionsAsDocumented) {
  // Positions below 120 are entries; above, entries 120 and 121 are skipped.
  for (int position = 0; position < kOcmSlotMapSize - 1; ++position) {
    int index = position < 120 ? position : position + 2;
    EXPECT_EQ(_qlOcm_procSlotMap[position], static_cast<std::uint32_t>(kOcmProcEntries[index].slot)) << position;
  }
  EXPECT_EQ(_qlOcm_procSlotMap[0], 7u);      // glBegin
  EXPECT_EQ(_qlOcm_procSlotMap[119], 339u);  // the vertex-block replay
  EXPECT_EQ(_qlOcm_procSlotMap[120], 213u);  // entry 122, glAccum
  EXPECT_EQ(_qlOcm_procSlotMap[347], 348u);  // entry 349, the list-texture bind
  EXPECT_EQ(_qlOcm_procSlotMap[348], 349u);  // entry 350
}

// The immediate record sets every entry, each to a procedure of its own but
// entry 120, which is entry 1's; the compile record leaves the documented
// entries null and sets glDrawArraySetQL.
TEST(ProcRecords, ImmediateAndCompileEntries) {
  std::set<IcdProc> seen;
  for (int index = 0; index < kOcmRecordEntries; ++index) {
    IcdProc entry = _qlOcm_entry(_qlOcm_immediateProcs, index);
    ASSERT_NE(entry, nullptr) << index;
    if (index == kEntry120) {
      EXPECT_EQ(entry, _qlOcm_entry(_qlOcm_immediateProcs, 1));
      continue;
    }
    bool noOp = index >= 341 && index <= 346 && index != 343;  // the colour-table extension
    if (!noOp) {
      EXPECT_TRUE(seen.insert(entry).second) << kOcmProcEntries[index].name;
    }
  }
  // Executed while compiling: every query, the list and texture name calls
  // and the client-side array state.
  for (int index = 184; index <= 212; ++index) EXPECT_EQ(_qlOcm_entry(_qlDlm_compileProcs, index), nullptr) << index;
  const OcmProcRecord& c = _qlDlm_compileProcs;
  const IcdProc executed[] = {
      reinterpret_cast<IcdProc>(c.DrawArraysVertices), reinterpret_cast<IcdProc>(c.ExecuteVertexBlock),
      reinterpret_cast<IcdProc>(c.ArrayElementSecond), reinterpret_cast<IcdProc>(c.glNewList),
      reinterpret_cast<IcdProc>(c.glEndList),          reinterpret_cast<IcdProc>(c.glGenTextures),
      reinterpret_cast<IcdProc>(c.glPixelStorei),
      reinterpret_cast<IcdProc>(c.glColorTableEXT),    reinterpret_cast<IcdProc>(c.BindListTexture),
  };
  for (IcdProc entry : executed) EXPECT_EQ(entry, nullptr);
  EXPECT_NE(c.glBegin, nullptr);
  EXPECT_NE(c.glVertex3f, nullptr);
  EXPECT_NE(c.DrawArraySetVertices, nullptr);
  EXPECT_NE(c.glTexImage3DEXT, nullptr);
  EXPECT_NE(c.glRectf, nullptr);
  EXPECT_NE(c.glDrawArraySetQL, nullptr);
  EXPECT_NE(c.glVertex3f, _qlOcm_immediateProcs.glVertex3f);
}

// After DrvSetContext every slot holds its entry of the records: the table
// test over every record entry and slot.
TEST_F(ProcTables, AfterMakeCurrentTheTableHoldsTheImmediateRecord) {
  EXPECT_EQ(table().count, 336u);
  EXPECT_EQ(context->glob->compileRecord, &_qlDlm_compileProcs);
  EXPECT_EQ(context->glob->compiling, 0);
  EXPECT_EQ(context->glob->immediateRecord, &context->ocm->immediateProcs);
  expectTableFrom(_qlOcm_immediateProcs, nullptr);
  EXPECT_EQ(table().slots[7], reinterpret_cast<IcdProc>(_qlOcm_immediateProcs.glBegin));
  // The colour-table extension does nothing.
  EXPECT_EQ(table().slots[340], reinterpret_cast<IcdProc>(_qlOgl_nop<decltype(OcmProcRecord::glColorTableEXT)>));
  EXPECT_EQ(table().slots[344], reinterpret_cast<IcdProc>(
                                    _qlOgl_nop<decltype(OcmProcRecord::glGetColorTableParameterivEXT)>));
  // Entry 350 is in no slot.
  IcdProc drawArraySet = reinterpret_cast<IcdProc>(_qlOcm_immediateProcs.glDrawArraySetQL);
  for (IcdProc slot : table().slots) EXPECT_NE(slot, drawArraySet);
  EXPECT_EQ(notices(), std::vector<const IcdProcTable*>{&table()});
}

// Distinct markers in every entry show where each one goes: entry i to slot
// s(i), entry 1 (not 120) to slot 306, entry 350 nowhere.
TEST_F(ProcTables, EachEntryGoesToItsSlot) {
  for (int index = 0; index < kOcmRecordEntries; ++index) _qlOcm_setEntry(immediate(), index, marker(index));
  _qlGlob_installProcs();
  for (int index = 0; index < kOcmRecordEntries; ++index) {
    int slot = _qlOcm_slotOf(index);
    if (index == kEntry120 || index == kEntry350) {
      EXPECT_EQ(slot, -1);
      for (IcdProc held : table().slots) EXPECT_NE(held, marker(index)) << index;
      continue;
    }
    EXPECT_EQ(table().slots[slot], marker(index)) << kOcmProcEntries[index].name;
  }
  EXPECT_EQ(table().slots[306], marker(1));
  EXPECT_EQ(table().slots[349], nullptr);
}

TEST_F(ProcTables, CompileModeLaysTheCompileRecordOverAndTakesItAway) {
  _qlGlob_setCompileMode(1);
  EXPECT_EQ(context->glob->compiling, 1);
  expectTableFrom(_qlOcm_immediateProcs, &_qlDlm_compileProcs);
  EXPECT_EQ(table().slots[7], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.glBegin));
  EXPECT_EQ(table().slots[261], reinterpret_cast<IcdProc>(_qlOcm_immediateProcs.glGetError));  // executed
  EXPECT_EQ(table().slots[348], reinterpret_cast<IcdProc>(_qlOcm_immediateProcs.BindListTexture));
  EXPECT_EQ(table().slots[306], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.glArrayElement));

  _qlGlob_setCompileMode(0);
  EXPECT_EQ(context->glob->compiling, 0);
  expectTableFrom(_qlOcm_immediateProcs, nullptr);
}

TEST_F(ProcTables, SettingAnEntryWhileCompilingChangesTheRecordOnly) {
  IcdProc begin = marker(0);
  _qlGlob_setCompileMode(1);
  _qlGlob_setProcEntry(0, begin);
  EXPECT_EQ(_qlOcm_entry(immediate(), 0), begin);
  EXPECT_EQ(table().slots[7], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.glBegin));
  _qlGlob_setCompileMode(0);
  EXPECT_EQ(table().slots[7], begin);

  // Not compiling: the slot at once; entry 349 through its map position.
  _qlGlob_setProcEntry(0, marker(1000));
  EXPECT_EQ(table().slots[7], marker(1000));
  _qlGlob_setProcEntry(349, marker(349));
  EXPECT_EQ(table().slots[348], marker(349));
  EXPECT_EQ(_qlOcm_entry(immediate(), 349), marker(349));

  // Entries without a map position are ignored.
  OcmProcRecord before = immediate();
  IcdProcTable tableBefore = table();
  for (int index : {-1, 120, 121, 350, 351}) _qlGlob_setProcEntry(index, marker(7777));
  for (int index = 0; index < kOcmRecordEntries; ++index) {
    EXPECT_EQ(_qlOcm_entry(immediate(), index), _qlOcm_entry(before, index)) << index;
  }
  for (int slot = 0; slot < kIcdProcSlots; ++slot) EXPECT_EQ(table().slots[slot], tableBefore.slots[slot]) << slot;
  EXPECT_EQ(notices().size(), 3u);  // make-current, then the two compile-mode changes
}

// The module's immediate table replaces the vertex part, with a notice; a
// call through the exported glBegin then reaches the module.
TEST_F(ProcTables, TheModulesImmediateEntriesReplaceTheVertexPart) {
  const DsmImmediateTable& fake = qltest::FakeDeviceModule::immediateTable();
  module().onCall("installImmediateTable", [](const qltest::DsmCall& call) {
    call.context->diPublic->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
  });
  notices().clear();
  context->dsmPublic->installImmediateTable();
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(immediate().glBegin, fake.glBegin);
  EXPECT_EQ(immediate().ArrayElementSecond, fake.ArrayElementSecond);
  EXPECT_EQ(table().slots[7], reinterpret_cast<IcdProc>(fake.glBegin));
  EXPECT_EQ(table().slots[306], reinterpret_cast<IcdProc>(fake.glArrayElement));
  EXPECT_EQ(table().slots[338], reinterpret_cast<IcdProc>(fake.DrawArraySetVertices));
  EXPECT_EQ(table().slots[339], reinterpret_cast<IcdProc>(fake.ExecuteVertexBlock));
  EXPECT_EQ(table().slots[213], reinterpret_cast<IcdProc>(_qlOcm_immediateProcs.glAccum));  // state part kept

  module().clear();
  glBegin(GL_TRIANGLES);
  glVertex3f(1.0f, 2.0f, 0.5f);
  glEnd();
  EXPECT_EQ(module().texts(),
            (Texts{"immediate.glBegin(4)", "immediate.glVertex3f(1, 2, 0.5)", "immediate.glEnd"}));

  // While compiling the compile record is laid over again.
  _qlGlob_setCompileMode(1);
  notices().clear();
  _qlGlob_installImmediateProcs(&fake);
  EXPECT_EQ(notices().size(), 2u);
  EXPECT_EQ(table().slots[7], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.glBegin));
  EXPECT_EQ(table().slots[339], reinterpret_cast<IcdProc>(fake.ExecuteVertexBlock));  // executed while compiling
  _qlGlob_setCompileMode(0);
}

// How often each installation step hands the table to the system library.
TEST_F(ProcTables, NoticesPerInstallationStep) {
  struct Case {
    const char* step;
    bool compiling;
    std::function<void()> run;
    std::size_t notices;
  };
  const Case cases[] = {
      {"install", false, [] { _qlGlob_installProcs(); }, 1},
      {"install while compiling", true, [] { _qlGlob_installProcs(); }, 2},
      {"compile mode on", false, [] { _qlGlob_setCompileMode(1); }, 1},
      {"compile mode off", true, [] { _qlGlob_setCompileMode(0); }, 1},
      {"overlay", false, [] { _qlGlob_overlayProcRecord(&_qlDlm_compileProcs); }, 1},
      {"vertex part, quietly", false, [] { _qlGlob_installVertexProcs(false); }, 0},
      {"vertex part", false, [] { _qlGlob_installVertexProcs(true); }, 1},
      {"state part", false, [] { _qlGlob_installStateProcs(); }, 1},
      {"one entry", false, [] { _qlGlob_setProcEntry(0, marker(0)); }, 0},
      {"immediate entries", false,
       [] { _qlGlob_installImmediateProcs(&qltest::FakeDeviceModule::immediateTable()); }, 1},
      {"immediate entries while compiling", true,
       [] { _qlGlob_installImmediateProcs(&qltest::FakeDeviceModule::immediateTable()); }, 2},
  };
  for (const Case& c : cases) {
    context->glob->compiling = c.compiling ? 1 : 0;
    notices().clear();
    c.run();
    EXPECT_EQ(notices().size(), c.notices) << c.step;
    for (const IcdProcTable* handed : notices()) EXPECT_EQ(handed, &table()) << c.step;
  }
  context->glob->compiling = 0;
}

// A list left open when the context is made current again past the fast
// path keeps being recorded; the module's entries give way to the software
// record.
TEST_F(ProcTables, AnOpenListKeepsRecordingAcrossMakeCurrent) {
  _qlGlob_installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
  _qlGlob_setCompileMode(1);
  release(context);
  HWND other = qlp::createWindow(0, 0, 320, 200);
  HDC otherDc = GetDC(other);
  ASSERT_TRUE(SetPixelFormat(otherDc, 1, nullptr));
  notices().clear();
  ASSERT_NE(DrvSetContext(otherDc, _qlGlob_toHandle(context), &countingSetProcTable), nullptr);
  EXPECT_EQ(context->glob->compiling, 1);
  EXPECT_EQ(immediate().glBegin, _qlOcm_immediateProcs.glBegin);
  expectTableFrom(_qlOcm_immediateProcs, &_qlDlm_compileProcs);
  EXPECT_EQ(notices().size(), 2u);
  _qlGlob_setCompileMode(0);
  expectTableFrom(_qlOcm_immediateProcs, nullptr);
}

// Before the first make-current the records are not bound: installation
// does nothing.
TEST_F(ProcTables, NothingIsInstalledBeforeTheRecordsAreBound) {
  IcdContext* fresh = create();
  ASSERT_NE(fresh, nullptr);
  release(context);
  icdtest::setCurrentValue(fresh);
  _qlGlob_installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
  _qlGlob_installProcs();
  _qlGlob_setProcEntry(0, marker(0));
  for (IcdProc slot : fresh->glob->procTable.slots) EXPECT_EQ(slot, nullptr);
  icdtest::setCurrentValue(nullptr);
  EXPECT_TRUE(destroy(fresh));
}

}  // namespace
