// A current context for the tests of validation: validated once after
// make-current, with the recording device module (whose immediate-table slot
// installs its table as the module does), the notices to the system library
// counted, and the device description and state words at hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "core/proc_tables.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_stages.h"
#include "../state_fixture.h"

namespace pcmtest {

inline std::vector<const IcdProcTable*>& notices() {
  static std::vector<const IcdProcTable*>& seen = *new std::vector<const IcdProcTable*>;
  return seen;
}
inline void countingSetProcTable(const IcdProcTable* table) { notices().push_back(table); }

// Dispatch slot of glBegin.
inline constexpr int kBeginSlot = 7;

class PcmTest : public icdtest::StateTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    // No settings left by earlier tests.
    _qlOgl_refillEnvTable();
    module().onCall("installImmediateTable", [](const qltest::DsmCall& call) {
      call.context->diPublic->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
    });
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    ogl = context->ogl;
    pcm = context->pcm;
    context->glob->setProcTable = &countingSetProcTable;
    _qlPcm_validate(context);
    notices().clear();
    module().clear();
  }

  // The fixture's context replaced by a fresh one of the format changed so,
  // validated as the fixture's first is.
  void recreate(const std::function<void(PIXELFORMATDESCRIPTOR&)>& change) {
    release(context);
    destroy(context);
    change(format);
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    ogl = context->ogl;
    pcm = context->pcm;
    _qlPcm_validate(context);
  }

  DsmPublicContext& device() { return *context->dsmPublic; }
  DWORD stateFlags() const { return context->diPublic->stateFlags; }
  IcdProc slot(int index) const { return context->glob->procTable.slots[index]; }
  IcdProc entry(int index) const { return _qlOcm_entry(*context->glob->immediateRecord, index); }
  template <typename F>
  static IcdProc proc(F* function) {
    return reinterpret_cast<IcdProc>(function);
  }

  // Marks codes and validates, as glBegin would.
  void change(std::initializer_list<DWORD> codes) {
    for (DWORD code : codes) _qlPcm_markDirty(context, code);
    _qlPcm_validate(context);
  }

  // The texts of the module's calls of one slot.
  std::vector<std::string> textsOf(std::string_view slot) {
    std::vector<std::string> texts;
    for (const qltest::DsmCall& call : module().calls(slot)) texts.push_back(call.text);
    return texts;
  }

  PcmContext* pcm = nullptr;
};

}  // namespace pcmtest
