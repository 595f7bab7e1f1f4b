// Images between the host and OpenGL: textures from host bitmaps, the
// background image and the clears that draw it, reading the frame buffer
// back, buffer regions, and face lists.
#include <win32/display_settings.h>
#include <win32/glu32.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "gfx_process.h"
#include "gfx_window.h"

namespace qlgfx {

namespace {

// Carries images between host bitmaps and OpenGL. The host-side methods check their arguments and
// queue a record; the render-side methods make the GL calls when the render thread runs it.
// Records hold pointers rather than pixels, so each pointed-at object must outlive its record:
// texture handles are freed through the queue itself, the background keeps its own copy, and a
// frame buffer read waits for the queue. Regions are saved, restored and deleted under one lock.
// Window rectangles have y down and are turned to GL's y up with the view's bottom edge.
constexpr int kHeaderBytes = 40;

// A texture the plug-in made: its OpenGL name (0 until the render thread
// made it) and the converted image (the header, then the pixels top row
// first as red, green, blue, alpha).
struct TextureHandle {
  GLuint name = 0;
  std::unique_ptr<std::uint8_t[]> image;
};

// Copies the header out instead of casting the pointer, so the host's bitmap needs no particular
// alignment.
BITMAPINFOHEADER headerOf(const void* bitmap) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, bitmap, sizeof h);
  return h;
}

// Only 32-bit bitmaps of a positive size are read.
bool readable(const BITMAPINFOHEADER& h) { return h.biBitCount == 32 && h.biWidth > 0 && h.biHeight > 0; }

// The operands are widened before multiplying: 40000 by 20000 pixels need 3,200,000,000 bytes,
// more than an int holds. Both must be positive, as a negative one turns into a huge unsigned
// number. With a row number as the height it gives the offset of that row.
std::size_t pixelBytes(std::int64_t width, std::int64_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// The vertex indices 0 .. 100 of a batch; built once.
const GLuint* batchIndices() {
  // The table is shared by all windows and kept for the life of the process; call_once lets
  // several render threads ask for it at once. Its 101 entries bound a batch: drawing more
  // vertices than that would read past its end.
  static std::once_flag once;
  static GLuint* indices = nullptr;
  std::call_once(once, [] {
    indices = new GLuint[101];
    for (GLuint i = 0; i <= 100; ++i) indices[i] = i;
  });
  return indices;
}

// The body of a RestoreRegion record, written by restoreBufferRegion and read back by
// renderRestoreRegion with the same type. Kind 1 picks the depth region, any other value the
// colour region.
struct RegionRecord {
  std::int32_t kind;
  RECT rect;
};

// The body of a FaceList record. The strips are only pointed at, so the host keeps them alive
// until the completion is called.
struct FaceListRecord {
  std::int32_t list;
  std::int32_t second;
  const FaceList* strips;
  GfxCompletion completion;
};

}  // namespace

// Converts a host bitmap for a texture: rows flipped, BGR to RGB, the
// border's alpha 0.
std::unique_ptr<std::uint8_t[]> convertTextureBitmap(const void* bitmap) {
  // The caller has checked the bitmap with readable: a negative height would spoil both the
  // allocation size and the row flip below.
  const BITMAPINFOHEADER h = headerOf(bitmap);
  const int w = h.biWidth, height = h.biHeight;
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[kHeaderBytes + pixelBytes(w, height)]);
  if (!image) return image;
  // The header travels with the pixels because renderCreateTexture takes the texture's size from
  // it.
  std::memcpy(image.get(), bitmap, kHeaderBytes);
  const auto* source = static_cast<const std::uint8_t*>(bitmap) + kHeaderBytes;
  std::uint8_t* out = image.get() + kHeaderBytes;
  for (int i = 0; i < height; ++i) {
    // Output row i comes from source row height - 1 - i: with 4 rows, row 0 is read from row 3 and
    // row 3 from row 0.
    const std::uint8_t* row = source + pixelBytes(w, height - 1 - i);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = row + 4 * static_cast<std::size_t>(x);
      std::uint8_t* d = out + pixelBytes(w, i) + 4 * static_cast<std::size_t>(x);
      // An untiled texture is clamped and drawn as a decal, so coordinates outside 0 to 1 reach
      // these edge texels, and their alpha 0 lets the surface's own colour show. In a 4 by 4 image
      // 12 of the 16 texels are border.
      const bool border = i == 0 || i == height - 1 || x == 0 || x == w - 1;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = border ? 0 : s[3];
    }
  }
  return image;
}

