// Binding the device module: naming it through the kernel, loading it, the
// slot preset, the per-layer records, the services record and the failures
// that leave a context uncreated.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/private_machine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "core/ogl_error.h"
#include "core/ogl_nop.h"
#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "core/proc_tables.h"
#include "core/soft_vertex_array.h"
#include "icd_harness.h"
#include "pipeline/pcm_context.h"

namespace {

using icdtest::CountingHeap;
using Texts = std::vector<std::string>;

// Fixture for tests that create contexts against a fake kernel endpoint and a fake module, then
// read three things: the process-wide slot table, the requests the endpoint recorded and the calls
// the module logged. The slot table outlives a context, so what one creation leaves in it decides
// what the next creation does.
class DsmBinding : public icdtest::DriverTest {
 protected:
  // Slot 0 holds QL_DSM_KEY_RZM, so the device module lands in slot 1, the first empty one.
  static const DsmModuleSlot& deviceSlot() { return _qlDsm_moduleSlots[1]; }

  // Whether pool 0 of the context holds a block that starts at most
  // `slack` bytes before the address.
  static bool inPool0(const IcdContext* context, const void* address, std::uintptr_t slack) {
    // Addresses are compared as integers, because the language gives no specified order to
    // pointers into different blocks.
    auto wanted = reinterpret_cast<std::uintptr_t>(address);
    for (GlobPoolNode* node = context->glob->pools->pool0; node != nullptr; node = node->next) {
      auto block = reinterpret_cast<std::uintptr_t>(node->block);
      // Testing block <= wanted first keeps the unsigned subtraction from wrapping for a block
      // that starts after the address. A slack of 0 accepts nothing but the start of a block; 31
      // allows for a pointer rounded up to a multiple of 32.
      if (block <= wanted && wanted - block <= slack) return true;
    }
    return false;
  }
};

// The second creation finds the key already in the slot, so it reuses the stored names and module
// instead of asking the kernel again.
TEST_F(DsmBinding, TheKernelNamesTheModuleOncePerProcess) {
  IcdContext* first = create();
  IcdContext* second = create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // Read after both creations, so a second request would show up as a second record.
  auto names = endpoint->records(QLCMD_GET_DSM_NAME);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].input.size(), sizeof(QlGetDsmNamePacket));
  EXPECT_EQ(names[0].outputSize, 256u);
  QlGetDsmNamePacket packet = names[0].packet<QlGetDsmNamePacket>();
  EXPECT_EQ(packet.header.subCommand, QLCMD_GET_DSM_NAME);
  EXPECT_EQ(packet.header.flags, 0u);
  EXPECT_EQ(packet.header.kernelContext, 0u);

  EXPECT_EQ(deviceSlot().key, QL_DSM_KEY_DEVICE);
  EXPECT_STREQ(deviceSlot().fileName, "qlbkqxdx.dll");
  EXPECT_STREQ(deviceSlot().entryName, "_qlbkqxdxDSM_info");
  // Both names live in one block: "qlbkqxdx.dll" takes 13 bytes with its NUL, and the entry name
  // starts at byte 15 of the same storage. The two pointers therefore have to be dropped together.
  EXPECT_EQ(deviceSlot().entryName, deviceSlot().fileName + 15);
  EXPECT_NE(deviceSlot().module, nullptr);
  // The layer copies the entry point from the slot, so both contexts run the same loaded module.
  EXPECT_EQ(first->glob->layers[0].infoEntry, deviceSlot().infoEntry);
  EXPECT_EQ(first->glob->rzmBound, 0);
  // The software module's slot is untouched.
  EXPECT_EQ(_qlDsm_moduleSlots[0].key, QL_DSM_KEY_RZM);
  EXPECT_EQ(_qlDsm_moduleSlots[0].module, nullptr);

  // Loading is per process, but info and createContext run once per context: calls 0 and 1 belong
  // to the first context, 2 and 3 to the second.
  EXPECT_EQ(module().texts(), (Texts{"info", "createContext", "info", "createContext"}));
  EXPECT_EQ(module().calls()[0].context, first);
  EXPECT_EQ(module().calls()[2].context, second);
  EXPECT_TRUE(destroy(first));
  EXPECT_TRUE(destroy(second));
}

