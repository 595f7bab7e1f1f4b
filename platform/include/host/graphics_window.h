// The host's graphics window: the interface a graphics-window plug-in
// implements, one viewport each. The host calls it on its own thread.
#pragma once

#include "host/gfx.h"

// Expands one list of operations into an abstract class of pure virtual functions, through which a
// host drives a plug-in's viewport. The host fills a setup record, passes it with a parent window
// to the exported entry, and must test the answer for null before using it. From then on each call
// goes through the object's virtual table, so both sides have to be compiled from the same list in
// the same order. The class holds no state, leaving that to the implementing class, and the slot 0
// call comes last because it ends the object's life.
class GraphicsWindow;

using GfxTexture = void*;
using GfxRenderFunction = void (*)(void* argument);
using GfxCompletion = void (*)(int list);

// X(slot, name, result, parameters): the operations in slot order.
#define QL_GFX_WINDOW_OPERATIONS(X)                                                                             \
  X(0, deleteWindow, void, (int flags))                                                                         \
  X(1, bindSharedContext, void, (GraphicsWindow * master))                                                      \
  X(2, closeWindow, void, ())                                                                                   \
  X(3, getFixedLimit, int, ())                                                                                  \
  X(4, getDriverString, const char*, ())                                                                        \
  X(5, configure, int, (HWND parent))                                                                           \
  X(6, queryCapability, int, (int number))                                                                      \
  X(7, getChildWindow, HWND, ())                                                                                \
  X(8, moveWindow, void, (int x, int y, int width, int height))                                                 \
  X(9, setDisplayMode, void, (int mode))                                                                        \
  X(10, getDisplayMode, int, ())                                                                                \
  X(11, getWidth, int, ())                                                                                      \
  X(12, getHeight, int, ())                                                                                     \
  X(13, getUnsetWordA, int, ())                                                                                 \
  X(14, getZero, int, ())                                                                                       \
  X(15, getUnsetWordB, int, ())                                                                                 \
  X(16, getTextSize, void, (const char* text, SIZE* size))                                                     \
  X(17, getStripBatchLength, int, ())                                                                           \
  X(18, setSpareWord, void, (int value))                                                                        \
  X(19, getSpareWord, int, ())                                                                                  \
  X(20, clearUpdateRect, void, ())                                                                              \
  X(21, addUpdateRect, void, (const RECT* rect))                                                                \
  X(22, getUpdateRect, int, (RECT * rect))                                                                      \
  X(23, swapScreen, void, ())                                                                                   \
  X(24, setEntryFlag, int, (int index, int value))                                                              \
  X(25, getEntryFlag, int, (int index))                                                                         \
  X(26, queryEntryFlag, int, (int index, int* out))                                                             \
  X(27, saveBufferRegion, int, (int kind))                                                                      \
  X(28, restoreBufferRegion, int, (int kind, const RECT* rect))                                                 \
  X(29, readFrameBuffer, int, (void* bitmap, int* size))                                                        \
  X(30, setBackgroundImage, int, (int width, int height, const void* bitmap))                                   \
  X(31, setBackgroundOffset, void, (int x, int y))                                                              \
  X(32, getTextureSizeLimit, int, (int which))                                                                  \
  X(33, createTexture, GfxTexture, (const void* bitmap))                                                        \
  X(34, deleteTexture, void, (GfxTexture texture))                                                              \
  X(35, bindTexture, void, (GfxTexture texture))                                                                \
  X(36, setTextureTiling, void, (int u, int v, int w))                                                          \
  X(37, getTextureTiling, int, (int index))                                                                     \
  X(38, noOperation, void, ())                                                                                  \
  X(39, noOperation, void, (int unused))                                                                        \
  X(40, setViewport, void, (int x, int y, int width, int height))                                               \
  X(41, setVirtualViewport, void, (float zoom, float centreX, float centreY))                                   \
  X(42, enableVirtualViewport, void, (int on))                                                                  \
  X(43, clearRect, void, (const RECT* rect, int background))                                                    \
  X(44, setTransform, void, (const Matrix3& transform))                                                         \
  X(45, getTransform, void, (Matrix3 * transform))                                                              \
  X(46, setDepthBias, void, (int mode, int on, int value))                                                      \
  X(47, setTextureTransform, void, (const Matrix3& transform))                                                  \
  X(48, isTransformMirrored, int, ())                                                                           \
  X(49, setSpareWord2, void, (int value))                                                                       \
  X(50, getSpareWord2, int, ())                                                                                 \
  X(51, setViewFlags, void, (int flags))                                                                        \
  X(52, getViewFlags, int, ())                                                                                  \
  X(53, setRenderLimits, void, (int limits))                                                                    \
  X(54, getRequestedLimits, int, ())                                                                            \
  X(55, getEffectiveLimits, int, ())                                                                            \
  X(56, getLightCount, int, ())                                                                                 \
  X(57, setLight, void, (int index, const LightDescription* light))                                             \
  X(58, setExcludedLights, void, (int mask))                                                                    \
  X(59, setCamera, void, (const Camera& camera))                                                                \
  X(60, setCameraMatrices, void,                                                                                \
    (const float* projection, const Matrix3& view, int perspective, float nearDistance, float farDistance))    \
  X(61, getCameraMatrices, void,                                                                                \
    (float* projection, Matrix3* view, int* perspective, float* nearDistance, float* farDistance))             \
  X(62, setColour, void, (int kind, float red, float green, float blue))                                        \
  X(63, setMaterial, void, (const Material& material))                                                          \
  X(64, getMaterial, Material*, ())                                                                             \
  X(65, projectToGl, DWORD, (const Point3& point, IPoint3* out))                                                \
  X(66, projectToWindow, DWORD, (const Point3& point, IPoint3* out))                                            \
  X(67, projectToWindowFloat, DWORD, (const Point3& point, Point3* out))                                        \
  X(68, lightVertex, void, (const Point3& position, const Point3& normal, Point3* colour))                      \
  X(69, drawScreenText, void, (const IPoint3* point, const char* text))                                         \
  X(70, drawScreenMarker, void, (const IPoint3* point, int type))                                               \
  X(71, drawScreenPolyline, void, (int count, const IPoint3* points, int closed, const int* edges))             \
  X(72, drawScreenPolygon, void, (int count, const IPoint3* points, const Point3* colours))                     \
  X(73, drawScreenStrip, void, (int count, const IPoint3* points, const Point3* colours, const Point3* uvw))     \
  X(74, drawWindowText, void, (const IPoint3* point, const char* text))                                         \
  X(75, drawWindowMarker, void, (const IPoint3* point, int type))                                               \
  X(76, drawWindowPolyline, void, (int count, const IPoint3* points, int closed, const int* edges))             \
  X(77, drawWindowPolygon, void, (int count, const IPoint3* points, const Point3* colours))                     \
  X(78, noOperation4, void, ())                                                                                 \
  X(79, drawText, void, (const Point3* point, const char* text))                                                \
  X(80, drawMarker, void, (const Point3* point, int type))                                                      \
  X(81, drawPolylinePlain, void, (int count, const Point3* points, int closed, const int* edges))               \
  X(82, drawPolyline, void, (int count, const Point3* points, const Point3* normals, int closed, const int* edges)) \
  X(83, beginSegments, void, ())                                                                                \
  X(84, drawSegment, void, (const Point3* points, int visibility))                                              \
  X(85, endSegments, void, ())                                                                                  \
  X(86, drawPolygonPlain, void, (int count, const Point3* points, const Point3* uvw))                           \
  X(87, drawPolygon, void, (int count, const Point3* points, const Point3* normals, const Point3* uvw))          \
  X(88, drawStripPlain, void, (int count, const Point3* points, const Point3* uvw))                             \
  X(89, drawStrip, void, (int count, const Point3* points, const Point3* normals, const Point3* uvw))           \
  X(90, beginTriangles, void, ())                                                                               \
  X(91, drawTriangleColours, void, (const Point3* points, const Point3* colours))                               \
  X(92, drawTriangleNormalsUvw, void, (const Point3* points, const Point3* normals, const Point3* uvw))         \
  X(93, drawTriangleNormalsColours, void, (const Point3* points, const Point3* normals, const Point3* colours))  \
  X(94, drawTriangleNormalsColoursUvw, void,                                                                    \
    (const Point3* points, const Point3* normals, const Point3* colours, const Point3* uvw))                   \
  X(95, drawTriangleEdges, void, (const Point3* points, const int* edges))                                      \
  X(96, drawTriangleNormalsEdges, void, (const Point3* points, const Point3* normals, const int* edges))        \
  X(97, endTriangles, void, ())                                                                                 \
  X(98, setFaceListContext, void,                                                                               \
    (int list, const Point3* positions, const Point3* normals, const Point3* uvw, int materialCount,          \
     const Material* materials))                                                                                \
  X(99, drawFaceList, void, (int list, int second, const void* strips, GfxCompletion completion))               \
  X(100, setHitRegion, void, (const HitRegion* region))                                                         \
  X(101, clearHit, void, ())                                                                                    \
  X(102, getHit, int, ())                                                                                       \
  X(103, getHitDistance, DWORD, ())                                                                             \
  X(104, isPerspective, int, ())                                                                                \
  X(105, interpolateAlongSegment, float, (const Point3& p0, const Point3& p1, float t, Point3* out))           \
  X(106, runOnRenderThread, void, (GfxRenderFunction function, void* argument))