// ---- Host side --------------------------------------------------------------

GfxTexture OglGfxWindow::createTexture(const void* bitmap) {
  // A null bitmap makes no texture, yet the call still waits for the queue.
  if (bitmap == nullptr) {
    queue_->waitIdle();
    return nullptr;
  }
  if (!readable(headerOf(bitmap))) return nullptr;
  auto* handle = new (std::nothrow) TextureHandle;
  if (handle == nullptr) return nullptr;
  handle->image = convertTextureBitmap(bitmap);
  if (!handle->image) {
    delete handle;
    return nullptr;
  }
  void* const pointer[] = {handle};
  queuePointers(GfxOp::CreateTexture, pointer);
  // The second flush returns once the buffer holding the record has run.
  queue_->flush();
  queue_->flush();
  return handle;
}

// Deletion is queued so that binds queued earlier still find the handle; renderDeleteTexture then
// frees it. The host must not pass the handle again after this call.
void OglGfxWindow::deleteTexture(GfxTexture texture) {
  void* const pointer[] = {texture};
  queuePointers(GfxOp::DeleteTexture, pointer);
}

void OglGfxWindow::bindTexture(GfxTexture texture) {
  void* const pointer[] = {texture};
  queuePointers(GfxOp::BindTexture, pointer);
}

// Only u and v go into the record, since a 2D texture has two wrap directions; w stays in the
// window's own state.
void OglGfxWindow::setTextureTiling(int u, int v, int w) {
  tiling_ = {u, v, w};
  queueOp(GfxOp::TextureTiling, u, v);
}

void OglGfxWindow::setTextureTransform(const Matrix3& transform) {
  textureTransform_ = transform;
  queueRecord(GfxOp::TextureTransform, transform);
}

int OglGfxWindow::setBackgroundImage(int width, int height, const void* bitmap) {
  backgroundWidth_ = width;
  backgroundHeight_ = height;
  // The pointer value -1 changes the drawn size alone: the texture stays, and renderBackground
  // stretches it to the new width and height. The test comes before anything reads through the
  // pointer.
  if (bitmap == reinterpret_cast<const void*>(-1)) return 1;
  std::uint8_t* copy = nullptr;
  if (bitmap != nullptr) {
    if (!readable(headerOf(bitmap)) || width <= 0 || height <= 0) return 0;
    // The arguments, not the bitmap's header, say how much is copied, so the host's bitmap must
    // hold width * height * 4 bytes after its header. For 640 by 480 the copy takes 1,228,840
    // bytes.
    const std::size_t bytes = kHeaderBytes + pixelBytes(width, height);
    // The render thread may still read the kept copy.
    if (backgroundCopy_) queue_->waitIdle();
    if (bytes != backgroundBytes_) {
      backgroundCopy_.reset(new (std::nothrow) std::uint8_t[bytes]);
      // The byte count is 0 whenever there is no copy, so after a failed allocation the next call
      // cannot mistake a missing buffer for one of the right size.
      backgroundBytes_ = backgroundCopy_ ? bytes : 0;
      if (!backgroundCopy_) return 0;
    }
    std::memcpy(backgroundCopy_.get(), bitmap, bytes);
    // The copy says the size it holds.
    BITMAPINFOHEADER h = headerOf(bitmap);
    h.biWidth = width;
    h.biHeight = height;
    std::memcpy(backgroundCopy_.get(), &h, sizeof h);
    copy = backgroundCopy_.get();
  } else if (backgroundCopy_) {
    // The render thread may still be reading the copy, so it is freed only after the wait. The
    // null pointer queued below then makes renderBackgroundTexture drop the texture.
    queue_->waitIdle();
    backgroundCopy_.reset();
    backgroundBytes_ = 0;
  }
  void* const pointer[] = {copy};
  queuePointers(GfxOp::BackgroundTexture, pointer);
  queue_->flush();
  return 1;
}

