// Texture images held back while a list is compiled: which queues become one
// list-owned texture and which become individual commands, where they are
// settled, what the list-texture bind does to the bound object, and who
// frees the copies.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/ogl_tex_objects.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_image_commands.h"
#include "list_fixture.h"

namespace {

using dlmtest::op;
using icdtest::CountingHeap;
using Ops = std::vector<std::int32_t>;

constexpr std::int32_t kBind = 8;
constexpr std::int32_t kImage1D = 6;
constexpr std::int32_t kImage2D = 7;

// Texels enough for a 256 x 256 RGBA level.
const GLubyte* texels() {
  static const std::vector<GLubyte> data(256 * 256 * 4 + 64, 0x7F);
  return data.data();
}

void image2D(GLint level, GLsizei w, GLsizei h, GLint border = 0) {
  glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, border, GL_RGBA, GL_UNSIGNED_BYTE, texels());
}
void chain2D(GLint first, GLint last, GLsizei size) {
  for (GLint level = first; level <= last; ++level) image2D(level, size >> level, size >> level);
}

class DeferredImages : public dlmtest::ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    module().setResult("checkTextureSize", 1);  // every size fits the device
  }
  // The list texture a list's first command binds.
  GLuint texelIdOf(GLuint name) {
    DlmList* list = stored(name);
    if (list == nullptr || list->commandCount == 0 || list->commands[0]->op != kBind) return 0;
    return static_cast<BindDLTextureCommand*>(list->commands[0])->texelID;
  }
};

TEST_F(DeferredImages, QueueShapesBecomeOneTextureOrIndividualCommands) {
  struct Case {
    const char* what;
    std::function<void()> images;
    Ops ops;
  };
  const Case cases[] = {
      {"levels 0 to 8 of 256 x 256", [] { chain2D(0, 8, 256); }, {kBind}},
      {"levels 0 to 7 (last 2 x 2)", [] { chain2D(0, 7, 256); }, {kBind}},
      {"level 0 alone", [] { image2D(0, 16, 4); }, {kBind}},
      {"a 1D chain", [] { for (GLint l = 0; l <= 2; ++l) glTexImage1D(GL_TEXTURE_1D, l, GL_RGBA, 4 >> l, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels()); }, {kBind}},
      {"a gap: levels 0 and 2", [] { image2D(0, 4, 4); image2D(2, 1, 1); }, {kImage2D, kImage2D}},
      {"a first image not at level 0", [] { image2D(3, 32, 32); }, {kImage2D}},
      {"a chain not ending at 1 or 2 texels", [] { chain2D(0, 2, 64); }, {kImage2D, kImage2D, kImage2D}},
      {"mixed targets", [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels()); image2D(1, 1, 1); }, {kImage1D, kImage2D}},
      {"a bordered chain", [] { image2D(0, 6, 6, 1); image2D(1, 4, 4, 1); image2D(2, 3, 3, 1); }, {kImage2D, kImage2D, kImage2D}},
      {"glEnable does not settle", [] { image2D(0, 4, 4); glEnable(GL_TEXTURE_2D); image2D(1, 2, 2); }, {op(DlmOp::EnableCommand), kBind}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.images();
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(opsOf(1), c.ops);
    glDeleteLists(1, 1);
  }
}

