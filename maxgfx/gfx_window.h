// OglGfxWindow: one viewport of the host. The host calls its operations on
// its own thread; a window thread owns the child window of the class
// "OGLWindow" and a render thread owns the viewport's OpenGL context and
// runs the command queue.
#pragma once

#include <host/bitmap.h>
#include <host/graphics_window.h>
#include <win32/bitmaps.h>
#include <win32/messages.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include <GL/gl.h>
#include <icd/icd_extensions.h>

#include <mutex>
#include <vector>

#include "capabilities.h"
#include "command_queue.h"
#include "gfx_tables.h"
#include "opcodes.h"
#include "pick.h"
#include "records.h"

namespace qlgfx {

// Posted to the host's thread once the child window exists.
inline constexpr UINT kWindowReadyMessage = 3026;
// Posted to the child window when the object went without WM_DESTROY: the
// window thread destroys the child and ends.
inline constexpr UINT kEndWindowThreadMessage = WM_USER + 0x0BD2;

inline constexpr int kLightSlots = 32;

// Op 39's record: the limits in effect and the material.
struct MaterialRecord {
  std::int32_t limits;
  Material material;
};

// A 32-bit host bitmap converted for a texture: the header, then the rows
// top first as red, green, blue, alpha, the border's alpha 0.
std::unique_ptr<std::uint8_t[]> convertTextureBitmap(const void* bitmap);

class OglGfxWindow final : public GraphicsWindow, private CommandExecutor {
 public:
  // Builds the window (its child window, threads and queue); created()
  // tells whether every step succeeded. A window that was not created is
  // given back with abandon().
  OglGfxWindow(HWND parent, const GfxWindowSetup& setup);
  bool created() const { return created_; }
  void abandon();

#define QLGFX_DECLARE_SLOT(slot, name, result, parameters) result name parameters override;
  QL_GFX_WINDOW_OPERATIONS(QLGFX_DECLARE_SLOT)
#undef QLGFX_DECLARE_SLOT

  // The window procedure of the class "OGLWindow".
  static LRESULT OGLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // For tests and the host's steps.
  int instance() const { return instance_; }
  HDC deviceContext() const { return dc_; }
  HGLRC context() const { return context_.load(); }
  DWORD renderThreadId() const { return renderThreadId_.load(); }
  DWORD windowThreadId() const { return windowThreadId_.load(); }
  RECT viewportRect() const;
  CommandQueue& queue() { return *queue_; }
  const Picker& picker() const { return picker_; }
  const std::array<float, 16>& combined() const { return combined_; }
  // The render thread's applied limits (read after a wait until idle).
  int appliedLimits() const { return appliedLimits_; }

 private:
  ~OglGfxWindow();

  // Queue records.
  void queueWords(GfxOp op, std::span<const std::uint32_t> words);
  template <class... W>
  void queueOp(GfxOp op, W... words) {
    const std::uint32_t list[] = {static_cast<std::uint32_t>(words)..., 0u};
    queueWords(op, std::span(list, sizeof...(W)));
  }
  void queuePointers(GfxOp op, std::span<void* const> pointers);
  template <class T>
  void queueRecord(GfxOp op, const T& record) {
    // Records of plain fields (the host's material has a destructor of its
    // own, but only plain fields).
    static_assert(std::is_standard_layout_v<T>);
    queue_->appendBytes(static_cast<std::uint32_t>(op), std::as_bytes(std::span(&record, 1)));
  }
  // A prefixed record: `count` points of `pointBytes` (n + 1 slots kept) and
  // the arrays of words 2 to 4, each `count` elements.
  void queuePrefixed(GfxOp op, int count, int flags, const void* points, std::size_t pointBytes,
                     const RecordArray (&arrays)[3]);

  // Transforms (host side).
  void recomputeCombined();
  DWORD project(const Point3& point, const ViewMapping& mapping, bool round, float out[3]) const;
  PickView pickView() const;
  bool picking() const { return (effectiveLimits_ & kLimitPick) != 0; }
  void applyLimits(int limits);

  // Producers (window coordinates, y up).
  void produceClear(const RECT* rect, int background);
  void produceText(const IPoint3* point, const char* text);
  void producePolyline(int count, const IPoint3* points, int closed, const int* edges);
  void producePolygon(int count, const IPoint3* points, const Point3* colours);
  void produceStrip(int count, const IPoint3* points, const Point3* colours, const Point3* uvw);
  void queueText(GfxOp op, const float (&position)[3], const char* text, bool floats);
  void drawTriangleRecord(GfxOp op, const Point3* points, const Point3* a1, const Point3* a2, const Point3* a3,
                          const int* edges);

  // Render side.
  void setCap(GLenum cap, bool on);
  void setLightingTexturing(bool lighting, bool texturing);
  void setPolygonMode(bool line);
  void setAntiAliasedLines(bool on);
  template <class Emit>
  void drawPolylineEdges(int count, bool closed, bool allEdges, const std::int32_t* edges, Emit&& emit);
  template <class Draw>
  void inWindowCoordinates(Draw&& draw);
  void renderTextBitmap(const char* text, int& width, int& height);
  void renderColour(const RecordReader& r);
  void renderLight(const RecordReader& r);
  void renderProjection(const RecordReader& r);
  void renderModelView(const RecordReader& r);
  void renderMaterialState(int limits, const Material& material);
  void renderLimits(int limits);
  void renderPerspectiveHint(int value);
  void renderClear(GfxOp op, const RecordReader& r);
  void renderBackground();
  void renderScissor(int x, int y, int width, int height);
  void renderWindowPolyline(const RecordReader& r);
  void renderWindowLine(const RecordReader& r);
  void renderWindowText(const RecordReader& r);
  void renderPolyline(const RecordReader& r, bool lit);
  void renderPolygon(const RecordReader& r, bool strip);
  void renderText3D(const RecordReader& r);
  void renderMarker(const RecordReader& r);
  void renderSegment(const RecordReader& r);
  void renderTriangle(GfxOp op, const RecordReader& r);
  void renderDepthBias(const RecordReader& r);
  void renderViewFlags(int flags);
  void renderBindTexture(void* handle);
  void renderTextureTransform(const Matrix3& m);
  void renderTiling(int u, int v);
  void renderCreateTexture(void* handle);
  void renderDeleteTexture(void* handle);
  void renderFilters(int texLookup, int mmLookup);
  void renderReadFrameBuffer(void* destination);
  void renderBackgroundTexture(std::uint8_t* copy);
  void renderSaveRegion(int kind);
  void renderRestoreRegion(const RecordReader& r);
  void renderFaceList(const RecordReader& r);
  void drawFaceStrip(const FaceStrip& strip);
  void deleteRegions();

