// The release of a context's textures at deletion: the device handles that
// reach the module, with a shared name space and with more objects than the
// handle array holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_tex_objects.h"
#include "icd_harness.h"

namespace {

using Handles = std::set<std::intptr_t>;

std::intptr_t handleOf(const OglTextureObject* object) { return reinterpret_cast<std::intptr_t>(object); }

class TextureRelease : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    // The handles the module is given, through deleteContext and one by one.
    module().onCall("deleteContext", [this](const qltest::DsmCall& call) {
      int count = std::stoi(call.args[0]);
      auto* handles = qltest::argumentPointer<std::intptr_t>(call.args[1]);
      for (int i = 0; i < count; ++i) inArray.insert(handles[i]);
    });
    module().onCall("deleteTexture", [this](const qltest::DsmCall& call) {
      oneByOne.insert(handleOf(qltest::argumentPointer<OglTextureObject>(call.args[0])));
      EXPECT_EQ(call.privateMirror, deleted);  // the module sees the context being deleted
    });
  }

  // The default objects as loaded into the device; their handles.
  static Handles loadDefaults(IcdContext* context) {
    Handles handles;
    for (OglTextureObject* object : context->ogl->defaultTextures) {
      object->deviceHandle = handleOf(object);
      handles.insert(object->deviceHandle);
    }
    return handles;
  }
  // Named objects of the current context's name space, loaded into the
  // device; their handles.
  static Handles addLoaded(GLuint first, int count) {
    Handles handles;
    for (int i = 0; i < count; ++i) {
      OglTextureObject* object = _qlOgl_textureNew(1, first + i, &QL_TEXTURE_PARAM_DEFAULTS);
      EXPECT_NE(object, nullptr);
      object->deviceHandle = handleOf(object);
      EXPECT_TRUE(_qlOgl_textureInsert(object));
      handles.insert(object->deviceHandle);
    }
    return handles;
  }
  void destroyWatched(IcdContext* context) {
    deleted = context->dsmPrivate;
    inArray.clear();
    oneByOne.clear();
    EXPECT_TRUE(destroy(context));
  }

  Handles inArray;
  Handles oneByOne;
  DsmPrivateContext* deleted = nullptr;
};

TEST_F(TextureRelease, NamedObjectsGoInTheNameSpaceAndAreFound) {
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  addLoaded(5, 1);
  addLoaded(5 + OGL_TEXTURE_BUCKETS, 1);  // the same bucket
  ASSERT_NE(_qlOgl_textureLookup(5), nullptr);
  EXPECT_EQ(_qlOgl_textureLookup(5)->params.name, 5u);
  EXPECT_EQ(_qlOgl_textureLookup(5 + OGL_TEXTURE_BUCKETS)->params.name, 5u + OGL_TEXTURE_BUCKETS);
  EXPECT_EQ(_qlOgl_textureLookup(6), nullptr);
  release(context);
  destroyWatched(context);
}

// More device textures than the array holds: the rest reach the module one
// by one, so that all their texture memory is freed.
TEST_F(TextureRelease, EveryDeviceTextureReachesTheModule) {
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  Handles all = addLoaded(1, 1030);
  release(context);
  destroyWatched(context);
  EXPECT_EQ(inArray.size(), 1024u);
  EXPECT_EQ(oneByOne.size(), 6u);
  Handles given = inArray;
  given.insert(oneByOne.begin(), oneByOne.end());
  EXPECT_EQ(given, all);
}

// A context that shares its name space hands over only its own default
// objects; the shared records go with the last context.
TEST_F(TextureRelease, ASharedNameSpaceGoesWithTheLastContext) {
  long live = icdtest::liveBlocks();
  IcdContext* first = create();
  IcdContext* second = create();
  ASSERT_TRUE(makeCurrent(first));
  Handles named = addLoaded(1, 2);
  release(first);
  // The second context joins the first's group, as sharing lists does.
  OglContext& joining = *second->ogl;
  icdtest::setCurrentValue(second);
  _qlGlob_poolFree(joining.sharedTextures, QL_POOL_PROCESS);
  _qlGlob_poolFree(joining.sharedLists, QL_POOL_PROCESS);
  icdtest::setCurrentValue(nullptr);
  joining.sharedTextures = first->ogl->sharedTextures;
  joining.sharedLists = first->ogl->sharedLists;
  ++joining.sharedTextures->refCount;
  ++joining.sharedLists->refCount;

  Handles firstDefaults = loadDefaults(first);
  Handles secondDefaults = loadDefaults(second);
  destroyWatched(second);
  EXPECT_EQ(inArray, secondDefaults);
  EXPECT_TRUE(oneByOne.empty());
  EXPECT_EQ(first->ogl->sharedTextures->refCount, 1);

  Handles expected = firstDefaults;
  expected.insert(named.begin(), named.end());
  destroyWatched(first);
  EXPECT_EQ(inArray, expected);
  EXPECT_EQ(icdtest::liveBlocks(), live + icdtest::moduleNameBlocks());
}

}  // namespace
