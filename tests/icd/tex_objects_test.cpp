// Texture objects: the names handed out and returned, binding and deletion
// with the references that keep an object alive, priorities and residence,
// list-owned objects, share groups (also on two threads), and the release of
// a context's textures at deletion: the device handles that reach the module,
// with a shared name space and with more objects than the handle array holds.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_tex_objects.h"
#include "icd/gl_exports.h"
#include "icd_harness.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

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

namespace {

// Texture objects through the exported entry points.

using Codes = std::set<DWORD>;
using Names = std::vector<GLuint>;

std::string pointerText(const void* object) { return qltest::formatArgument(object); }

class TextureObjects : public icdtest::StateTest {
 protected:
  void SetUp() override {
    icdtest::StateTest::SetUp();
    // Every format is stored in 4 bytes.
    module().onCall("chooseTexFormat", [](const qltest::DsmCall& call) {
      *qltest::argumentPointer<INT>(call.args[3]) = 4;
    });
  }
  OglTextureObject* bound(int target) const { return ogl->boundTextures[target]; }
  Names gen(int n) {
    Names names(static_cast<std::size_t>(n));
    glGenTextures(n, names.data());
    return names;
  }
  void del(const Names& names) { glDeleteTextures(static_cast<GLsizei>(names.size()), names.data()); }
  // The objects the module was told to delete.
  std::vector<std::string> deleted() {
    std::vector<std::string> objects;
    for (const qltest::DsmCall& call : module().calls("deleteTexture")) objects.push_back(call.args[0]);
    return objects;
  }
};

// Sequences of glGenTextures, glDeleteTextures and glBindTexture, with the
// names each glGenTextures hands out.
TEST_F(TextureObjects, NamesComeFromTheRoomBelowAndTheGapsBetweenRuns) {
  struct Step {
    char op;  // 'g': glGenTextures of as many names as expected; 'd': delete; 'b': bind to 2D
    Names names;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a hole is refilled and the runs merge",
       {{'g', {1, 2, 3}}, {'d', {2}}, {'g', {2}}, {'g', {4}}}},
      {"a hole too small is passed over", {{'g', {1, 2, 3}}, {'d', {2}}, {'g', {4, 5}}, {'g', {2}}}},
      {"the topmost free name below the first run", {{'g', {1, 2, 3}}, {'d', {1, 2}}, {'g', {2}}, {'g', {1}}}},
      {"two names below the first run", {{'g', {1, 2, 3}}, {'d', {1, 2}}, {'g', {1, 2}}, {'g', {4}}}},
      {"zero in the list frees nothing", {{'g', {1, 2, 3, 4, 5, 6, 7, 8}}, {'d', {5, 0, 7}}, {'g', {5}}, {'g', {7}},
                                          {'g', {9}}}},
      {"the last name of a run", {{'g', {1, 2, 3}}, {'d', {3}}, {'g', {3}}}},
      {"a run from the middle of a range splits it",
       {{'g', {1, 2, 3, 4, 5, 6}}, {'d', {3, 4}}, {'g', {3, 4}}, {'g', {7}}}},
      {"runs across ranges", {{'g', {1, 2, 3}}, {'d', {2}}, {'d', {1, 2, 3, 4}}, {'g', {1, 2, 3}}}},
      {"a name never handed out is freed silently", {{'d', {10}}, {'g', {1}}}},
      {"a bound name is in use", {{'b', {5}}, {'g', {1, 2, 3, 4}}, {'g', {6}}, {'b', {3}}, {'g', {7}}}},
      {"a bound name below the first run", {{'g', {1}}, {'b', {3}}, {'g', {2}}, {'g', {4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useFormat([](PIXELFORMATDESCRIPTOR&) {});  // a fresh context
    for (const Step& step : c.steps) {
      switch (step.op) {
        case 'g':
          EXPECT_EQ(gen(static_cast<int>(step.names.size())), step.names);
          break;
        case 'd':
          del(step.names);
          break;
        default:
          glBindTexture(GL_TEXTURE_2D, step.names[0]);
          break;
      }
      EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    }
  }
}

TEST_F(TextureObjects, TheEntriesRefuseBadCountsAndTargets) {
  GLuint names[2] = {};
  GLboolean residences[2] = {GL_TRUE, GL_TRUE};
  const GLfloat priorities[2] = {};
  expectErrors([&] { glGenTextures(-1, names); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  expectErrors([&] { glDeleteTextures(-1, names); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  expectErrors([&] { glPrioritizeTextures(-1, names, priorities); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  expectErrors([&] { EXPECT_EQ(glAreTexturesResident(-1, names, residences), GL_FALSE); }, GL_INVALID_VALUE,
               GL_INVALID_OPERATION);
  expectErrors([] { glBindTexture(GL_PROXY_TEXTURE_2D, 1); }, GL_INVALID_ENUM, GL_INVALID_OPERATION);
  expectErrors([] { glBindTexture(GL_TEXTURE_2D, 1); }, GL_NO_ERROR, GL_INVALID_OPERATION);
  glGenTextures(0, nullptr);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(glAreTexturesResident(0, names, residences), GL_FALSE);
  EXPECT_EQ(residences[0], GL_TRUE);  // nothing written
}

TEST_F(TextureObjects, BindingMakesObjectsAndKeepsEachTargetsParameters) {
  glEnable(GL_TEXTURE_2D);
  OglTextureObject* defaultObject = bound(1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  forgetMarks();

  glBindTexture(GL_TEXTURE_2D, 7);
  OglTextureObject* seven = bound(1);
  ASSERT_NE(seven, defaultObject);
  EXPECT_EQ(seven->params.name, 7u);
  EXPECT_EQ(seven->targetIndex, 1u);
  EXPECT_EQ(seven->refCount, 2);  // the name's and the binding's
  EXPECT_EQ(ogl->texture.textureParams[1].minFilter, GLenum{GL_NEAREST_MIPMAP_LINEAR});  // a fresh object
  EXPECT_EQ(ogl->currentTexture, seven);
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_TEXTURE_BINDING});

  // The bound name again: nothing at all.
  forgetMarks();
  glBindTexture(GL_TEXTURE_2D, 7);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_EQ(seven->refCount, 2);

  // A name of another target: refused, the binding stays.
  glBindTexture(GL_TEXTURE_1D, 7);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(bound(0), ogl->defaultTextures[0]);
  EXPECT_EQ(bound(1), seven);

  // Back to the default object: its parameters were kept for it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(ogl->texture.textureParams[1].minFilter, GLenum{GL_LINEAR});
  EXPECT_EQ(ogl->texture.textureParams[1].wrapS, GLenum{GL_REPEAT});
  EXPECT_EQ(seven->params.wrapS, GLenum{GL_CLAMP});
  EXPECT_EQ(seven->refCount, 1);
  glBindTexture(GL_TEXTURE_2D, 7);
  EXPECT_EQ(ogl->texture.textureParams[1].wrapS, GLenum{GL_CLAMP});

  // A target not enabled changes no current texture and marks nothing.
  forgetMarks();
  glBindTexture(GL_TEXTURE_1D, 8);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(deleted().empty());
}

// An object reaches the module's deleteTexture once, when its last
// reference goes; deleting a bound texture binds the default object again.
TEST_F(TextureObjects, AnObjectDiesOnceWithItsLastReference) {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 3);
  OglTextureObject* three = bound(1);
  glBindTexture(GL_TEXTURE_1D, 4);
  OglTextureObject* four = bound(0);
  glBindTexture(GL_TEXTURE_1D, 0);  // 4 lives on by its name
  EXPECT_TRUE(deleted().empty());

  forgetMarks();
  del({3, 3});
  EXPECT_EQ(bound(1), ogl->defaultTextures[1]);
  EXPECT_EQ(ogl->currentTexture, ogl->defaultTextures[1]);
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_TEXTURE_BINDING});
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(three)});

  module().clear();
  del({4});
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(four)});
  EXPECT_EQ(_qlOgl_textureLookup(4), nullptr);

  // A name bound again after its deletion is a new object.
  module().clear();
  glBindTexture(GL_TEXTURE_2D, 3);
  EXPECT_EQ(bound(1)->refCount, 2);
  del({3});
  EXPECT_EQ(deleted().size(), 1u);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(TextureObjects, PrioritiesAreClampedOnTheirBitPatterns) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float given;
    std::uint32_t stored;  // bit pattern
  };
  const Case cases[] = {
      {-0.5f, 0x00000000}, {2.0f, 0x3F800000},      {-0.0f, 0x80000000}, {kNaN, 0x3F800000},
      {-kNaN, 0x00000000}, {kInfinity, 0x3F800000}, {0.25f, 0x3E800000},
  };
  glBindTexture(GL_TEXTURE_2D, 1);
  glBindTexture(GL_TEXTURE_1D, 2);
  glBindTexture(GL_TEXTURE_1D, 0);
  OglTextureObject* one = bound(1);
  OglTextureObject* two = _qlOgl_textureLookup(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    module().clear();
    // Name 0 and a name without an object are passed over.
    const GLuint names[4] = {0, 1, 99, 2};
    const GLfloat priorities[4] = {0.5f, c.given, 0.5f, c.given};
    glPrioritizeTextures(4, names, priorities);
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one->params.priority), c.stored);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ogl->texture.textureParams[1].priority), c.stored);  // bound: live too
    EXPECT_EQ(std::bit_cast<std::uint32_t>(two->params.priority), c.stored);
    const auto calls = module().calls("prioritizeTexture");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], pointerText(one));
    EXPECT_EQ(calls[1].args[0], pointerText(two));
  }
  // The unbound object's target keeps the default object's priority.
  EXPECT_EQ(ogl->texture.textureParams[0].priority, 1.0f);
}