// The search returns the slot that already has the key, else the first empty slot, else
// QL_DSM_MODULE_SLOTS as the sign that there is none. A caller has to test for that last value
// before it indexes the table.
TEST_F(DsmBinding, FindingASlot) {
  EXPECT_EQ(_qlDsm_findSlot(QL_DSM_KEY_RZM), 0);
  EXPECT_EQ(_qlDsm_findSlot(QL_DSM_KEY_DEVICE), 1);  // the first empty one
  // Fills each slot after the first with a foreign key: slot 1 gets 0x33333334, slot 2 gets
  // 0x33333335, and so on. The second of these is the key looked up below.
  for (int index = 1; index < QL_DSM_MODULE_SLOTS; ++index) _qlDsm_moduleSlots[index].key = 0x33333333u + index;
  EXPECT_EQ(_qlDsm_findSlot(QL_DSM_KEY_DEVICE), QL_DSM_MODULE_SLOTS);
  EXPECT_EQ(_qlDsm_findSlot(0x33333335u), 2);
  // No slot free: the device module cannot be bound.
  EXPECT_EQ(DrvCreateContext(dc), 0u);
  // The table is searched before the kernel is asked, so a full table costs no request.
  EXPECT_TRUE(endpoint->records(QLCMD_GET_DSM_NAME).empty());
  // Key 0 marks a slot as empty. The table is shared by the whole process, so the made-up keys
  // must not stay in it.
  for (int index = 1; index < QL_DSM_MODULE_SLOTS; ++index) _qlDsm_moduleSlots[index].key = 0;
}

// A base name is 1 to 8 letters and digits, ending within the buffer.
TEST_F(DsmBinding, BaseNamesTheKernelMayGive) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"qlbkqxdx", true}, {"a", true},          {"Dsm42", true},       {"ABCDEFGH", true},
      {"", false},        {"abcdefghi", false}, {"../x", false},       {"a/b", false},
      {"a\\b", false},    {"a.b", false},       {"qlbk xdx", false},   {"qlbkqxdx.dll", false},
  };
  for (const Case& c : cases) {
    char buffer[QL_DSM_NAME_BUFFER] = {};
    // The extra byte copies the terminating NUL. The longest case has 12 characters, well within
    // the buffer.
    std::memcpy(buffer, c.name.c_str(), c.name.size() + 1);
    EXPECT_EQ(_qlDsm_validBaseName(buffer, sizeof buffer), c.valid) << c.name;
  }
  // No NUL within the buffer.
  char unterminated[QL_DSM_NAME_BUFFER];
  // The letters are all valid here, so the missing NUL alone must cause the refusal.
  std::memset(unterminated, 'a', sizeof unterminated);
  EXPECT_FALSE(_qlDsm_validBaseName(unterminated, sizeof unterminated));
  // The size counts the NUL: in "abc" it is the fourth byte, so a size of 3 ends before it and a
  // size of 4 just includes it.
  EXPECT_FALSE(_qlDsm_validBaseName("abc", 3));
  EXPECT_TRUE(_qlDsm_validBaseName("abc", 4));
}

// The file name is the base name plus ".dll", and the entry name is the base name between "_" and
// "DSM_info". Neither is fixed in the driver.
TEST_F(DsmBinding, AnotherModuleNameGivesItsFileAndEntry) {
  module().install("dsm42");
  // Hands the newly installed fake the addresses of three client driver variables. Each install in
  // these tests is followed by this call before the next creation.
  module().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
  endpoint->setDsmName("dsm42");
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  EXPECT_STREQ(deviceSlot().fileName, "dsm42.dll");
  EXPECT_STREQ(deviceSlot().entryName, "_dsm42DSM_info");
  EXPECT_TRUE(destroy(context));
}

