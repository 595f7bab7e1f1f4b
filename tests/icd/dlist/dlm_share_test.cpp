// Sharing lists between contexts (DrvShareLists) and the life of the shared
// records: the refusals, the device module's notice, the last context to go
// freeing the table and the pools, and what a context gives back when it
// goes in the middle of a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_tex_objects.h"
#include "dlist/dlm_deferred_images.h"
#include "list_fixture.h"

namespace {

using icdtest::CountingHeap;
using Numbers = std::vector<std::uint32_t>;

class SharedLists : public dlmtest::ListTest {
 protected:
  BOOL share(IcdContext* source, IcdContext* target) {
    return DrvShareLists(_qlGlob_toHandle(source), _qlGlob_toHandle(target));
  }
  // Runs on the harness's context after making the other one current.
  void on(IcdContext* other, const std::function<void()>& work) {
    release(context);
    ASSERT_TRUE(makeCurrent(other));
    work();
    release(other);
    ASSERT_TRUE(makeCurrent(context));
  }
};

TEST_F(SharedLists, RefusedWhenTheTargetHasSomethingOfItsOwn) {
  struct Case {
    const char* what;
    std::function<void(IcdContext* target)> arrange;
  };
  const Case cases[] = {
      {"a texture object", [](IcdContext*) { ASSERT_TRUE(_qlOgl_textureInsert(_qlOgl_textureNew(1, 5, &QL_TEXTURE_PARAM_DEFAULTS))); }},
      {"a list-owned texture",
       [](IcdContext* target) {
         auto* node = static_cast<OglListTextureNode*>(_qlGlob_poolCalloc(1, sizeof(OglListTextureNode), QL_POOL_PROCESS));
         node->object = target->ogl->defaultTextures[1];
         target->ogl->sharedLists->objects = node;
       }},
      {"a reserved list name", [](IcdContext*) { EXPECT_EQ(glGenLists(1), 1u); }},
      {"a list", [](IcdContext*) {
         glNewList(4, GL_COMPILE);
         glEndList();
       }},
      {"a list being compiled", [](IcdContext*) { glNewList(4, GL_COMPILE); }},
  };
  for (const Case& c : cases) {
    IcdContext* target = create();
    ASSERT_NE(target, nullptr);
    on(target, [&] { c.arrange(target); });
    DlmListTable* table = target->dlm->listTable;
    OglTextureNameSpace* textures = target->ogl->sharedTextures;
    module().clear();
    EXPECT_FALSE(share(context, target)) << c.what;
    EXPECT_EQ(target->dlm->listTable, table) << c.what;
    EXPECT_EQ(target->ogl->sharedTextures, textures) << c.what;
    EXPECT_TRUE(module().calls("shareLists").empty()) << c.what;
    if (target->ogl->sharedLists->objects != nullptr) {
      _qlGlob_poolFree(target->ogl->sharedLists->objects, QL_POOL_PROCESS);
      target->ogl->sharedLists->objects = nullptr;
    }
    EXPECT_TRUE(destroy(target)) << c.what;
  }
  EXPECT_FALSE(share(context, context));
  EXPECT_FALSE(share(nullptr, context));
  EXPECT_FALSE(share(context, nullptr));
}

TEST_F(SharedLists, SharedContextsSeeTheSameListsAndTextures) {
  IcdContext* target = create();
  module().clear();
  ASSERT_TRUE(share(context, target));
  EXPECT_EQ(module().texts(), (std::vector<std::string>{"shareLists(" + qltest::formatArgument(context) + ", " +
                                                        qltest::formatArgument(context->dsmPrivate) + ", " +
                                                        qltest::formatArgument(target->dsmPrivate) + ")"}));
  EXPECT_EQ(target->dlm->listTable, dlm()->listTable);
  EXPECT_EQ(target->dlm->commandPool, dlm()->commandPool);
  EXPECT_EQ(target->dlm->vertexPool, dlm()->vertexPool);
  EXPECT_NE(target->dlm->vertexBatch, dlm()->vertexBatch);
  EXPECT_EQ(dlm()->listTable->references(), 2);
  EXPECT_EQ(target->ogl->sharedTextures, ogl->sharedTextures);
  EXPECT_EQ(target->ogl->sharedLists, ogl->sharedLists);
  EXPECT_EQ(ogl->sharedTextures->refCount, 2);
  EXPECT_EQ(ogl->sharedLists->refCount, 2);

  defineRecorder(3);
  on(target, [&] {
    glCallList(3);
    defineRecorder(4);
  });
  glCallList(4);
  EXPECT_EQ(ran(), (Numbers{3, 4}));
  EXPECT_TRUE(destroy(target));
}

// The lists outlive the context that made them; the last context to go
// frees the table and the pools.
TEST_F(SharedLists, TheLastContextFreesTheTableAndThePools) {
  release(context);
  destroy(context);
  context = nullptr;
  const long live = icdtest::liveBlocks() - icdtest::moduleNameBlocks();

  IcdContext* first = create();
  IcdContext* second = create();
  ASSERT_TRUE(share(first, second));
  ASSERT_TRUE(makeCurrent(first));
  glNewList(1, GL_COMPILE);
  for (std::uint32_t count = 0; count < 5000; ++count) appendRecorder(count);
  appendOwner(1);
  glEndList();
  release(first);
  EXPECT_TRUE(destroy(first));
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 0);

  ASSERT_TRUE(makeCurrent(second));
  glCallList(1);
  EXPECT_EQ(ran().size(), 5000u);
  release(second);
  EXPECT_TRUE(destroy(second));
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
  EXPECT_EQ(icdtest::liveBlocks() - icdtest::moduleNameBlocks(), live);
}

// A context deleted in the middle of a list: its data-owning commands are
// destroyed once, its queued texture images and their pixels are freed, and
// nothing is left behind.
TEST_F(SharedLists, AContextDeletedWhileCompilingLeavesNothing) {
  IcdContext* target = create();
  ASSERT_TRUE(share(context, target));
  std::vector<void*> images;
  on(target, [&] {
    glNewList(1, GL_COMPILE);
    appendRecorder(1);
    appendOwner(7);
    for (int count = 0; count < 2; ++count) {
      auto* image =
          static_cast<DlmDeferredImage*>(_qlGlob_poolCalloc(1, sizeof(DlmDeferredImage), QL_POOL_PROCESS));
      image->pixels = _qlGlob_poolMalloc(64, QL_POOL_PROCESS);
      image->next = target->dlm->deferredTexImages;
      target->dlm->deferredTexImages = image;
      images.push_back(image);
      images.push_back(image->pixels);
    }
  });
  CountingHeap::reset();
  EXPECT_TRUE(destroy(target));
  EXPECT_EQ(dlmtest::OwningCommand::destroysOf(7), 1);
  const std::vector<void*> frees = CountingHeap::frees();
  for (void* block : images) EXPECT_NE(std::find(frees.begin(), frees.end(), block), frees.end());
  // Its blocks went back to the group's pools, which stay.
  EXPECT_EQ(blocksInUse(dlm()->commandPool), 0);
  EXPECT_EQ(dlm()->listTable->references(), 1);
  EXPECT_FALSE(glIsList(1));
}

}  // namespace