TEST_F(TextureObjects, ResidenceIsAskedNameByName) {
  glBindTexture(GL_TEXTURE_2D, 1);
  glBindTexture(GL_TEXTURE_2D, 2);
  struct Case {
    const char* what;
    Names names;
    long long answer;
    GLboolean result;
    GLenum error;
    std::vector<int> residences;  // 7: not written
  };
  const Case cases[] = {
      {"all resident", {1, 2}, 1, GL_TRUE, GL_NO_ERROR, {1, 1, 7}},
      {"none resident", {1, 2}, 0, GL_FALSE, GL_NO_ERROR, {0, 0, 7}},
      {"a zero name in second place", {1, 0, 2}, 1, GL_FALSE, GL_INVALID_VALUE, {1, 0, 7}},
      {"a name without an object first", {5, 1}, 1, GL_FALSE, GL_INVALID_VALUE, {0, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().setResult("isTextureResident", c.answer);
    GLboolean residences[3] = {7, 7, 7};
    EXPECT_EQ(glAreTexturesResident(static_cast<GLsizei>(c.names.size()), c.names.data(), residences), c.result);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ((std::vector<int>{residences[0], residences[1], residences[2]}), c.residences);
  }
}

// The list-owned set holds the object's reference under a name of its own:
// the application's same name is another object, whose deletion leaves the
// list's alone; deletion through the set frees it once, and drops the device
// copy the bound object borrowed.
TEST_F(TextureObjects, AListOwnedObjectLivesInTheSetAndDiesThroughIt) {
  OglTextureObject* listed = _qlOgl_listTextureCreate(1);
  ASSERT_NE(listed, nullptr);
  const GLuint name = listed->params.name;
  EXPECT_EQ(listed->refCount, 1);
  EXPECT_EQ(_qlOgl_textureLookup(name), nullptr) << "not in the application's name space";
  glBindTexture(GL_TEXTURE_2D, name);
  OglTextureObject* own = bound(1);
  EXPECT_NE(own, listed);
  del({name});
  EXPECT_EQ(_qlOgl_listTextureLookup(name), listed);
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(own)}) << "the application's own object only";
  module().clear();
  listed->imagesPending = 1;  // the set's nodes are written through, as validation does
  _qlOgl_deleteTexture(GL_TEXTURE_2D, name);
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(listed)});
  EXPECT_EQ(ogl->sharedLists->objects, nullptr);

  module().clear();
  OglTextureObject* lender = _qlOgl_listTextureCreate(1);
  ASSERT_NE(lender, nullptr);
  EXPECT_NE(lender->params.name, name) << "a name of the set is not given again";
  lender->deviceHandle = reinterpret_cast<std::intptr_t>(lender);
  glBindTexture(GL_TEXTURE_2D, 41);
  bound(1)->deviceHandle = lender->deviceHandle;
  _qlOgl_deleteTexture(GL_TEXTURE_2D, lender->params.name);
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(lender)});
  EXPECT_EQ(bound(1)->deviceHandle, OGL_TEX_NO_DEVICE_HANDLE);
  _qlOgl_deleteTexture(GL_TEXTURE_2D, 2);  // absent: nothing
  EXPECT_EQ(deleted().size(), 1u);
}