// A name the kernel did not give properly leaves the slot empty, so that the
// next creation asks again (and succeeds once the kernel answers).
TEST_F(DsmBinding, AnUnusableNameLeavesTheSlotEmpty) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // The first three cases spoil the answer code, the other four the name itself. The 300 letters
  // are more than the 256 bytes the request offers for the answer, so no NUL fits.
  const Case cases[] = {
      {"busy past the bound", [this] { endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, QLESC_BUSY); }},
      {"faulted", [this] { endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, QLESC_FAULT); }},
      {"refused", [this] { endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, 0); }},
      {"empty name", [this] { endpoint->setDsmName(""); }},
      {"too long for the names block", [this] { endpoint->setDsmName("qlbkqxdxqlbkqxdxqlbkqxdx"); }},
      {"a path", [this] { endpoint->setDsmName("../qlbkqxdx"); }},
      {"no NUL in the buffer", [this] { endpoint->setDsmName(std::string(300, 'q')); }},
  };
  for (const Case& c : cases) {
    // The successful creation at the end of the previous round filled the slot. Without forgetting
    // it, this round would take the stored name and never reach the arranged failure.
    _qlDsm_forgetModule();
    endpoint->clearRecords();
    // Counted before the failing creation, so that anything it allocated and did not give back
    // shows as a difference.
    long live = icdtest::liveBlocks();
    c.arrange();
    EXPECT_EQ(DrvCreateContext(dc), 0u) << c.what;
    EXPECT_EQ(deviceSlot().key, 0u) << c.what;
    EXPECT_EQ(deviceSlot().fileName, nullptr) << c.what;
    EXPECT_EQ(icdtest::liveBlocks(), live) << c.what;

    // A case changed either the standing answer or the name, so both are put back before the
    // retry.
    endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, std::nullopt);
    endpoint->setDsmName("qlbkqxdx");
    IcdContext* context = create();
    EXPECT_NE(context, nullptr) << c.what;
    EXPECT_FALSE(endpoint->records(QLCMD_GET_DSM_NAME).empty()) << c.what;
    EXPECT_STREQ(deviceSlot().fileName, "qlbkqxdx.dll") << c.what;
    // The checks above are EXPECTs, so the remaining cases still run after a failure; a null
    // context has to be kept away from destroy.
    if (context != nullptr) {
      EXPECT_TRUE(destroy(context));
    }
  }
}

// A module that cannot be loaded, or has no info entry, fails the creation;
// the slot keeps its name and the next creation loads again without asking.
TEST_F(DsmBinding, AModuleThatDoesNotLoadIsTriedAgain) {
  // An image directory without the real module, so that only the fake can
  // answer the name.
  ::setenv("QL_IMAGE_DIR", qltest::currentMachine().directory().c_str(), 1);
  // First stage: no module answers the name. The name has been stored by then, but the module
  // pointer stays null.
  module().uninstall();
  EXPECT_EQ(DrvCreateContext(dc), 0u);
  EXPECT_STREQ(deviceSlot().fileName, "qlbkqxdx.dll");
  EXPECT_EQ(deviceSlot().module, nullptr);

  // Second stage: the file loads but exports a different entry name. The slot then has a module
  // and no info entry, which still fails the creation.
  module().install("qlbkqxdx", "_otherDSM_info");
  module().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
  EXPECT_EQ(DrvCreateContext(dc), 0u);
  EXPECT_NE(deviceSlot().module, nullptr);
  EXPECT_EQ(deviceSlot().infoEntry, nullptr);

  module().install();
  module().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  // One request for three creations: the two failures kept the name, so the last one went straight
  // to loading.
  EXPECT_EQ(endpoint->records(QLCMD_GET_DSM_NAME).size(), 1u);
  EXPECT_TRUE(destroy(context));
  ::unsetenv("QL_IMAGE_DIR");
}