// Every settling call puts the queued images before its own command.
TEST_F(DeferredImages, EverySettlingCallRecordsTheImagesFirst) {
  static const GLubyte bytes[64] = {};
  static const GLfloat floats[4] = {1, 1, 1, 1};
  static const GLint ints[4] = {GL_LINEAR, 0, 0, 0};
  static const GLuint names[1] = {7};
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case cases[] = {
      {"glBitmap", [] { glBitmap(8, 1, 0, 0, 1, 0, bytes); }},
      {"glCallList", [] { glCallList(7); }},
      {"glCallLists", [] { glCallLists(1, GL_UNSIGNED_INT, names); }},
      {"glDrawPixels", [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes); }},
      {"glTexSubImage1D", [] { glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes); }},
      {"glTexSubImage2D", [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes); }},
      {"glTexImage3DEXT", [] { glTexImage3DEXT(GL_TEXTURE_3D_EXT, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes); }},
      {"glTexSubImage3DEXT", [] { glTexSubImage3DEXT(GL_TEXTURE_3D_EXT, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes); }},
      {"glPixelMapfv", [] { glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 1, floats); }},
      {"glPixelMapuiv", [] { glPixelMapuiv(GL_PIXEL_MAP_I_TO_R, 1, names); }},
      {"glPixelMapusv", [] { glPixelMapusv(GL_PIXEL_MAP_I_TO_R, 1, reinterpret_cast<const GLushort*>(bytes)); }},
      {"glTexParameterf", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); }},
      {"glTexParameteri", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); }},
      {"glTexParameterfv", [] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, floats); }},
      {"glTexParameteriv", [] { glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, ints); }},
      {"glBindTexture", [] { glBindTexture(GL_TEXTURE_2D, 3); }},
      {"glCopyTexImage1D", [] { glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0, 0, 4, 0); }},
      {"glCopyTexImage2D", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0); }},
      {"glCopyTexSubImage1D", [] { glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 0, 0, 0, 1); }},
      {"glCopyTexSubImage2D", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1); }},
      {"glPixelTransferf", [] { glPixelTransferf(GL_RED_SCALE, 2); }},
      {"glPixelTransferi", [] { glPixelTransferi(GL_MAP_COLOR, 0); }},
      {"glPixelZoom", [] { glPixelZoom(2, 2); }},
      {"glPushAttrib", [] { glPushAttrib(GL_TEXTURE_BIT); }},
      {"glPopAttrib", [] { glPopAttrib(); }},
      {"a primitive closed", [] { glBegin(GL_POINTS); glVertex2f(0, 0); glEnd(); glLineWidth(2); }},
  };
  glNewList(7, GL_COMPILE);
  glEndList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    image2D(0, 4, 4);
    c.call();
    const Ops building = builderOps();
    glEndList();
    ASSERT_GE(building.size(), 2u) << "the call settled the image before glEndList";
    EXPECT_EQ(building[0], kBind);
    EXPECT_NE(building[1], kBind);
    glDeleteLists(1, 1);
  }
  // glEndList settles what is left.
  glNewList(1, GL_COMPILE);
  image2D(0, 4, 4);
  EXPECT_EQ(builderOps(), Ops{});
  glEndList();
  EXPECT_EQ(opsOf(1), Ops{kBind});
}

// The first run loads the levels into the list texture, later runs none; the
// bound object reports the list texture's levels.
TEST_F(DeferredImages, TheBoundObjectMirrorsTheListTexture) {
  glNewList(1, GL_COMPILE);
  chain2D(0, 8, 256);
  glEndList();
  const GLuint texel = texelIdOf(1);
  ASSERT_NE(texel, 0u);
  OglTextureObject* listTexture = _qlOgl_listTextureLookup(texel);
  ASSERT_NE(listTexture, nullptr);
  EXPECT_EQ(listTexture->imagesPending, 1);
  glCallList(1);
  EXPECT_EQ(error(), GL_NO_ERROR);
  EXPECT_EQ(listTexture->imagesPending, 0);
  OglTextureObject* bound = context->ogl->boundTextures[1];
  EXPECT_NE(bound, listTexture);
  EXPECT_NE(bound->flags & OGL_TEX_BORROWED, 0u);
  EXPECT_EQ(bound->levels[0].image, listTexture->levels[0].image);
  for (GLint level : {0, 8}) {
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 256 >> level) << "level " << level;
  }
  void* stored = listTexture->levels[0].image;
  const int before = CountingHeap::state().allocations;
  glCallList(1);
  EXPECT_EQ(CountingHeap::state().allocations, before) << "nothing stored again";
  EXPECT_EQ(listTexture->levels[0].image, stored);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// A second list texture bound into the same target drops the reference the