// A context that made, loaded and deleted textures leaves the heap as it
// found it, also with objects still bound and named when it goes.
TEST_F(TextureObjects, AContextLeavesTheHeapAsItFoundIt) {
  const long live = icdtest::liveBlocks();
  IcdContext* other = create();
  release(context);
  ASSERT_TRUE(makeCurrent(other));
  const Names names = gen(4);
  const GLubyte texels[16 * 16 * 4] = {};
  for (GLuint name : names) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);  // own storage
  }
  glBindTexture(GL_TEXTURE_1D, 9);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  del({names[0], names[1]});
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  release(other);
  EXPECT_TRUE(destroy(other));
  EXPECT_EQ(icdtest::liveBlocks(), live);
  ASSERT_TRUE(makeCurrent(context));
}

class SharedTextures : public TextureObjects {
 protected:
  void SetUp() override {
    TextureObjects::SetUp();
    second = create();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(DrvShareLists(_qlGlob_toHandle(context), _qlGlob_toHandle(second)));
  }
  void TearDown() override {
    if (second != nullptr) {
      release(second);
      destroy(second);
    }
    TextureObjects::TearDown();
  }
  void use(IcdContext* which) {
    release(icdtest::getCurrentValue() == context ? context : second);
    ASSERT_TRUE(makeCurrent(which));
  }
  // Runs `work` on the other thread while this one holds the group's lock:
  // it must not have ended 100 ms on, and must end once the lock goes.
  ::testing::AssertionResult waitsForTheGroupLock(icdtest::Worker& other, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::optional<OglTextureGroupLock> held(std::in_place, ogl);
    std::thread waiting([&] {
      other.run(work);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool early = done.load();
    held.reset();
    waiting.join();
    if (early) return ::testing::AssertionFailure() << "it ended under another thread's lock";
    return ::testing::AssertionSuccess();
  }
  // A triangle with texture coordinates.
  static void texturedTriangle() {
    glBegin(GL_TRIANGLES);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(0, 1);
    glEnd();
  }
  IcdContext* second = nullptr;
};

// A name deleted in one context while bound in the other: the object stays
// drawable there, and the name is free for another object.
TEST_F(SharedTextures, ADeletedNameStaysDrawableWhereItIsBound) {
  glBindTexture(GL_TEXTURE_2D, 5);
  OglTextureObject* five = bound(1);
  use(second);
  glBindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(second->ogl->boundTextures[1], five);  // one object for the group
  glDeleteTextures(1, Names{5}.data());
  EXPECT_EQ(second->ogl->boundTextures[1], second->ogl->defaultTextures[1]);
  EXPECT_TRUE(deleted().empty());
  EXPECT_EQ(gen(5), (Names{1, 2, 3, 4, 5}));  // the name is free again
  glBindTexture(GL_TEXTURE_2D, 5);
  OglTextureObject* newFive = second->ogl->boundTextures[1];
  EXPECT_NE(newFive, five);
  // A second deletion of the name takes the new object, never the old one.
  glDeleteTextures(1, Names{5}.data());
  glDeleteTextures(1, Names{5}.data());
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(newFive)});