  // The window thread.
  void windowThreadMain(GfxWindowSetup setup, DWORD hostThread);
  void onSize(int width, int height);

  // The render thread.
  void renderThreadMain();
  void startUp();
  void initialState();
  void probeOnce();
  bool execute(std::uint32_t op, std::span<const std::byte> payload) override;
  void executeSwap(std::span<const std::byte> payload);
  void executeBind();
  void endRenderThread();
  bool destroyed_ = false;

  bool created_ = false;
  std::unique_ptr<CommandQueue> queue_;

  // Text bitmap.
  std::unique_ptr<std::uint8_t[]> textBits_;
  std::unique_ptr<std::uint8_t[]> textFlipped_;
  HDC memoryDc_ = nullptr;
  HBITMAP textBitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;

  // Virtual viewport.
  int virtualOn_ = 0;
  float zoom_ = 1.0f, centreX_ = 0.0f, centreY_ = 0.0f;

  // Threads.
  std::thread renderThread_;
  std::atomic<DWORD> renderThreadId_{0};
  std::atomic<DWORD> windowThreadId_{0};

  // Window.
  HWND child_ = nullptr;
  HDC dc_ = nullptr;
  std::atomic<HGLRC> context_{nullptr};
  bool ownsMaster_ = false;  // this window makes the master context
  int instance_ = -1;
  HWND parent_ = nullptr;
  int unsetWord_ = 0;  // slots 13 and 15

  int spareWord_ = 0;
  int width_ = 0, height_ = 0;
  int displayMode_ = -1;

  // The viewport rectangle: written by the host (slot 40) and by WM_SIZE
  // under the buffer mutex, read by the render thread.
  std::atomic<int> viewLeft_{0}, viewTop_{0}, viewRight_{10}, viewBottom_{10};
  std::array<int, 4> lastViewport_{0, 0, 10, 10};
  int spareWord2_ = 1;
  int viewFlags_ = 1;
  int requestedLimits_ = 1, effectiveLimits_ = 1;

  UpdateRect update_;
  std::array<int, 2> entryFlags_{1, 1};

  Picker picker_;
  ProducerSet producers_ = chooseProducers(1);

  int excludedLights_ = 0;
  std::array<Light, kLightSlots> lights_;
  // Each light's own description as last set, sent again after a camera change.
  std::array<LightDescription, kLightSlots> lightDescriptions_{};
  std::atomic<int> usableLights_{8};
  float globalAmbient_[3] = {0.3f, 0.3f, 0.3f};

  Material material_;
  Matrix3 transform_;
  Matrix3 textureTransform_;
  std::array<int, 3> tiling_{1, 1, 1};
  Camera camera_{};
  int mirrored_ = 0;
  int perspective_ = 0;
  float near_ = 0.0f, far_ = 0.0f, depthRange_ = 0.0f;
  std::array<float, 16> projection_{};
  Matrix3 view_;
  std::array<float, 16> combined_{};
  ViewMapping mappingA_, mappingB_;

  // Background image (host side).
  // Read by the render thread's clears.
  std::atomic<int> backgroundX_{0}, backgroundY_{0};
  std::atomic<int> backgroundWidth_{0}, backgroundHeight_{0};
  std::unique_ptr<std::uint8_t[]> backgroundCopy_;
  std::size_t backgroundBytes_ = 0;

  // Render side.
  std::array<std::int8_t, 16> caps_{};  // by kTrackedCaps position: 0 off, 1 on
  bool lighting_ = false, texturing_ = false, polygonLine_ = false, aaLines_ = false;
  int pointSize_ = 4;
  int appliedLimits_ = 0;
  int appliedViewFlags_ = 1;
  int frontFaceMirrored_ = 0;
  int perspectiveHint_ = 0;
  float polygonOffset_[2] = {1.0f, 1.0f};
  std::array<int, 4> scissor_{-1, -1, -1, -1};
  Matrix3 inverseView_;
  float clearColour_[3] = {0.5f, 0.5f, 0.5f};
  float lineColour_[3] = {1.0f, 1.0f, 1.0f};
  float fillColour_[3] = {0.0f, 0.9f, 0.0f};
  float textColour_[3] = {1.0f, 1.0f, 0.0f};
  GLuint backgroundName_ = 0;
  std::mutex regionLock_;
  BufferRegion* colourRegion_ = nullptr;
  BufferRegion* depthRegion_ = nullptr;
  struct FaceListContext {
    int list = 0;
    const Point3* positions = nullptr;
    const Point3* normals = nullptr;
    const Point3* uvw = nullptr;
    int materialCount = 0;
    const Material* materials = nullptr;
  } faceList_;
  std::array<Point3, 101> batchPositions_{}, batchNormals_{}, batchUvw_{};
};

}  // namespace qlgfx
