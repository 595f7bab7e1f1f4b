// The render thread: context set-up, the extension probe, and the records
// this window's queue carries that are not drawing.
#include <GL/gl.h>
#include <win32/kernel32.h>
#include <win32/user32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx_process.h"
#include "gfx_window.h"
#include "pixel_format.h"
#include "records.h"
#include "settings_file.h"

namespace qlgfx {

namespace {

// Runs one window's render thread from context creation to teardown and carries out the records
// its queue delivers. Start-up creates the GL context, shares it with the process's master context
// and sets default state; the queue then feeds records to execute, which handles control records
// itself and passes drawing records to the render methods. Windows coordinate through the process
// object: the global lock guards the master handle, its state and the share group, and the ready
// flags hold back the binding of a context until windows 1 to 3 have started. The extension probe
// needs a current context and runs once for the process.
constexpr DWORD kPollMilliseconds = 10;

// The index counts pointer-sized slots, not words: with 8-byte pointers, index 1 reads bytes 8 to
// 15. A payload too short for the whole slot gives null, and memcpy spares the payload any
// alignment requirement.
template <class T>
T readPointer(std::span<const std::byte> payload, std::size_t index) {
  T value{};
  if (payload.size() >= (index + 1) * sizeof(void*)) std::memcpy(&value, payload.data() + index * sizeof(void*), sizeof value);
  return value;
}

// Like readPointer but in 4-byte slots, so index 4 needs at least 20 bytes; a shorter payload
// gives 0.
std::int32_t readWord(std::span<const std::byte> payload, std::size_t index) {
  std::int32_t value = 0;
  if (payload.size() >= (index + 1) * 4) std::memcpy(&value, payload.data() + index * 4, 4);
  return value;
}

// wglGetProcAddress answers only while a context is current on the calling thread, and gives null
// for a function the driver lacks, so callers test the result.
template <class F>
F entry(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

}  // namespace

void OglGfxWindow::renderThreadMain() {
  // Declared before any work so that its destructor runs last: the thread stays counted until the
  // queue loop has returned.
  struct Counted {
    ~Counted() { gfxProcess().threadsRunning.fetch_sub(1); }
  } counted;
  renderThreadId_ = GetCurrentThreadId();
  startUp();
  queue_->run(*this);
}

// The master's owner creates its context and returns without making it current. Other windows wait
// for the outcome and then create their own; if the master failed they carry on with an unshared
// context.
void OglGfxWindow::startUp() {
  GfxProcess& p = gfxProcess();
  if (ownsMaster_) {
    // The first window makes the master context; it becomes current through
    // op 65.
    const DWORD flags = SetDCPixelFormat(dc_);
    // The default is 1 when the pixel format lacks the swap-copy flag and 0 when it has it;
    // probeOnce later hands it to the settings loader.
    p.swapModelDefault = (flags & PFD_SWAP_COPY) == 0 ? 1 : 0;
    std::lock_guard lock(p.global);
    HGLRC master = wglCreateContext(dc_);
    p.master = master;
    p.masterState = master != nullptr ? MasterState::Ready : MasterState::Failed;
    if (master != nullptr) p.shareGroup[instance_] = master;
    context_ = master;
    return;
  }
  for (;;) {
    {
      // The lock is dropped before each sleep, because the owner needs it to publish the master's
      // state.
      std::lock_guard lock(p.global);
      if (p.masterState != MasterState::Pending) break;
    }
    Sleep(kPollMilliseconds);
  }
  std::lock_guard lock(p.global);
  SetDCPixelFormat(dc_);
  HGLRC context = wglCreateContext(dc_);
  context_ = context;
  if (p.master != nullptr && context != nullptr) {
    // Sharing comes straight after creation, since wglShareLists needs the second context to have
    // no display lists of its own yet.
    wglShareLists(p.master, context);
    p.shareGroup[instance_] = context;
  }
  // A new first window that shares with a live master becomes current
  // through op 65, as the first window always does.
  if (instance_ == 0) return;
  wglMakeCurrent(dc_, context);
  initialState();
  // executeBind waits for this flag but reads it under the global lock, still held here, so it
  // sees the flag only after the probe below has finished too.
  if (instance_ <= 3) p.ready[static_cast<std::size_t>(instance_)] = true;
  probeOnce();
}

// Needs the context to be current already, as GL calls act on whichever context the thread has
// bound.
void OglGfxWindow::initialState() {
  glLineStipple(1, 0x1818);
  glPolygonOffset(1.0f, 1.0f);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  if (instance_ != 0) {
    // The light records hold 32 lights whatever the implementation offers.
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    // Takes the smaller of the driver's count and the slots: a driver with 8 lights gives 8, one
    // with 64 gives 32. If the query leaves 0, 8 is used, the least OpenGL guarantees.
    usableLights_ = lights > 0 ? std::min(lights, kLightSlots) : 8;
  }
  // Lets a fragment at exactly the stored depth replace it, so geometry drawn again at the same
  // depth shows; GL's default would reject it.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_SCISSOR_TEST);
  // Uploaded rows are read as tightly packed. Under the default of 4, a row of five 3-byte pixels
  // would be taken as 16 bytes instead of 15, skewing the rows after it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Wrap and filter parameters belong to the bound texture object, not to the context, so they
  // affect just the texture bound at this moment.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  const GfxSettings s = currentSettings();
  const TextureFilters filters = textureFilters(s.texLookup, s.mmLookup);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filters.min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filters.mag);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glPointSize(4.0f);
  // Starts at zero so that a failed query leaves smoothing off; smoothing needs a supported
  // maximum of at least the size 4 set above.
  GLfloat range[2] = {0.0f, 0.0f};
  glGetFloatv(GL_POINT_SIZE_RANGE, range);
  if (range[1] >= 4.0f) glEnable(GL_POINT_SMOOTH);
  // With both arrays enabled, an array draw reads normals as well as vertices, so it needs a valid
  // normal pointer or must disable that array first.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
}

// Once per process, on the first render thread with a current context.
void OglGfxWindow::probeOnce() {
  GfxProcess& p = gfxProcess();
  // The acquire load pairs with the release store at the end: a thread that sees true also sees
  // the finished extensions and entries.
  if (p.probed.load(std::memory_order_acquire)) return;
  std::unique_lock lock(p.global, std::defer_lock);
  // Instances above 0 probe inside their start-up, which holds the lock.
  if (instance_ == 0) lock.lock();
  // Checked again because another thread may have completed the probe while this one waited for
  // the lock.
  if (p.probed.load(std::memory_order_acquire)) return;
  const auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    // glGetString can return null, which must not reach the %s conversions below.
    return s != nullptr ? reinterpret_cast<const char*>(s) : "";
  };
  std::snprintf(p.driverString, sizeof p.driverString, "OpenGL (%s v.%s)", text(GL_VENDOR), text(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  GfxExtensions found;
  GfxEntries entries;
  found.bgra = HasGlExtension(extensions, "GL_EXT_bgra") != 0;
  found.swapHint = HasGlExtension(extensions, "GL_WIN_swap_hint") != 0;
  found.bufferRegions = HasGlExtension(extensions, "GL_KTX_buffer_region") != 0;
  found.vertexArray = HasGlExtension(extensions, "GL_QLKTX_vertex_array") != 0;
  if (found.swapHint) {
    entries.addSwapHintRect = entry<PFN_glAddSwapHintRectWIN>("glAddSwapHintRectWIN");
    // The advertised name is not enough: the flag survives only if the entry point was found, so a
    // set flag means a callable pointer.
    found.swapHint = entries.addSwapHintRect != nullptr;
  }
  if (found.bufferRegions) {
    entries.bufferRegionEnabled = entry<PFN_glBufferRegionEnabled>("glBufferRegionEnabled");
    // When regions are reported as disabled, the four pointers are not fetched and the test below
    // clears the flag. This relies on GfxEntries starting with null pointers.
    if (entries.bufferRegionEnabled != nullptr && entries.bufferRegionEnabled() != 0) {
      entries.newBufferRegion = entry<PFN_glNewBufferRegion>("glNewBufferRegion");
      entries.deleteBufferRegion = entry<PFN_glDeleteBufferRegion>("glDeleteBufferRegion");
      entries.readBufferRegion = entry<PFN_glReadBufferRegion>("glReadBufferRegion");
      entries.drawBufferRegion = entry<PFN_glDrawBufferRegion>("glDrawBufferRegion");
    }
    found.bufferRegions = entries.newBufferRegion != nullptr && entries.deleteBufferRegion != nullptr &&
                          entries.readBufferRegion != nullptr && entries.drawBufferRegion != nullptr;
  }
  if (found.vertexArray) {
    entries.vertexArray = entry<PFN_glQLKTXVertexArray>("glQLKTXVertexArray");
    found.vertexArray = entries.vertexArray != nullptr;
  }
  p.extensions = found;
  p.entries = entries;
  const GfxSettings loaded = LoadGfxSettings(found, p.swapModelDefault.load(), GetGfxIniPath());
  {
    // The settings lock is taken while the global lock is held, so code needing both must take
    // them in this order. Loading happens before it, keeping file access out of the settings lock.
    std::lock_guard settings(p.settingsLock);
    p.settings = loaded;
    p.settingsLoaded = true;
  }
  // Stored last, because readers that see it skip the lock.
  p.probed.store(true, std::memory_order_release);
}

// Returns false only for EndRenderThread, after which the context is gone; skipped and unknown
// records still return true. The first switch handles control records, the second drawing and
// state.
bool OglGfxWindow::execute(std::uint32_t op, std::span<const std::byte> payload) {
  switch (static_cast<GfxOp>(op)) {
    case GfxOp::RunFunction: {
      const auto function = readPointer<GfxRenderFunction>(payload, 0);
      if (function != nullptr) function(readPointer<void*>(payload, 1));
      return true;
    }
    case GfxOp::Swap:
      executeSwap(payload);
      return true;
    case GfxOp::PostDestroy:
      // Posting returns at once, so the render thread does not wait for the window's thread to
      // handle the message.
      PostMessageA(child_, WM_DESTROY, 0, 0);
      return true;
    case GfxOp::EndRenderThread:
      endRenderThread();
      return false;
    case GfxOp::BindContext:
      executeBind();
      return true;
    default:
      break;
  }
  const RecordReader r(payload);
  const auto pointer = [&] { return readPointer<void*>(payload, 0); };
  const auto gop = static_cast<GfxOp>(op);
  switch (gop) {
    case GfxOp::ClearColour:
    case GfxOp::ClearColourDepth:
      renderClear(gop, r);
      break;
    case GfxOp::ScreenPolyline:
      renderWindowPolyline(r);
      break;
    case GfxOp::SetColour:
      renderColour(r);
      break;
    case GfxOp::SaveRegion:
      renderSaveRegion(r.word(0));
      break;
    case GfxOp::RestoreRegion:
      renderRestoreRegion(r);
      break;
    case GfxOp::WindowText:
    case GfxOp::WindowTextZ:
      renderWindowText(r);
      break;
    case GfxOp::BindTexture:
      renderBindTexture(pointer());
      break;
    case GfxOp::TextureTransform:
      renderTextureTransform(r.at<Matrix3>(0));
      break;
    case GfxOp::TextureTiling:
      renderTiling(r.word(0), r.word(1));
      break;
    case GfxOp::DeleteTexture:
      renderDeleteTexture(pointer());
      break;
    case GfxOp::PerspectiveHint:
      renderPerspectiveHint(r.word(0));
      break;
    case GfxOp::ScreenLine:
      renderWindowLine(r);
      break;
    case GfxOp::Polyline:
    case GfxOp::LitPolyline:
      renderPolyline(r, gop == GfxOp::LitPolyline);
      break;
    case GfxOp::Polygon:
    case GfxOp::Strip:
      renderPolygon(r, gop == GfxOp::Strip);
      break;
    case GfxOp::Viewport:
      glViewport(r.word(0), r.word(1), r.word(2), r.word(3));
      break;
    case GfxOp::Material:
      renderMaterialState(r.word(0), r.at<Material>(offsetof(MaterialRecord, material)));
      break;
    case GfxOp::Light:
      renderLight(r);
      break;
    case GfxOp::Projection:
      renderProjection(r);
      break;
    case GfxOp::ModelView:
      renderModelView(r);
      break;
    case GfxOp::RenderLimits:
      renderLimits(r.word(0));
      break;
    case GfxOp::Text3D:
      renderText3D(r);
      break;
    case GfxOp::Marker:
      renderMarker(r);
      break;
    case GfxOp::BeginSegments:
      // Lighting and texturing are settled before glBegin, since GL forbids enabling or disabling
      // capabilities between glBegin and glEnd.
      setLightingTexturing(false, false);
      glBegin(GL_LINES);
      break;
    case GfxOp::EndSegments:
    case GfxOp::EndTriangles:
      glEnd();
      break;
    case GfxOp::Segment:
      renderSegment(r);
      break;
    case GfxOp::BeginTriangles: {
      const int limits = appliedLimits_;
      setLightingTexturing((limits & kLimitShaded) != 0, (limits & kLimitTextured) != 0);
      // Vertex colours switch lighting off again unless the keep-lighting bit is set. With shaded,
      // textured and vertex colours all set, texturing stays on and lighting ends off; the member
      // and the GL capability change together so they agree.
      if ((limits & kLimitVertexColours) != 0 && (limits & kLimitKeepLighting) == 0) {
        lighting_ = false;
        setCap(GL_LIGHTING, false);
      }
      glBegin(GL_TRIANGLES);
      break;
    }
    case GfxOp::TriangleColours:
    case GfxOp::TriangleNormalsUvw:
    case GfxOp::TriangleNormalsColours:
    case GfxOp::TriangleNormalsColoursUvw:
    case GfxOp::TriangleEdges:
    case GfxOp::TriangleNormalsEdges:
      renderTriangle(gop, r);
      break;
    case GfxOp::AntiAliasedLines:
      setAntiAliasedLines(r.word(0) != 0);
      break;
    case GfxOp::CreateTexture:
      renderCreateTexture(pointer());
      break;
    case GfxOp::TextureFilters:
      renderFilters(r.word(0), r.word(1));
      break;
    case GfxOp::ReadFrameBuffer:
      renderReadFrameBuffer(pointer());
      break;
    case GfxOp::BackgroundTexture:
      renderBackgroundTexture(static_cast<std::uint8_t*>(pointer()));
      break;
    case GfxOp::DepthBias:
      renderDepthBias(r);
      break;
    case GfxOp::ViewFlags:
      renderViewFlags(r.word(0));
      break;
    case GfxOp::FaceListContext:
      // Copied out of the payload, so it outlasts this record; a payload too short for the whole
      // structure gives a zeroed one.
      faceList_ = r.at<FaceListContext>(0);
      break;
    case GfxOp::FaceList:
      renderFaceList(r);
      break;
    default:
      // The window-coordinate records whose drawing is left open are walked
      // without drawing; unknown opcodes are skipped by their size.
      break;
  }
  return true;
}

void OglGfxWindow::executeSwap(std::span<const std::byte> payload) {
  const int state = readWord(payload, 0);
  const RECT rect{readWord(payload, 1), readWord(payload, 2), readWord(payload, 3), readWord(payload, 4)};
  RECT update{};
  // FALSE avoids triggering a background erase, and the call leaves the update region in place for
  // the window's own painting.
  GetUpdateRect(child_, &update, FALSE);
  const GfxEntries entries = probedEntries();
  const int incrUpdate = currentSettings().caps[kCapIncrUpdate];
  const SwapPlan plan =
      planSwap(state, rect, &update, incrUpdate != 0, entries.addSwapHintRect != nullptr, viewBottom_.load());
  if (!plan.swap) return;
  // A swap hint applies to the next SwapBuffers, so it has to come first. planSwap is told whether
  // the entry point exists and must leave hint unset when it does not.
  if (plan.hint) entries.addSwapHintRect(plan.hintX, plan.hintY, plan.hintWidth, plan.hintHeight);
  SwapBuffers(dc_);
}

// Binds this window's own context: another window's context is current on
// that window's render thread and cannot be made current here.
void OglGfxWindow::executeBind() {
  GfxProcess& p = gfxProcess();
  for (;;) {
    bool waiting = false;
    {
      // Released before sleeping, because a starting window needs this lock to set its ready flag.
      // Membership is read afresh on each pass, so a window that leaves the instance list no
      // longer holds up the wait.
      std::lock_guard lock(p.global);
      for (int n = 1; n <= 3; ++n) {
        if (p.instances.contains(n) && !p.ready[static_cast<std::size_t>(n)].load()) waiting = true;
      }
    }
    if (!waiting) break;
    Sleep(kPollMilliseconds);
  }
  wglMakeCurrent(dc_, context_.load());
  initialState();
  probeOnce();
}

void OglGfxWindow::endRenderThread() {
  // Regions go first, while the context is still current for the GL calls that free them.
  if (probedExtensions().bufferRegions) deleteRegions();
  GfxProcess& p = gfxProcess();
  wglMakeCurrent(nullptr, nullptr);
  std::lock_guard lock(p.global);
  HGLRC context = context_.exchange(nullptr);
  if (instance_ >= 0 && instance_ <= 3) p.ready[static_cast<std::size_t>(instance_)] = false;
  // Erased only if the entry still holds this context, so one stored by another window under the
  // same number survives. It must go before a new master is picked below, or the deleted context
  // could be chosen.
  if (auto it = p.shareGroup.find(instance_); it != p.shareGroup.end() && it->second == context) {
    p.shareGroup.erase(it);
  }
  // Each context goes with its own window, while its device context still
  // names that window. When the master goes, later windows share with a
  // live member of the group instead of a deleted context.
  if (context != nullptr) wglDeleteContext(context);
  if (context != nullptr && context == p.master) {
    // If window 0 held the master and only window 2 remains in the group, window 2's context
    // becomes the master; with an empty group the state returns to None.
    p.master = p.shareGroup.empty() ? nullptr : p.shareGroup.begin()->second;
    p.masterState = p.master != nullptr ? MasterState::Ready : MasterState::None;
  }
  // A failed master has a null context, so the block above is skipped and its owner clears the
  // failure here.
  if (ownsMaster_ && p.masterState == MasterState::Failed) p.masterState = MasterState::None;
}

}  // namespace qlgfx