  use(context);
  EXPECT_EQ(bound(1), five);
  EXPECT_EQ(five->refCount, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_EQ(five->params.magFilter, GLenum{GL_NEAREST});
  module().clear();
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(deleted(), std::vector<std::string>{pointerText(five)});
}

// Two threads making, binding and deleting textures in one group leave the
// name space as they found it.
TEST_F(SharedTextures, TwoThreadsLeaveTheNameSpaceAsTheyFoundIt) {
  glBindTexture(GL_TEXTURE_2D, 999);  // the bucket array is made
  glDeleteTextures(1, Names{999}.data());
  const long live = icdtest::liveBlocks();
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  auto work = [&failures] {
    for (int round = 0; round < kRounds; ++round) {
      Names names(3);
      glGenTextures(3, names.data());
      for (GLuint name : names) glBindTexture(GL_TEXTURE_2D, name);
      glBindTexture(GL_TEXTURE_2D, 1000 + (round % 7));  // a name both threads bind
      glDeleteTextures(3, names.data());
      if (glGetError() != GL_NO_ERROR) failures.fetch_add(1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  icdtest::Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(second); }));
  std::thread first([&] { other.run(work); });
  work();
  first.join();
  other.run([&] { release(second); });
  std::vector<GLuint> bound1000;
  for (GLuint name = 1000; name < 1007; ++name) bound1000.push_back(name);
  del(bound1000);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ogl->sharedTextures->usedRanges, nullptr);
  for (int bucket = 0; bucket < OGL_TEXTURE_BUCKETS; ++bucket) {
    EXPECT_EQ(ogl->sharedTextures->buckets[bucket], nullptr) << bucket;
  }
  EXPECT_EQ(icdtest::liveBlocks(), live);
}

