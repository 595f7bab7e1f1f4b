// libqlicd.so as the system library finds, loads and drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "icd/icd_exports.h"
#include "icd_harness.h"
#include "loaded_driver_fixture.h"
#include "qlp/loader.h"
#include "qlp/opengl.h"
#include "win32/advapi32.h"
#include "win32/opengl32.h"

namespace {

using Texts = std::vector<std::string>;
using icdtest::Worker;

// Each helper reads the variable inside the loaded library itself, so the tests see the driver's
// own state and not a copy linked into the test.
class DriverImage : public icdtest::LoadedDriverTest {
 protected:
  // A symbol of the loaded client driver.
  template <typename T>
  static T* data(const char* name) {
    // The load is paired with an unload so that the lookup keeps no hold on the image, which the
    // unloading tests need. The pointer returned is therefore good only while something else keeps
    // the library loaded, and T must match the symbol's real type, since the cast checks nothing.
    HMODULE image = qlp::loadImage("qlicd", qlp::ImageKind::User);
    void* symbol = qlp::findSymbol(image, name);
    qlp::unloadImage(image);
    return static_cast<T*>(symbol);
  }
  static bool singleThreaded() { return data<std::atomic<std::uint8_t>>("_qlOgl_singleThreaded")->load() != 0; }
  static SumContext* mirroredSum() { return data<std::atomic<SumContext*>>("_qlSum_context")->load(); }
  static DsmPrivateContext* mirroredPrivate() {
    return data<std::atomic<DsmPrivateContext*>>("_qlDsm_privateContext")->load();
  }
  static const char* setting(int index) { return qlEnvValue(data<OglEnvEntry>("_qlOgl_envTable")[index]); }

};

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST_F(DriverImage, AContextThroughItsLife) {
  // Set before the first creation, because that is when the driver fills its settings table.
  endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", "EC");
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  ASSERT_EQ(module().texts(), (Texts{"info", "createContext"}));
  // Entry 0 is the info call, so entry 1 is createContext and carries the new context.
  IcdContext* context = module().calls()[1].context;
  EXPECT_STREQ(setting(QL_ENV_QLOGL_LIGHTING_SPACE), "EC");  // filled at the first creation
  EXPECT_EQ(endpoint->records(QLCMD_GET_DSM_NAME).size(), 1u);

  // One block, the records in order, each on an 8-byte boundary.
  const void* records[] = {context,      context->ogl, context->glob, context->sum,
                           context->pcm, context->ocm, context->dlm,  context->diPublic};
  // Starts at 1 because each record is compared with the one before it.
  for (std::size_t i = 1; i < std::size(records); ++i) {
    EXPECT_GT(address(records[i]), address(records[i - 1])) << i;
    EXPECT_EQ(address(records[i]) % 8, 0u) << i;
  }
  // The first record follows the context's size rounded up to a multiple of 8: a size of 20 would
  // give 24, and 24 would stay 24.
  EXPECT_EQ(address(context->ogl), address(context) + ((sizeof(IcdContext) + 7) & ~std::size_t{7}));
  EXPECT_EQ(context->sum->owner, context);

  module().clear();
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  EXPECT_EQ(module().texts(),
            icdtest::thenSync({"firstMakeCurrent(2)", "makeCurrent", "resizeBuffers(0, 0, 640, 480, 0, 0 0 640 480)"}));
  // Entry 1 is makeCurrent, after firstMakeCurrent. The flag and the private mirror are checked as
  // that call saw them, so both must be set before the module is called.
  EXPECT_TRUE(module().calls()[1].singleThreaded);
  EXPECT_EQ(module().calls()[1].privateMirror, context->dsmPrivate);
  EXPECT_EQ(mirroredSum(), context->sum);

  module().clear();
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  // Releasing the context reaches the module as a finish alone, and both mirrors are emptied.
  EXPECT_EQ(module().texts(), Texts{"finish"});
  EXPECT_EQ(mirroredSum(), nullptr);
  EXPECT_EQ(mirroredPrivate(), nullptr);

  // Changed while the table still holds EC, so finding OC below shows that the deletion read the
  // settings again.
  endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", "OC");
  module().clear();
  EXPECT_TRUE(wglDeleteContext(rc));
  EXPECT_EQ(module().texts(), Texts{"deleteContext(0)"});
  EXPECT_STREQ(setting(QL_ENV_QLOGL_LIGHTING_SPACE), "OC");  // filled again at the deletion
}

TEST_F(DriverImage, TwoThreadsAndTheMirrors) {
  HGLRC first = wglCreateContext(dc);
  HGLRC second = wglCreateContext(dc);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // The first creation made entries 0 and 1, so this is the context behind the first handle.
  IcdContext* one = module().calls()[1].context;
  Worker a;
  Worker b;

  ASSERT_TRUE(a.run([&] { return wglMakeCurrent(dc, first); }));
  EXPECT_TRUE(singleThreaded());
  EXPECT_EQ(mirroredPrivate(), one->dsmPrivate);

  // A second thread with a current context ends the single-threaded state, yet the private mirror
  // keeps the first context's record.
  ASSERT_TRUE(b.run([&] { return wglMakeCurrent(dc, second); }));
  EXPECT_FALSE(singleThreaded());
  EXPECT_EQ(mirroredPrivate(), one->dsmPrivate);

  // With one thread left holding a context the flag comes back, and it stays set when the last one
  // lets go.
  b.run([] { wglMakeCurrent(nullptr, nullptr); });
  EXPECT_TRUE(singleThreaded());
  a.run([] { wglMakeCurrent(nullptr, nullptr); });
  EXPECT_TRUE(singleThreaded());
  EXPECT_EQ(mirroredSum(), nullptr);

  // Both workers have released their contexts by now, so neither is deleted while current.
  EXPECT_TRUE(wglDeleteContext(first));
  EXPECT_TRUE(wglDeleteContext(second));
}

// Unloaded while the process goes on, the library lets go of the module it
// loaded (and of the module's names); loaded again, it asks for the name again.
TEST_F(DriverImage, UnloadingReleasesTheModule) {
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(qlp::isImageLoaded("qlbkqxdx"));
  EXPECT_TRUE(wglDeleteContext(rc));
  // Dropping the system library's hold must unload the driver, and the driver in turn its module.
  qlp::resetOpenGl();
  EXPECT_FALSE(qlp::isImageLoaded("qlicd"));
  EXPECT_FALSE(qlp::isImageLoaded("qlbkqxdx"));

  rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  // The count runs over both creations: one request before the unload and one after it.
  EXPECT_EQ(endpoint->records(QLCMD_GET_DSM_NAME).size(), 2u);
  EXPECT_TRUE(wglDeleteContext(rc));
}

// A list compiled under QLOGL_OPTIMIZE_DL_EXECUTION "TRUE" merges its
// triangles into a strip in the process's merge buffer, which the library
// frees when it is unloaded (the sanitizer build's leak check sees it).
TEST_F(DriverImage, UnloadingFreesTheMergeBuffer) {
  // Must come before the context is created, since creation fills the settings.
  endpoint->setUserSetting("QLOGL_OPTIMIZE_DL_EXECUTION", "TRUE");
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  // Looks up the driver's own exports. The fixture's data helper cannot serve here, because a
  // static_cast does not turn a void pointer into a function pointer.
  const auto gl = [](const char* name) {
    HMODULE image = qlp::loadImage("qlicd", qlp::ImageKind::User);
    void* symbol = qlp::findSymbol(image, name);
    qlp::unloadImage(image);
    return symbol;
  };
  auto* newList = reinterpret_cast<void (*)(GLuint, GLenum)>(gl("glNewList"));
  auto* begin = reinterpret_cast<void (*)(GLenum)>(gl("glBegin"));
  auto* vertex = reinterpret_cast<void (*)(GLfloat, GLfloat)>(gl("glVertex2f"));
  auto* end = reinterpret_cast<void (*)()>(gl("glEnd"));
  auto* endList = reinterpret_cast<void (*)()>(gl("glEndList"));
  module().clear();
  newList(1, GL_COMPILE);
  begin(GL_TRIANGLES);
  // Three triangles, 1 2 3, 3 2 4 and 3 4 5, each sharing an edge with the one before. Their
  // winding is that of the strip 1 2 3 4 5, so nine vertices can merge into five.
  for (float x : {1, 2, 3, 3, 2, 4, 3, 4, 5}) vertex(x, 0);
  end();
  endList();
  const auto compiled = module().calls("compileListVertices");
  ASSERT_FALSE(compiled.empty());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the later arguments open.
  EXPECT_EQ(compiled[0].text.rfind("compileListVertices(5, ", 0), 0u) << compiled[0].text;
  // The context is released and deleted first, so that the reset below unloads the library with no
  // context left.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  qlp::resetOpenGl();
  EXPECT_FALSE(qlp::isImageLoaded("qlicd"));
}

TEST_F(DriverImage, LayerPlanesThroughTheSystemLibrary) {
  COLORREF colours[4] = {1, 2, 3, 4};
  EXPECT_EQ(wglSetLayerPaletteEntries(dc, 1, 0, 4, colours), 4);
  // Zeroed first, so the plane number 1 found below must have been written by the call.
  LAYERPLANEDESCRIPTOR descriptor{};
  EXPECT_TRUE(wglDescribeLayerPlane(dc, 1, 1, sizeof descriptor, &descriptor));
  EXPECT_EQ(descriptor.iLayerPlane, 1);
  // With the endpoint answering busy, the same call that set four entries must report none.
  endpoint->alwaysAnswer(QLCMD_SET_LAYER_PALETTE, QLESC_BUSY);
  EXPECT_EQ(wglSetLayerPaletteEntries(dc, 1, 0, 4, colours), 0);
}

}  // namespace