int OglGfxWindow::readFrameBuffer(void* bitmap, int* size) {
  const int depth = GetDeviceCaps(dc_, BITSPIXEL);
  const std::int64_t w = width_, h = height_;
  const std::int64_t full = w * h * 4 + kHeaderBytes;
  // Without a bitmap the call only answers how many bytes one needs, and 0 for a depth it does not
  // know.
  if (bitmap == nullptr) {
    if (size != nullptr) {
      std::int64_t answer = 0;
      // Rows of one byte a pixel are padded to a multiple of 4: a window 101 wide and 10 high
      // gives 104 * 10 + 1064 = 2104.
      if (depth == 8) answer = ((w + 3) & ~std::int64_t{3}) * h + 1064;
      if (depth == 15 || depth == 16 || depth == 24 || depth == 32) answer = full;
      *size = static_cast<int>(std::clamp<std::int64_t>(answer, 0, INT32_MAX));
    }
    return 1;
  }
  // The read writes 4 bytes a pixel: at a depth whose size answer is
  // smaller it reads nothing.
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return 0;
  // The render thread writes straight into the host's buffer, just past the header. The size
  // argument is not read as a limit, so the buffer must hold the full answer given for a null
  // bitmap.
  void* const pointer[] = {static_cast<std::uint8_t*>(bitmap) + kHeaderBytes};
  queuePointers(GfxOp::ReadFrameBuffer, pointer);
  // Returning earlier would let the host use or free the buffer while the render thread still
  // writes to it.
  queue_->waitIdle();
  BITMAPINFOHEADER header{};
  header.biSize = kHeaderBytes;
  header.biWidth = width_;
  // A positive height marks a bitmap with its bottom row first, which is the order glReadPixels
  // delivers.
  header.biHeight = height_;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<std::uint32_t>(w * h * 4);
  header.biXPelsPerMeter = GetDeviceCaps(dc_, LOGPIXELSX);
  header.biYPelsPerMeter = GetDeviceCaps(dc_, LOGPIXELSY);
  std::memcpy(bitmap, &header, sizeof header);
  if (size != nullptr) *size = static_cast<int>(std::clamp<std::int64_t>(full, 0, INT32_MAX));
  return 1;
}

// A result of 1 means the save was queued, not that it has run; 0 means the driver offers no
// buffer regions.
int OglGfxWindow::saveBufferRegion(int kind) {
  if (!probedExtensions().bufferRegions) return 0;
  queueOp(GfxOp::SaveRegion, kind);
  return 1;
}

int OglGfxWindow::restoreBufferRegion(int kind, const RECT* rect) {
  if (!probedExtensions().bufferRegions) return 0;
  // The rectangle is copied into the record, so the host's RECT need not outlive the call; null
  // stands for the whole window.
  const RECT r = rect != nullptr ? *rect : RECT{0, 0, width_, height_};
  queueRecord(GfxOp::RestoreRegion, RegionRecord{kind, r});
  return 1;
}

// The record carries the array pointers without point counts, so nothing can be copied from them.
// The arrays must stay valid and unchanged until the face lists that index them have been drawn.
void OglGfxWindow::setFaceListContext(int list, const Point3* positions, const Point3* normals, const Point3* uvw,
                                      int materialCount, const Material* materials) {
  queueRecord(GfxOp::FaceListContext, FaceListContext{list, positions, normals, uvw, materialCount, materials});
}