TEST_F(DsmBinding, ForcingTheSoftwareModuleBindsRzm) {
  // Sets the override for the length of the test. The destructor takes it back even when an ASSERT
  // returns early, so the setting cannot leak into later tests.
  struct Forced {
    qltest::FakeEscapeEndpoint& endpoint;
    explicit Forced(qltest::FakeEscapeEndpoint& e) : endpoint(e) {
      endpoint.setUserSetting("QLOGL_FORCE_RZM", "1");
      // Settings are read from a table, so a change has no effect until the table is refilled. The
      // destructor refills it for the same reason.
      _qlOgl_refillEnvTable();
    }
    ~Forced() {
      endpoint.clearSettings();
      _qlOgl_refillEnvTable();
    }
  } forced(*endpoint);
  ASSERT_NE(_qlOgl_envValue(QL_ENV_QLOGL_FORCE_RZM), nullptr);

  // Without a software module there is nothing to bind.
  EXPECT_EQ(DrvCreateContext(dc), 0u);

  // The entry name is given explicitly because "_qlRZM_info" does not follow the "_<base
  // name>DSM_info" pattern of device modules.
  module().install("rzm", "_qlRZM_info");
  module().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  // The software module has a fixed slot and name, so the kernel is not asked and slot 1 stays
  // empty.
  EXPECT_TRUE(endpoint->records(QLCMD_GET_DSM_NAME).empty());
  EXPECT_EQ(deviceSlot().key, 0u);
  EXPECT_NE(_qlDsm_moduleSlots[0].module, nullptr);
  EXPECT_EQ(context->glob->layers[0].infoEntry, _qlDsm_moduleSlots[0].infoEntry);
  EXPECT_EQ(context->glob->rzmBound, 1);

  // Drops the calls logged during creation, so that the list below starts with the make-current.
  module().clear();
  ASSERT_TRUE(makeCurrent(context));
  EXPECT_EQ(module().texts(),
            icdtest::thenSync({"firstMakeCurrent(2)", "makeCurrent", "resizeBuffers(0, 0, 640, 480, 1, 0 0 640 480)"}));
  release(context);
  EXPECT_TRUE(destroy(context));
}