// The slots run from 0 to 106, so the count is the last slot plus one: 106 + 1 = 107. The value is
// a literal and is not computed from the list, so whoever adds or removes an entry has to change
// it in the same edit. As a bound it is exclusive: a table indexed by slot needs 107 elements, and
// index 107 is already past its end.
inline constexpr int kGfxWindowOperationCount = 107;

// The abstract graphics window. It has no data; slot 0 ends an object's
// life (bit 0 of the flags frees it), so the class has no virtual
// destructor of its own.
class GraphicsWindow {
 public:
// Turns one list entry into one pure virtual declaration. The parameters arrive with their own
// parentheses, which keeps their commas from being read as separators between macro arguments, and
// the name is followed directly by them. Entry 8 thus becomes virtual void moveWindow(int x, int
// y, int width, int height) = 0; with the semicolon supplied here. The slot number is dropped in
// the expansion: it documents the position but does not set it, so renumbering an entry without
// moving it changes nothing in the class.
#define QL_GFX_WINDOW_PURE(slot, name, result, parameters) virtual result name parameters = 0;
  // Declares the whole interface here, in the order of the list, and that order is what callers
  // depend on. Inserting an entry between slots 8 and 9, for example, would move setDisplayMode
  // and what follows it along by one, and a plug-in built from the older list would then receive
  // calls meant for other functions, with no compile or link error to show it. Slots 38 and 39
  // share a name and differ only in their parameter, so they are overloads: a derived class that
  // declares just one of them hides the other from calls by name.
  QL_GFX_WINDOW_OPERATIONS(QL_GFX_WINDOW_PURE)
#undef QL_GFX_WINDOW_PURE