void OglGfxWindow::drawFaceList(int list, int second, const void* strips, GfxCompletion completion) {
  queueRecord(GfxOp::FaceList, FaceListRecord{list, second, static_cast<const FaceList*>(strips), completion});
  // A single flush hands the record over without waiting for it to run, unlike the pair in
  // createTexture.
  queue_->flush();
}

// ---- Render side --------------------------------------------------------------

void OglGfxWindow::renderCreateTexture(void* pointer) {
  auto* handle = static_cast<TextureHandle*>(pointer);
  if (handle == nullptr) return;
  const BITMAPINFOHEADER h = headerOf(handle->image.get());
  glGenTextures(1, &handle->name);
  glBindTexture(GL_TEXTURE_2D, handle->name);
  gluBuild2DMipmaps(GL_TEXTURE_2D, 4, h.biWidth, h.biHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    handle->image.get() + kHeaderBytes);
  // Filters belong to the texture object, so they are set while the new texture is still bound. It
  // also stays bound afterwards.
  const GfxSettings s = currentSettings();
  renderFilters(s.texLookup, s.mmLookup);
}

void OglGfxWindow::renderDeleteTexture(void* pointer) {
  auto* handle = static_cast<TextureHandle*>(pointer);
  if (handle == nullptr) return;
  if (handle->name != 0) glDeleteTextures(1, &handle->name);
  delete handle;
}

void OglGfxWindow::renderBindTexture(void* pointer) {
  auto* handle = static_cast<TextureHandle*>(pointer);
  // Null unbinds. A handle that has no GL name yet leaves the current binding alone.
  if (handle == nullptr) {
    glBindTexture(GL_TEXTURE_2D, 0);
  } else if (handle->name != 0) {
    glBindTexture(GL_TEXTURE_2D, handle->name);
  }
}

// The wrap modes go to whichever texture is bound, so renderBindTexture has to run first. Tiling
// in one direction only, such as u 1 and v 0, repeats along S, clamps along T and still draws as a
// decal.
void OglGfxWindow::renderTiling(int u, int v) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, u != 0 ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, v != 0 ? GL_REPEAT : GL_CLAMP);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, u != 0 && v != 0 ? GL_MODULATE : GL_DECAL);
}

void OglGfxWindow::renderTextureTransform(const Matrix3& m) {
  glMatrixMode(GL_TEXTURE);
  // The identity is loaded only when all three low flag bits are set; flags of 3 still load the
  // matrix itself.
  if ((m.flags & 7u) == 7u) {
    glLoadIdentity();
  } else {
    glLoadMatrixf(widen(m).data());
  }
  glMatrixMode(GL_MODELVIEW);
}

void OglGfxWindow::renderFilters(int texLookup, int mmLookup) {
  const TextureFilters f = textureFilters(texLookup, mmLookup);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f.min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f.mag);
}

// The old texture is dropped first in every case, and a null copy stops there. A background name
// of 0 is what tells renderClear that there is no image to draw.
void OglGfxWindow::renderBackgroundTexture(std::uint8_t* copy) {
  if (backgroundName_ != 0) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &backgroundName_);
    backgroundName_ = 0;
  }
  if (copy == nullptr) return;
  const BITMAPINFOHEADER h = headerOf(copy);
  std::uint8_t* pixels = copy + kHeaderBytes;
  glGenTextures(1, &backgroundName_);
  glBindTexture(GL_TEXTURE_2D, backgroundName_);
  GLenum format = GL_BGRA_EXT;
  if (currentSettings().bgraExt == 0) {
    format = GL_RGBA;
    // Without BGRA support red and blue are swapped in place in the window's kept copy. Doing this
    // twice on the same bytes would swap them back, so each run needs a fresh copy from
    // setBackgroundImage.
    for (std::size_t i = 0; i < pixelBytes(h.biWidth, h.biHeight); i += 4) std::swap(pixels[i], pixels[i + 2]);
  }
  gluBuild2DMipmaps(GL_TEXTURE_2D, 4, h.biWidth, h.biHeight, format, GL_UNSIGNED_BYTE, pixels);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void OglGfxWindow::renderScissor(int x, int y, int width, int height) {
  const std::array<int, 4> box{x, y, width, height};
  // The last box is remembered to spare GL calls. A glScissor made elsewhere would leave the
  // memory out of step, and a needed change could then be skipped.
  if (box == scissor_) return;
  scissor_ = box;
  glScissor(x, y, width, height);
}