// The preset: the typed no-op in slots 0 to 75 but validBackBufferHint,
// shareLists and fragmentStateChanged; the 23 rasterizer slots null.
TEST_F(DsmBinding, ThePresetLeavesFourGroupsToTheModule) {
  DsmPublicContext record;
  // The fill pattern is neither null nor the no-op, so a slot the preset forgets to write fails
  // the comparison.
  std::memset(&record, 0xA5, sizeof record);
  _qlDsm_initProcDefaults(&record);
  int nops = 0;
  int nulls = 0;
// Expanded once per row of QL_DSM_SLOTS. The preset column is compared as text, and the no-op is
// instantiated for the slot's own type, so a slot with the wrong signature does not match.
#define QL_CHECK_PRESET(number, name, returnType, params, preset)                    \
  if (std::string_view(#preset) == "NOP") {                                          \
    EXPECT_EQ(record.name, _qlOgl_nop<decltype(record.name)>) << #name;              \
    ++nops;                                                                          \
  } else {                                                                           \
    EXPECT_EQ(record.name, nullptr) << #name;                                        \
    ++nulls;                                                                         \
  }
  QL_DSM_SLOTS(QL_CHECK_PRESET)
#undef QL_CHECK_PRESET
  for (DsmRasterizeProc slot : record.rasterizeFront) {
    EXPECT_EQ(slot, nullptr);
    ++nulls;
  }
  for (DsmRasterizeProc slot : record.rasterizeBack) {
    EXPECT_EQ(slot, nullptr);
    ++nulls;
  }
  // Slots 0 to 75 are 76, less the three null ones gives 73 no-ops. Those three and the 23
  // rasterizer slots make the 26 nulls. A slot added to the table changes one of these counts.
  EXPECT_EQ(nops, 73);
  EXPECT_EQ(nulls, 26);
  EXPECT_EQ(record.validBackBufferHint, nullptr);
  EXPECT_EQ(record.shareLists, nullptr);
  EXPECT_EQ(record.fragmentStateChanged, nullptr);
}

// A slot the module leaves at the no-op answers 0, never garbage.
TEST_F(DsmBinding, SlotsLeftAtTheNoOpAnswerZero) {
  // The fake skips these slots when it fills its record, so the preset written before shows
  // through.
  module().leaveUnfilled({"createContext", "firstMakeCurrent", "isTextureResident", "generateMipmaps",
                          "checkTextureSize", "createSurface", "texSubImage2D", "compileListVertices", "spare2"});
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);  // createContext's no-op answered 0: success
  DsmPublicContext* slots = context->dsmPublic;
  // The slots are called directly on the record. Null arguments are fine here, because the no-op
  // does not look at them.
  EXPECT_EQ(slots->firstMakeCurrent(&context->sum->pixelFormat, 2), 0);
  EXPECT_EQ(slots->isTextureResident(nullptr), 0);
  EXPECT_EQ(slots->generateMipmaps(nullptr), 0);
  EXPECT_EQ(slots->checkTextureSize(0, 0, GL_RGBA, 64, 64, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE), 0);
  void* surface = nullptr;
  EXPECT_EQ(slots->createSurface(64, 64, 1, &surface, 0), 0);
  // The no-op does not write to out parameters either, so a caller must not rely on the answer
  // alone to have a surface.
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(slots->texSubImage2D(nullptr, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0);
  EXPECT_EQ(slots->compileListVertices(GL_TRIANGLES, 0, 3, 16, nullptr), nullptr);
  EXPECT_EQ(slots->spare2(), 0);
  // None of the calls above reached the fake; info is the one entry it logged.
  EXPECT_EQ(module().texts(), Texts{"info"});
  EXPECT_TRUE(destroy(context));
}

// The client driver calls these slots without a check: a module that leaves
// one null fails the creation, which leaves nothing behind.
TEST_F(DsmBinding, AModuleLeavingARequiredSlotNullIsRefused) {
  // The three single slots, then the first and last of each rasterizer array: 10 front and 13 back
  // slots make up the 23.
  const char* const slots[] = {"validBackBufferHint", "shareLists",       "fragmentStateChanged",
                               "rasterizeFront[0]",   "rasterizeFront[9]", "rasterizeBack[0]",
                               "rasterizeBack[12]"};
  // With the name stored and the module loaded beforehand, the block counts below compare just
  // what a failed creation takes and returns.
  IcdContext* first = create();  // names the module's slot once
  for (const char* slot : slots) {
    module().leaveUnfilled({slot});
    module().clear();
    long live = icdtest::liveBlocks();
    EXPECT_EQ(DrvCreateContext(dc), 0u) << slot;
    // The check sits between info, which fills the record, and createContext, so the module has no
    // context state to undo.
    EXPECT_EQ(module().texts(), Texts{"info"}) << slot;  // createContext is not called
    EXPECT_EQ(icdtest::liveBlocks(), live) << slot;
    EXPECT_EQ(icdtest::getCurrentValue(), nullptr) << slot;
    EXPECT_EQ(_qlDsm_publicContext.load(), nullptr) << slot;
    EXPECT_EQ(_qlDsm_privateContext.load(), nullptr) << slot;
    // The count is 0 although the first context still exists: it does not count contexts that are
    // merely created.
    EXPECT_EQ(_qlOgl_contextsInUse.load(), 0u) << slot;
  }
  EXPECT_TRUE(destroy(first));
}

TEST_F(DsmBinding, TheRecordsComeFromPool0) {
  // Sizes the module asks for its private record, from a single byte up to a large record that is
  // no multiple of 32.
  const UINT sizes[] = {1, 100, 21896};
  for (UINT size : sizes) {
    module().setPrivateSize(size);
    module().clear();
    // The module finds the record it fills through the current context.
    const DsmPublicContext* filledAtInfo = nullptr;
    bool layerHeldIt = false;
    // Looks at the context while info runs. The record must already be reachable from both the
    // context and its layer at that moment, or the module would have nowhere to write its slots.
    module().onCall("info", [&](const qltest::DsmCall& call) {
      filledAtInfo = call.context->dsmPublic;
      layerHeldIt = call.context->glob->layers[0].dsmPublic == filledAtInfo;
    });
    IcdContext* context = create();
    ASSERT_NE(context, nullptr);
    GlobLayerRecord& layer = context->glob->layers[0];
    EXPECT_EQ(filledAtInfo, context->dsmPublic);
    EXPECT_TRUE(layerHeldIt);
    EXPECT_EQ(layer.dsmPublic, context->dsmPublic);
    EXPECT_EQ(layer.dsmPrivate, context->dsmPrivate);
    // The public record is the start of its block, hence no slack. The private one is aligned to
    // 32 bytes, so it may start up to 31 bytes into its block.
    EXPECT_TRUE(inPool0(context, context->dsmPublic, 0)) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(context->dsmPrivate) % 32, 0u) << size;
    EXPECT_TRUE(inPool0(context, context->dsmPrivate, 31)) << size;
    // Zeroed, the description as well as the private record.
    EXPECT_EQ(context->dsmPublic->deviceFlags, 0u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(context->dsmPrivate);
    // ASSERT stops at the first wrong byte; EXPECT could report thousands for the largest size.
    for (UINT i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << size << " " << i;
    // createContext runs with the records in place and mirrored.
    auto created = module().calls("createContext");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].context, context);
    // The mirror is the value seen during the call, which shows that it was set before
    // createContext and not after.
    EXPECT_EQ(created[0].privateMirror, context->dsmPrivate);
    EXPECT_TRUE(destroy(context));
    // The callback holds references to locals of this round, so it must be removed before they go
    // out of scope.
    module().onCall("info", nullptr);
  }
}