// The list-owned set is the group's: validation walks it (to mark the list
// textures' images for storing again, to find the lender of a mirror's
// handle) under the group's lock, while another context of the group makes
// and deletes list textures.
TEST_F(SharedTextures, ValidationWalksTheListTexturesUnderTheGroupLock) {
  static const GLubyte texels[4 * 4 * 4] = {};
  module().setResult("checkTextureSize", 1);
  glNewList(1, GL_COMPILE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glEndList();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  auto draw = [&](int round) {
    glCallList(1);
    glPixelTransferf(GL_RED_SCALE, round % 2 == 0 ? 1.0f : 0.5f);
    texturedTriangle();
  };
  draw(0);
  ASSERT_EQ(error(), GLenum{GL_NO_ERROR});

  // While another thread holds the lock, a draw that walks the set waits.
  icdtest::Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(second); }));
  other.run([] { glEnable(GL_TEXTURE_2D); });
  EXPECT_TRUE(waitsForTheGroupLock(other, [] {
    glPixelTransferf(GL_RED_SCALE, 0.25f);
    texturedTriangle();
  })) << "a draw walking the set";

  // One context compiles and deletes list textures while the other draws
  // with one.
  constexpr int kRounds = 200;
  std::thread drawing([&] {
    other.run([&] {
      for (int round = 0; round < kRounds; ++round) draw(round);
    });
  });
  for (int round = 0; round < kRounds; ++round) {
    glNewList(2, GL_COMPILE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEndList();
    glCallList(2);
    glDeleteLists(2, 1);
  }
  drawing.join();
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    release(second);
  });
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// A mirror of a list texture takes its lender's handle, which the lender
// takes first, under the group's lock: another context may be deleting the
// list texture or giving it a handle at the same moment. While another
// thread holds the lock, a draw that needs the handle waits for it.
TEST_F(SharedTextures, AMirrorTakesItsLendersHandleUnderTheGroupLock) {
  static const GLubyte texels[4 * 4 * 4] = {};
  module().setResult("checkTextureSize", 1);
  glNewList(1, GL_COMPILE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glEndList();
  icdtest::Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(second); }));
  other.run([] {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glCallList(1);
  });
  OglTextureObject* mirror = second->ogl->boundTextures[1];
  ASSERT_NE(mirror->flags & OGL_TEX_BORROWED, 0u);
  ASSERT_EQ(mirror->deviceHandle, OGL_TEX_NO_DEVICE_HANDLE) << "no handle before the first draw";

  EXPECT_TRUE(waitsForTheGroupLock(other, texturedTriangle)) << "a draw giving the mirror its handle";
  OglTextureObject* lender = _qlOgl_listTextureLookup(mirror->sourceName);
  ASSERT_NE(lender, nullptr);
  EXPECT_EQ(lender->deviceHandle, reinterpret_cast<std::intptr_t>(lender));
  EXPECT_EQ(mirror->deviceHandle, lender->deviceHandle);
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    release(second);
  });
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

}  // namespace