// first bind took; deleting a list deletes its texture.
TEST_F(DeferredImages, ReferencesAndDeletion) {
  glNewList(1, GL_COMPILE);
  image2D(0, 4, 4);
  glEndList();
  glNewList(2, GL_COMPILE);
  image2D(0, 8, 8);
  glEndList();
  OglTextureObject* first = _qlOgl_listTextureLookup(texelIdOf(1));
  OglTextureObject* second = _qlOgl_listTextureLookup(texelIdOf(2));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const GLint base = first->refCount;  // the set's
  glCallList(1);
  EXPECT_EQ(first->refCount, base + 1);
  glCallList(1);
  EXPECT_EQ(first->refCount, base + 1) << "a bind of the same texture again";
  glCallList(2);
  EXPECT_EQ(first->refCount, base);
  EXPECT_EQ(second->refCount, base + 1);

  const GLuint texel = texelIdOf(1);
  glDeleteLists(1, 1);
  EXPECT_EQ(_qlOgl_listTextureLookup(texel), nullptr);
  EXPECT_FALSE(glIsTexture(texel));
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// A list deleted while the bound object mirrors its texture: the object
// keeps the levels (the list texture stays, lent to it), and the list
// texture goes once the object is given levels of its own.
TEST_F(DeferredImages, DeletingTheListLeavesTheMirrorItsLevels) {
  auto scenario = [this] {
    glNewList(1, GL_COMPILE);
    chain2D(0, 3, 8);
    glEndList();
    glCallList(1);
    const GLuint texel = texelIdOf(1);
    glDeleteLists(1, 1);
    EXPECT_EQ(_qlOgl_listTextureLookup(texel), nullptr);
    GLint widths[4] = {};
    for (GLint level = 0; level < 4; ++level) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, widths + level);
    EXPECT_EQ(std::vector<GLint>(widths, widths + 4), (std::vector<GLint>{8, 4, 2, 1}));
    image2D(0, 2, 2);  // the object's own levels are replaced and given back
  };
  scenario();  // the pools' own blocks are taken once
  const long live = CountingHeap::live();
  scenario();
  EXPECT_EQ(CountingHeap::live(), live) << "the list texture freed";
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// The same with a second context of the share group: whichever context
// deletes the list, the mirror in the other context's own object is left as
// it was (its thread may be drawing with it) and still gives the levels; the
// list texture goes once the last mirror is given other levels.
TEST_F(DeferredImages, DeletingTheListLeavesAnotherContextsMirrorItsLevels) {
  IcdContext* second = create();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(DrvShareLists(_qlGlob_toHandle(context), _qlGlob_toHandle(second)));
  auto use = [&](IcdContext* which) {
    release(static_cast<IcdContext*>(icdtest::getCurrentValue()));
    ASSERT_TRUE(makeCurrent(which));
  };
  for (const bool deleterMirrors : {false, true}) {
    SCOPED_TRACE(deleterMirrors ? "the deleting context mirrors too" : "only the other context mirrors");
    auto scenario = [&] {
      glNewList(1, GL_COMPILE);
      chain2D(0, 3, 8);
      glEndList();
      const GLuint texel = texelIdOf(1);
      if (deleterMirrors) glCallList(1);
      use(second);
      glCallList(1);
      use(context);
      glDeleteLists(1, 1);
      EXPECT_EQ(_qlOgl_listTextureLookup(texel), nullptr);
      use(second);
      EXPECT_NE(second->ogl->boundTextures[1]->flags & OGL_TEX_BORROWED, 0u) << "the other context's mirror untouched";
      GLint widths[4] = {};
      for (GLint level = 0; level < 4; ++level) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, widths + level);
      }
      EXPECT_EQ(std::vector<GLint>(widths, widths + 4), (std::vector<GLint>{8, 4, 2, 1}));
      image2D(0, 2, 2);  // the object's own levels are replaced and given back
      EXPECT_EQ(error(), GL_NO_ERROR);
      use(context);
      image2D(0, 2, 2);
    };
    scenario();  // the pools' own blocks are taken once
    const long live = CountingHeap::live();
    scenario();
    EXPECT_EQ(CountingHeap::live(), live) << "the list texture freed";
    EXPECT_EQ(error(), GL_NO_ERROR);
  }
  release(context);
  destroy(second);
  ASSERT_TRUE(makeCurrent(context));
}

// Settling with each allocation in turn failing: the name, the object or its
// node in the list-owned set that cannot be had gives individual commands
// (or, where a command cannot be had, GL_OUT_OF_MEMORY and fewer of them),
// and leaves no name, object, node or copy behind.
TEST_F(DeferredImages, AListTextureThatCannotBeMadeGivesIndividualCommands) {
  GLuint probe = 0;
  glGenTextures(1, &probe);
  glDeleteTextures(1, &probe);
  const GLuint firstFree = probe;
  auto compile = [] {
    glNewList(1, GL_COMPILE);
    chain2D(0, 3, 8);
  };
  compile();
  glEndList();
  glDeleteLists(1, 1);  // the pools' own blocks are taken once
  const long live = CountingHeap::live();
  int fallbacks = 0;
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE(failing);
    compile();
    CountingHeap::state().failAt = CountingHeap::state().allocations + failing;
    glEndList();
    const bool failed = CountingHeap::state().failAt <= CountingHeap::state().allocations;
    CountingHeap::state().failAt = 0;
    const GLenum code = error();
    const Ops ops = opsOf(1);
    if (ops == Ops{kBind}) {
      EXPECT_EQ(code, GL_NO_ERROR);
    } else {
      ++fallbacks;
      EXPECT_TRUE(std::all_of(ops.begin(), ops.end(), [](std::int32_t o) { return o == kImage2D; }));
      EXPECT_EQ(code, ops.size() == 4 ? GL_NO_ERROR : GL_OUT_OF_MEMORY);
    }
    glDeleteLists(1, 1);
    EXPECT_EQ(CountingHeap::live(), live) << "nothing left behind";
    glGenTextures(1, &probe);
    EXPECT_EQ(probe, firstFree) << "the name given back";
    glDeleteTextures(1, &probe);
    if (!failed) break;
  }
  EXPECT_GT(fallbacks, 0);
}