// Every service of DiPublicContext is in place and can be called by the
// module from inside a slot.
TEST_F(DsmBinding, EveryServiceIsWiredForTheModule) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  DiPublicContext* di = context->diPublic;
  EXPECT_EQ(di->ogl, context->ogl);
  EXPECT_EQ(di->hdc, dc);
  // Comparing addresses catches two services of the same signature being swapped, which a plain
  // call might not reveal.
  EXPECT_EQ(di->calloc, &_qlGlob_poolCalloc);
  EXPECT_EQ(di->malloc, &_qlGlob_poolMalloc);
  EXPECT_EQ(di->realloc, &_qlGlob_poolRealloc);
  EXPECT_EQ(di->free, &_qlGlob_poolFree);
  EXPECT_EQ(di->freePool, &_qlGlob_poolFreeAll);
  EXPECT_EQ(di->setError, &_qlOgl_setError);
  EXPECT_EQ(di->lockSharedTextures, &_qlDi_lockSharedTextures);
  EXPECT_EQ(di->unlockSharedTextures, &_qlDi_unlockSharedTextures);
  EXPECT_EQ(di->installImmediateProcs, &_qlDi_installImmediateProcs);
  EXPECT_EQ(di->reservedService1, _qlOgl_nop<decltype(di->reservedService1)>);
  // Unlike the other three reserved services, this one is wired to a real function.
  EXPECT_EQ(di->reservedService2, &_qlSum_free);
  EXPECT_EQ(di->checkWindowSize, &_qlSum_checkWindowSize);
  EXPECT_EQ(di->rasterPosFogFactor, &_qlPcm_rasterPosFogFactor);
  EXPECT_EQ(di->begin, &_qlPcm_begin);
  EXPECT_EQ(di->setSoftwareGeometry, &_qlPcm_setSoftwareGeometry);
  EXPECT_EQ(di->mipmapsGenerated, &_qlOgl_mipmapsGenerated);
  EXPECT_EQ(di->releaseHardwareTexture, &_qlOgl_releaseHardwareTexture);
  EXPECT_EQ(di->ktxVertexArraySoftware, &_qlDi_ktxVertexArraySoftware);
  EXPECT_EQ(di->reservedService3, _qlOgl_nop<decltype(di->reservedService3)>);
  EXPECT_EQ(di->reservedService4, _qlOgl_nop<decltype(di->reservedService4)>);
  EXPECT_EQ(di->stateFlags, 0u);

  // The module calls each of them at its make-current, as it would.
  bool called = false;
  module().onCall("makeCurrent", [&](const qltest::DsmCall& call) {
    DiPublicContext* services = call.context->diPublic;
    // The last argument is the pool number. The block stays in pool 0 from malloc through realloc
    // to free, while the calloc block is left to freePool(2).
    void* block = services->malloc(64, 0);
    block = services->realloc(block, 128, 0);
    void* zeroed = services->calloc(4, 8, 2);
    services->free(block, 0);
    services->freePool(2);
    services->setError(GL_INVALID_ENUM);
    services->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
    services->reservedService1(7);
    services->reservedService2();
    services->checkWindowSize();
    EXPECT_EQ(services->rasterPosFogFactor(), 0.0f);
    services->begin(GL_TRIANGLES);
    services->setSoftwareGeometry(1);
    services->mipmapsGenerated(call.context->ogl->defaultTextures[1], 0);
    services->releaseHardwareTexture(call.context->ogl->defaultTextures[1]);
    GLfloat vertex[3] = {};
    GLuint index = 0;
    services->ktxVertexArraySoftware(vertex, vertex, nullptr, &index, &index, nullptr, 1, 0);
    services->reservedService3();
    services->reservedService4();
    // Set last, so it is true only when each call above has returned and both realloc and calloc
    // gave a block.
    called = block != nullptr && zeroed != nullptr;
  });
  ASSERT_TRUE(makeCurrent(context));
  EXPECT_TRUE(called);
  release(context);
  EXPECT_TRUE(destroy(context));
}

}  // namespace