 protected:
  // Has to be written out because declaring the copy constructor below, even as deleted, stops the
  // compiler from supplying a default constructor, and derived classes could then not be built.
  // Being protected, it can serve only as the base step of a derived object. The pure functions
  // enforce the rest: an implementing class that leaves out an operation, or gets its parameter
  // list wrong, stays abstract, and the error appears at the point where an object of it is
  // created.
  GraphicsWindow() = default;
  // Protected, so deleting through a GraphicsWindow pointer does not compile for outside code,
  // where a non-virtual destructor would skip the derived class's cleanup. Making it virtual
  // instead would add to the virtual table, which is meant to hold the listed operations alone.
  // The holder of a window ends it with deleteWindow: flags of 1 also free the memory, while flags
  // of 0 leave the storage to the caller. The implementation of that slot should destroy the
  // object as its most derived type, since nothing here dispatches to the right destructor.
  ~GraphicsWindow() = default;
  // A window is handled by pointer and has one identity, so copying is ruled out. Deleting the
  // copy in the base also makes the implicit copy constructor of a derived class deleted, which
  // means a plug-in's window cannot be passed or returned by value by accident. Moving is ruled
  // out too: no move constructor is generated once a copy constructor is declared, and
  // initialising from a temporary of the class picks this deleted one.
  GraphicsWindow(const GraphicsWindow&) = delete;
  // Without this, assigning one window to another through two base references would compile and do
  // nothing useful: the base has no fields, so none of the derived state would be carried over.
  // The deletion extends to the implicit assignment of derived classes as well, so an
  // implementation that holds resources cannot end up sharing them between two objects by a plain
  // assignment.
  GraphicsWindow& operator=(const GraphicsWindow&) = delete;
};

// The entry a graphics-window plug-in exports: a window for the parent,
// built from the setup record, or NULL.
extern "C" {
using GetGFXWindowProc = GraphicsWindow* (*)(HWND parent, GfxWindowSetup* setup);
}