void OglGfxWindow::renderClear(GfxOp op, const RecordReader& r) {
  const int background = r.word(0);
  const RECT rect{r.word(1), r.word(2), r.word(3), r.word(4)};
  // Clips the rectangle to the view and flips it to y up, edges included. With view right 799 and
  // bottom 599, left 10, top 20, right 110, bottom 70 becomes top 579 and bottom 529, a scissor
  // box at 10, 529 that is 101 wide and 51 high.
  const int right = std::min<int>(rect.right, viewRight_.load()), left = std::max<int>(rect.left, 0);
  const int bottomEdge = viewBottom_.load();
  const int top = rect.top < 0 ? bottomEdge : bottomEdge - rect.top;
  const int bottom = rect.bottom < bottomEdge ? bottomEdge - rect.bottom : 0;
  if (left >= right || bottom >= top) return;
  const bool depth = op == GfxOp::ClearColourDepth;
  if (depth) setCap(GL_DEPTH_TEST, true);
  renderScissor(left, bottom, right - left + 1, top - bottom + 1);
  const bool drawBackground = background != 0 && backgroundName_ != 0;
  if (!depth) {
    glClear(GL_COLOR_BUFFER_BIT);
    if (drawBackground) renderBackground();
  } else if (drawBackground) {
    // The image is drawn with the depth test off so that old depth values cannot hide it. Depth is
    // cleared last, so whatever is drawn next lies in front of the image.
    glClear(GL_COLOR_BUFFER_BIT);
    setCap(GL_DEPTH_TEST, false);
    renderBackground();
    setCap(GL_DEPTH_TEST, true);
    glClear(GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Opens the scissor to the whole view again; otherwise later drawing would be cut to the cleared
  // rectangle.
  renderScissor(0, 0, viewRight_.load() + 1, bottomEdge + 1);
}

void OglGfxWindow::renderBackground() {
  const int right = viewRight_.load(), bottom = viewBottom_.load();
  setLightingTexturing(false, true);
  setPolygonMode(false);
  setCap(GL_POLYGON_STIPPLE, false);
  // White, because the modulate mode set below multiplies each texel by the current colour.
  glColor3f(1, 1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // The view's top is passed as the lower bound, so y grows upwards here. The image's first row in
  // memory has t 0 and lands on the upper edge, y0 + h.
  glOrtho(viewLeft_.load(), right, viewTop_.load(), bottom, -1, 1);
  glBindTexture(GL_TEXTURE_2D, backgroundName_);
  GLint minFilter = 0, magFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  const GfxSettings s = currentSettings();
  renderFilters(s.texLookup, s.mmLookup);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  const int w = backgroundWidth_.load(), h = backgroundHeight_.load();
  // Centres the image, then shifts it: with view right 799 and width 640, x0 is 79 plus the
  // offset. A positive y offset moves the image down, since y runs up.
  const int x0 = backgroundX_.load() + (right - w) / 2;
  const int y0 = (bottom - h) / 2 - backgroundY_.load();
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 1);
  glVertex2i(x0, y0);
  glTexCoord2f(0, 0);
  glVertex2i(x0, y0 + h);
  glTexCoord2f(1, 1);
  glVertex2i(x0 + w, y0);
  glTexCoord2f(1, 0);
  glVertex2i(x0 + w, y0 + h);
  glEnd();
  // The projection matrix is still the current one, so it is popped first. The pops leave the
  // modelview mode in effect, as the other methods expect.
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
}

void OglGfxWindow::renderReadFrameBuffer(void* destination) {
  if (queryCapability(4) == 1) glReadBuffer(GL_FRONT);
  const bool bgra = currentSettings().bgraExt != 0;
  glReadPixels(0, 0, width_, height_, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, destination);
  if (bgra) return;
  auto* pixels = static_cast<std::uint8_t*>(destination);
  // Host bitmaps store blue first, so pixels read as RGBA have red and blue exchanged.
  for (std::size_t i = 0; i < pixelBytes(width_, height_); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

void OglGfxWindow::renderSaveRegion(int kind) {
  const GfxEntries e = probedEntries();
  if (e.newBufferRegion == nullptr) return;
  // The lock keeps deleteRegions from freeing a region while it is being used here.
  std::lock_guard lock(regionLock_);
  BufferRegion*& region = kind == 1 ? depthRegion_ : colourRegion_;
  // The region is made at the first save and reused by later ones until deleteRegions clears the
  // pointer.
  if (region == nullptr) region = e.newBufferRegion(kind == 1 ? 2 : 1);
  e.readBufferRegion(region, 0, 0, viewRight_.load() + 1, viewBottom_.load() + 1);
}

void OglGfxWindow::renderRestoreRegion(const RecordReader& r) {
  const GfxEntries e = probedEntries();
  if (e.drawBufferRegion == nullptr) return;
  const auto record = r.at<RegionRecord>(0);
  std::lock_guard lock(regionLock_);
  const int right = viewRight_.load(), bottom = viewBottom_.load();
  // Same flip to y up as in renderClear: with view bottom 599, the rectangle 10, 20, 110, 70 gives
  // x 10, y 529, width 100 and height 50.
  const int x = std::max<int>(record.rect.left, 0);
  const int y = record.rect.bottom < bottom ? bottom - record.rect.bottom : 0;
  const int width = std::min<int>(right, record.rect.right) - x;
  const int height = (record.rect.top < 0 ? bottom : bottom - record.rect.top) - y;
  // An empty rectangle draws nothing.
  if (width <= 0 || height <= 0) return;
  BufferRegion* region = record.kind == 1 ? depthRegion_ : colourRegion_;
  if (region != nullptr) e.drawBufferRegion(region, x, y, width, height, x, y);
}

void OglGfxWindow::deleteRegions() {
  const GfxEntries e = probedEntries();
  std::lock_guard lock(regionLock_);
  for (BufferRegion** region : {&colourRegion_, &depthRegion_}) {
    if (*region != nullptr && e.deleteBufferRegion != nullptr) e.deleteBufferRegion(*region);
    *region = nullptr;
  }
}

void OglGfxWindow::renderFaceList(const RecordReader& r) {
  const auto record = r.at<FaceListRecord>(0);
  // A record for a list other than the current context's is dropped, and its completion is not
  // called.
  if (record.list != faceList_.list || record.strips == nullptr) return;
  const FaceList& strips = *record.strips;
  // The start value 0xFFFF makes the first strip apply its material. With neither limit set it is
  // 0, so leading strips of material 0 draw with the material in effect.
  int last = (appliedLimits_ & (kLimitVertexColours | kLimitTextured)) != 0 ? 0xFFFF : 0;
  for (int i = 0; i < strips.Count(); ++i) {
    const FaceStrip* strip = strips[i];
    if (strip == nullptr) continue;
    int index = strip->material;
    // Without materials the strips keep the material in effect.
    if (faceList_.materialCount > 0 && faceList_.materials != nullptr) {
      // Indices past the end wrap round: with 5 materials, index 7 uses material 2.
      if (index >= faceList_.materialCount) index %= faceList_.materialCount;
      if (index != last) {
        Material m = faceList_.materials[index];
        int limits = appliedLimits_;
        if (m.doubleSided != 0) limits |= kLimitTwoSided;
        if ((limits & (kLimitTextured | kLimitWireframe)) == kLimitTextured && m.texture != nullptr) {
          renderBindTexture(m.texture);
          renderTiling(m.tiling[0], m.tiling[1]);
          // Tiled both ways, the texture is modulated by the lit colour, so a white material keeps
          // the texture's own colours. The change is made to the copy, not to the host's material.
          if (m.tiling[0] != 0 && m.tiling[1] != 0) {
            for (int c = 0; c < 3; ++c) m.ambient[c] = m.diffuse[c] = 1.0f;
          }
          renderTextureTransform(m.textureTransform);
        } else {
          renderBindTexture(nullptr);
          limits &= ~kLimitTextured;
        }
        renderMaterialState(limits, m);
        renderLimits(limits);
      }
    }
    drawFaceStrip(*strip);
    // Neighbouring strips of one material then skip the state changes. The wrapped index is kept,
    // so 7 and 2 count as the same of 5 materials.
    last = index;
  }
  if (record.completion != nullptr) record.completion(record.list);
}

void OglGfxWindow::drawFaceStrip(const FaceStrip& strip) {
  int n = strip.positions.Count();
  if (n <= 0) return;
  const bool textured = (appliedLimits_ & kLimitTextured) != 0 && strip.uvws.Count() > 0;
  // Only the vertices every table covers are drawn.
  if (strip.normals.Count() == 0) {
    assert1(117, kTabAssertFile);
    return;
  }
  // With 10 positions, 8 normals and 9 texture indices, 8 vertices are drawn.
  int covered = std::min(n, strip.normals.Count());
  if (textured) covered = std::min(covered, strip.uvws.Count());
  if (covered < n) {
    assert1(114, kTabAssertFile);
    n = covered;
  }
  const DWORD* pi = strip.positions.Addr(0);
  const DWORD* ni = strip.normals.Addr(0);
  const DWORD* ti = textured ? strip.uvws.Addr(0) : nullptr;
  const GfxEntries e = probedEntries();
  setLightingTexturing(true, textured);
  if (e.vertexArray != nullptr) {
    glBegin(GL_TRIANGLE_STRIP);
    e.vertexArray(&faceList_.positions->x, &faceList_.normals->x, textured ? &faceList_.uvw->x : nullptr, pi, ni,
                  ti, n, textured ? 1 : 0);
    glEnd();
    return;
  }
  int filled = 0;
  const auto drawBatch = [&] {
    if (filled == 0) return;
    setLightingTexturing(true, textured);
    glVertexPointer(3, GL_FLOAT, 0, batchPositions_.data());
    glNormalPointer(GL_FLOAT, 0, batchNormals_.data());
    // The stride of 12 bytes steps over the third float of each point, as only two coordinates are
    // used.
    if (textured) glTexCoordPointer(2, GL_FLOAT, 12, batchUvw_.data());
    glDrawElements(GL_TRIANGLE_STRIP, filled, GL_UNSIGNED_INT, batchIndices());
    filled = 0;
  };
  const auto add = [&](int v) {
    const auto k = static_cast<std::size_t>(filled++);
    batchPositions_[k] = faceList_.positions[pi[v]];
    batchNormals_[k] = faceList_.normals[ni[v]];
    if (textured) batchUvw_[k] = faceList_.uvw[ti[v]];
  };
  const int batchLength = getStripBatchLength();
  // Each batch starts again with the last two vertices of the one before. With 6 vertices and a
  // batch length of 4, the batches are 0 1 2 3 and 2 3 4 5, together the strip's four triangles.
  // An even length starts each batch on an even triangle, which keeps the strip's alternating
  // winding.
  for (int t = 0; t + 2 < n; ++t) {
    if (filled == 0) {
      add(t);
      add(t + 1);
    }
    add(t + 2);
    if (filled >= batchLength) drawBatch();
  }
  drawBatch();
}

}  // namespace qlgfx