// The copies and nodes of pool 3 are freed once: by the list, or with a list
// abandoned before glEndList.
TEST_F(DeferredImages, CopiesAndNodesAreFreedOnce) {
  auto scenario = [this] {
    glNewList(1, GL_COMPILE);
    image2D(0, 4, 4);
    image2D(2, 1, 1);  // individual commands
    glEndList();
    glNewList(2, GL_COMPILE);
    chain2D(0, 2, 4);  // one texture
    glEndList();
    glCallList(2);
    image2D(0, 2, 2);  // the bound object stops mirroring list 2's texture
    glDeleteLists(1, 2);
    glNewList(3, GL_COMPILE);
    image2D(0, 4, 4);
    _qlDlm_discardDeferredTexImages(dlm());
    glEndList();
    EXPECT_EQ(opsOf(3), Ops{});
    glDeleteLists(3, 1);
  };
  scenario();  // the pools' own blocks are taken once
  const long live = CountingHeap::live();
  scenario();
  EXPECT_EQ(CountingHeap::live(), live);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

TEST_F(DeferredImages, RefusalsAndProxies) {
  // A refused image: its command at its place holding no image, which the
  // immediate entry refuses with its own error when the list runs; the
  // pending error kept.
  glEnable(0x1234);  // GL_INVALID_ENUM pending
  glNewList(1, GL_COMPILE);
  image2D(0, 3, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels());
  glTexImage2D(GL_TEXTURE_3D_EXT, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels());
  image2D(0, 8, 8, 2);
  glEndList();
  EXPECT_EQ(error(), GL_INVALID_ENUM) << "the pending error as it was";
  const auto real = op(DlmOp::RealTexImage2DCommand);
  EXPECT_EQ(opsOf(1), (Ops{real, real, real, real}));
  const DlmList* list = stored(1);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<RealTexImage2DCommand*>(list->commands[i])->pixels, nullptr);
  }
  struct Refused {
    const char* what;
    std::size_t command;
    GLenum error;
  };
  for (const Refused& refused : {Refused{"a size not a power of two", 0, GL_INVALID_VALUE},
                                 Refused{"a border above 3", 1, GL_INVALID_VALUE},
                                 Refused{"a target of another dimension", 2, GL_INVALID_ENUM},
                                 Refused{"border 2", 3, GL_INVALID_VALUE}}) {
    SCOPED_TRACE(refused.what);
    list->commands[refused.command]->execute(nullptr);
    EXPECT_EQ(error(), refused.error);
  }
  // A border the immediate check passes passes.
  glNewList(2, GL_COMPILE);
  image2D(0, 10, 10, 1);
  glEndList();
  EXPECT_EQ(opsOf(2), Ops{kBind});

  // A proxy is a query made at once, recorded never.
  glNewList(3, GL_COMPILE);
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glEndList();
  EXPECT_EQ(opsOf(3), Ops{});
  GLint width = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// The bind between glBegin and glEnd records GL_INVALID_OPERATION and binds
// nothing.
TEST_F(DeferredImages, BindInsideAPrimitive) {
  glNewList(1, GL_COMPILE);
  image2D(0, 4, 4);
  glEndList();
  const GLuint texel = texelIdOf(1);
  OglTextureObject* before = context->ogl->boundTextures[1];
  glBegin(GL_POINTS);
  _qlDlm_bindListTexture(GL_TEXTURE_2D, texel);
  glEnd();
  EXPECT_EQ(error(), GL_INVALID_OPERATION);
  EXPECT_EQ(before->flags & OGL_TEX_BORROWED, 0u);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// A list texture's name is not the application's: a fresh context's first
// names stay free for the program, which binds, fills, queries and deletes
// its own texture of that number while the list keeps its texture.
TEST_F(DeferredImages, ListTexturesStayOutOfTheApplicationsNames) {
  glNewList(1, GL_COMPILE);
  image2D(0, 4, 4);
  glEndList();
  const GLuint texel = texelIdOf(1);
  OglTextureObject* listTexture = _qlOgl_listTextureLookup(texel);
  ASSERT_NE(listTexture, nullptr);
  EXPECT_FALSE(glIsTexture(texel));
  GLuint first = 0;
  glGenTextures(1, &first);
  EXPECT_EQ(first, 1u) << "the program's first name is free";
  glDeleteTextures(1, &first);
  glBindTexture(GL_TEXTURE_2D, texel);
  OglTextureObject* own = context->ogl->boundTextures[1];
  EXPECT_NE(own, listTexture);
  image2D(0, 2, 2);
  EXPECT_TRUE(glIsTexture(texel));
  GLboolean resident = GL_TRUE;
  glAreTexturesResident(1, &texel, &resident);
  EXPECT_EQ(error(), GL_NO_ERROR);
  glDeleteTextures(1, &texel);
  EXPECT_EQ(_qlOgl_listTextureLookup(texel), listTexture) << "the list's texture stays";
  EXPECT_EQ(listTexture->deferredImages->width, 4) << "with its recorded image";
  glCallList(1);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

}  // namespace
