// The tables of the display-list differential harness: rows of calls
// (primitives, merged strips, state commands, evaluators and commands with
// client data), the helpers they share, and the state the evaluator and
// data rows start from. Header only, in the gl entry points of the test
// program that includes it.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

#include "gl/gl.h"
#include "support/dl_differential.h"

namespace qltest::dltables {

inline float at(int i, int of) { return -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(of); }

// Every attribute before each vertex.
inline void attributes(int i) {
  glColor4f(0.25f * static_cast<float>(i % 4), 0.5f, 1.0f - 0.125f * static_cast<float>(i % 8), 0.75f);
  glNormal3f(0, static_cast<float>(i % 2), 1);
  glTexCoord4f(static_cast<float>(i), 0.5f, 0.25f, 1);
  glIndexf(static_cast<float>(i + 1));
  glEdgeFlag(static_cast<GLboolean>(i % 3 != 0));
}

inline void primitive(GLenum mode, int vertices, bool everyAttribute) {
  glBegin(mode);
  for (int i = 0; i < vertices; ++i) {
    if (everyAttribute) attributes(i);
    glVertex3f(at(i, vertices), at((i * 7) % vertices, vertices), 0.1f * static_cast<float>(i % 3));
  }
  glEnd();
}

// The client arrays some rows draw from: positions of three coordinates and
// colours of three components (a layout a list compiled to merge sends as
// device chunks), set while a row's context is fresh or before its calls.
struct DlArrayData {
  GLfloat positions[6][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0},
                             {0.5f, 0.5f, 0},   {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}};
  GLfloat colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
};
inline void dlArrayState() {
  static const DlArrayData data;
  glVertexPointer(3, GL_FLOAT, 0, data.positions);
  glColorPointer(3, GL_FLOAT, 0, data.colours);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
}
inline constexpr GLubyte kDlLineIndices[] = {3, 0, 4, 1};

// Vertex i with a colour of its own, in a layout a list compiled to merge
// sends as device chunks.
inline void solidVertex(int i) {
  glColor3f(0.125f * static_cast<float>(i % 8), 0.5f, 1.0f - 0.0625f * static_cast<float>(i % 16));
  glVertex3f(at(i % 6, 6), (i % 2) != 0 ? 0.5f : -0.25f * static_cast<float>(i % 3), 0);
}
inline void solid(GLenum mode, int from, int to) {
  glBegin(mode);
  for (int i = from; i <= to; ++i) solidVertex(i);
  glEnd();
}

inline std::vector<DlRow> rows() {
  std::vector<DlRow> table;
  static const char* const kModes[] = {"points",   "lines",          "line loop", "line strip", "triangles",
                                       "triangle strip", "triangle fan", "quads", "quad strip", "polygon"};
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
    table.push_back({kModes[mode], [mode] { primitive(mode, 12, true); }});
  }
  table.insert(table.end(), {
      {"attributes outside and after the last vertex",
       [] {
         glColor3f(0.5f, 0.25f, 1);
         glTexCoord2f(3, 4);
         glBegin(GL_TRIANGLES);
         for (int i = 0; i < 3; ++i) glVertex2f(at(i, 3), at(2 - i, 3));
         glNormal3f(1, 0, 0);
         glColor4f(0, 1, 0, 0.5f);
         glEnd();
         glIndexi(9);
         glEdgeFlag(GL_FALSE);
       }},
      {"incomplete primitives",
       [] {
         primitive(GL_TRIANGLES, 4, false);
         primitive(GL_LINES, 3, false);
         primitive(GL_QUADS, 6, false);
         primitive(GL_TRIANGLE_STRIP, 2, false);
         primitive(GL_QUAD_STRIP, 5, true);
       }},
      {"joins and restarts",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         primitive(GL_TRIANGLES, 6, false);
         primitive(GL_POINTS, 2, false);
         primitive(GL_POINTS, 1, false);
         primitive(GL_LINE_STRIP, 4, false);
         primitive(GL_LINE_STRIP, 3, false);
         primitive(GL_TRIANGLE_FAN, 5, true);
         primitive(GL_TRIANGLE_FAN, 4, true);
       }},
      {"triangles of 4, 2 and 3 vertices",
       [] {
         primitive(GL_TRIANGLES, 4, false);
         primitive(GL_TRIANGLES, 2, false);
         primitive(GL_TRIANGLES, 3, false);
       }},
      {"a layout change after a join",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         glBegin(GL_TRIANGLES);
         glVertex2f(0, 0);
         glColor3f(1, 0, 0);
         glVertex2f(0.5f, 0);
         glColor3f(0, 1, 0);
         glVertex2f(0, 0.5f);
         glEnd();
         primitive(GL_TRIANGLES, 3, true);
       }},
      {"layout changes and block ends inside a primitive",
       [] {
         glBegin(GL_TRIANGLE_STRIP);
         for (int i = 0; i < 300; ++i) {
           if (i % 37 < 5) glColor3f(0.01f * static_cast<float>(i % 100), 0.5f, 0.25f);
           if (i % 53 == 0) glTexCoord2f(static_cast<float>(i), 1);
           glVertex2f(at(i, 300), (i % 2) != 0 ? 0.5f : -0.5f);
         }
         glEnd();
       }},
      {"an evaluator call after a colour in a joined primitive",
       [] {
         primitive(GL_POINTS, 1, false);
         glBegin(GL_POINTS);
         glColor3f(0, 0, 1);
         glEvalCoord2f(-2, 1);
         glVertex2f(0.5f, 0.5f);
         glEnd();
       }},
      {"glRect", [] { glRectf(-0.5f, -0.25f, 0.5f, 0.75f); glRecti(0, 0, 1, 1); }},
      // Inside a primitive glRect and the array draws are refused and draw
      // nothing (the points go on); outside one they draw.
      {"rectangles inside points, then one outside",
       [] {
         glBegin(GL_POINTS);
         glVertex2f(0.25f, 0.25f);
         glRectf(-0.5f, -0.5f, 0, 0);
         glVertex2f(-0.25f, 0.25f);
         glRecti(0, 0, 1, 1);
         glEnd();
         glRectf(0, 0, 0.5f, 0.5f);
       }},
      // After the list's first glEnd: inside a later primitive of the
      // list's own, glRect is refused as well.
      {"points, then a rectangle inside later points",
       [] {
         glBegin(GL_POINTS);
         glVertex2f(0.25f, 0.25f);
         glEnd();
         glBegin(GL_POINTS);
         glVertex2f(-0.25f, 0.25f);
         glRectf(-0.5f, -0.5f, 0, 0);
         glVertex2f(0.5f, -0.25f);
         glEnd();
       }},
      {"array draws inside points, then outside",
       [] {
         dlArrayState();
         glBegin(GL_POINTS);
         glVertex2f(0.25f, 0.25f);
         glDrawArrays(GL_TRIANGLES, 0, 3);
         glDrawElements(GL_LINES, 4, GL_UNSIGNED_BYTE, kDlLineIndices);
         glVertex2f(-0.25f, 0.25f);
         glEnd();
         glDrawArrays(GL_TRIANGLE_STRIP, 0, 5);
         glDrawElements(GL_LINES, 4, GL_UNSIGNED_BYTE, kDlLineIndices);
         glDisableClientState(GL_VERTEX_ARRAY);
         glDisableClientState(GL_COLOR_ARRAY);
       }},
      // Lit under a modelview that turns a little more each time: a list
      // lights as the calls made at once do, to the last bit.
      {"lit under a turning modelview",
       [] {
         for (int i = 0; i < 3; ++i) {
           glRotatef(-2, -2, -1, 0.03125f);
           glEnable(GL_LIGHTING);
           glEnable(GL_LIGHT0);
           glRectf(-2, -1.84375f, -0.9375f, -0.75f);
           glRectf(-0.5f, -0.25f, 0.5f, 0.75f);
         }
       }},
      {"a nested glBegin",
       [] {
         glBegin(GL_LINES);
         glVertex2f(0, 0);
         glBegin(GL_LINES);
         glVertex2f(0.5f, 0.5f);
         glVertex2f(0.5f, -0.5f);
         glEnd();
         primitive(GL_LINES, 2, false);
       }},
      {"a nested glBegin after a join",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         glBegin(GL_TRIANGLES);
         glVertex2f(0, 0);
         glBegin(GL_TRIANGLES);
         glVertex2f(0.5f, 0);
         glVertex2f(0, 0.5f);
         glEnd();
         primitive(GL_TRIANGLES, 3, false);
       }},
      // The second glBegin(GL_POINTS) restarts the piece of the refused one
      // with no vertex of its own in between.
      {"a nested glBegin of another mode, then that mode twice",
       [] {
         glBegin(GL_QUADS);
         glTexCoord2f(0, 0);
         glBegin(GL_POINTS);
         glEnd();
         glBegin(GL_POINTS);
         glBegin(GL_POINTS);
         glVertex2f(0.5f, 0.5f);
         glEnd();
       }},
      {"a lone glEnd", [] { glEnd(); primitive(GL_POINTS, 2, false); }},
      {"a second glEnd", [] { primitive(GL_TRIANGLES, 3, false); glEnd(); primitive(GL_TRIANGLES, 3, false); }},
      {"an invalid mode", [] { primitive(GL_POLYGON + 1, 3, false); primitive(GL_POINTS, 1, false); }},
      {"integer and double forms",
       [] {
         glBegin(GL_TRIANGLES);
         glColor3ub(255, 128, 3);
         glNormal3b(-128, 0, 127);
         glTexCoord2d(0.1, 0.2);
         glVertex2i(0, 0);
         glColor4us(65535, 0, 32768, 1);
         glNormal3s(-32768, 0, 32767);
         glVertex3d(0.5, 0.1, 0.2);
         glColor3i(0x7FFFFFFF, 0, -0x7FFFFFFF - 1);
         glNormal3i(1 << 30, 0, 0);
         glVertex2s(0, 1);
         glEnd();
       }},
  });
  // Points of two and four coordinates in primitives a list joins: a point
  // whose transform gives no number is off the view volume however many
  // coordinates the vertices beside it gave.
  // With both coordinates infinite the transform at w = 1 gives a negative
  // NaN (-inf + 0 x -inf), outside as well.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct JoinedPoint {
    const char* name;
    bool fourFirst;
    float y;
  };
  for (const JoinedPoint& p : {JoinedPoint{"a point of no number after a point of four coordinates", true, 0.5f},
                               JoinedPoint{"a point of no number before a point of four coordinates", false, 0.5f},
                               JoinedPoint{"a point at minus infinity on both axes after a point of four coordinates",
                                           true, -kInfinity},
                               JoinedPoint{"a point at minus infinity on both axes before a point of four coordinates",
                                           false, -kInfinity}}) {
    table.push_back({p.name, [p] {
                       for (int k = 0; k < 2; ++k) {
                         glBegin(GL_POINTS);
                         if ((k == 0) == p.fourFirst) {
                           glVertex4f(0, 0.5f, 0, 2);
                         } else {
                           glVertex2f(-kInfinity, p.y);
                         }
                         glEnd();
                       }
                     }});
  }
  // Triangles a list joins to one given with four coordinates: a vertex
  // given with two, one of them infinite, is clipped as the calls made at
  // once clip it (its w 1, not 0 x infinity), wherever the joined primitive
  // changes form: at the join, after its first vertex, past the end of a
  // vertex block, or after a call that closes the list's piece.
  struct Joined {
    const char* name;
    std::function<void()> beforeFour;
  };
  const auto two = [](int n) {
    return [n] {
      for (int i = 0; i < n; ++i) glVertex2f(0.015625f * static_cast<float>(i), -3);
    };
  };
  for (const Joined& j : {Joined{"triangles of two coordinates, then of four", [] {}},
                          Joined{"triangles of two coordinates, then of two and four", two(1)},
                          Joined{"triangles of two coordinates, then of two past a block's end and four", two(151)},
                          Joined{"triangles of two coordinates, then of two, an evaluation and four",
                                 [] {
                                   glVertex2f(0, -3);
                                   glEvalCoord1f(0.5f);
                                 }},
                          Joined{"triangles of two coordinates, then of two, a nested glBegin and four", [] {
                                   glVertex2f(0, -3);
                                   glBegin(GL_TRIANGLES);
                                 }}}) {
    table.push_back({j.name, [j] {
                       glBegin(GL_TRIANGLES);
                       glVertex2f(0, -kInfinity);
                       glVertex2f(0.5f, 0);
                       glVertex2f(0.5f, -3);
                       glEnd();
                       glBegin(GL_TRIANGLES);
                       j.beforeFour();
                       glVertex4f(0, -3, 0, 1);
                       glVertex4f(0, 3, 0, 1);
                       glVertex4f(3, 3, 0, 1);
                       glEnd();
                     }});
  }
  // Lines of two coordinates up to a vertex block's end, then a line of two
  // and four: some join where the block has no room left to part them later.
  for (int lines = 60; lines <= 64; ++lines) {
    table.push_back({"lines of two coordinates to a block's end, then of two and four", [lines] {
                       glBegin(GL_LINES);
                       glVertex2f(0, -kInfinity);
                       glVertex2f(0.5f, 0);
                       for (int i = 1; i < lines; ++i) {
                         glVertex2f(0.015625f * static_cast<float>(i), 0.5f);
                         glVertex2f(0.5f, -0.5f);
                       }
                       glEnd();
                       glBegin(GL_LINES);
                       glVertex2f(0, -3);
                       glVertex4f(0, 3, 0, 1);
                       glEnd();
                     }});
  }
  DlRow index{"colour index",
              [] {
                glIndexi(3);
                primitive(GL_TRIANGLES, 3, false);
                glBegin(GL_LINE_STRIP);
                glIndexub(200);
                glVertex2f(0, 0);
                glIndexd(7.5);
                glVertex2f(0.5f, 0.5f);
                glIndexi(300);
                glVertex2f(-0.5f, 0.5f);
                glIndexs(0x1234);
                glVertex2f(-0.5f, -0.5f);
                glEnd();
              }};
  index.colourIndex = true;
  table.push_back(index);
  DlRow selection{"selection",
                  [] {
                    primitive(GL_TRIANGLES, 3, false);
                    primitive(GL_LINES, 4, false);
                  }};
  selection.output = qltest::DlOutput::Selection;
  table.push_back(selection);
  // A vertex made with the coordinates given before glBegin keeps its r
  // when a later call of the primitive gives fewer.
  table.push_back({"texture coordinates of three, then of two, under the 3D texture", [] {
    glEnable(GL_TEXTURE_3D_EXT);
    glTexCoord3f(0.25f, 0.5f, 0.75f);
    glBegin(GL_POINTS);
    glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(-0.5f, 0.25f);
    glEnd();
  }});
  return table;
}

// The vertex s_i of a strip: its own position, colour and edge flag, the
// same every time it is given; the flag false where bit i of `hidden` is
// set. With kNoFlags in `hidden` no edge flag is given: the one current
// governs.
inline constexpr unsigned kNoFlags = 1u << 31;
inline void stripVertex(int i, unsigned hidden = 0) {
  glColor3f(0.0625f * static_cast<float>(i), 0.5f, 1.0f - 0.0625f * static_cast<float>(i));
  if ((hidden & kNoFlags) == 0) glEdgeFlag(static_cast<GLboolean>(((hidden >> i) & 1) == 0));
  glVertex2f(at(i / 2, 6), (i % 2) != 0 ? 0.5f : -0.5f);
}
inline constexpr unsigned kEveryThirdHidden = 0x249;  // s_0, s_3, s_6 and s_9
inline constexpr unsigned kAllHidden = ~kNoFlags;
inline void triangle(int a, int b, int c, unsigned hidden = 0) {
  for (int i : {a, b, c}) stripVertex(i, hidden);
}
// The six triangles OpenGL's strip s_0 .. s_7 draws, in its own vertex order.
inline void stripTriangles(unsigned hidden = 0) {
  for (int k = 0; k < 6; ++k) k % 2 == 0 ? triangle(k, k + 1, k + 2, hidden) : triangle(k + 1, k, k + 2, hidden);
}
inline void strip(int from, int to, unsigned hidden = 0) {
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = from; i <= to; ++i) stripVertex(i, hidden);
  glEnd();
}

// The list some merging rows call, compiled by their fresh contexts: it
// sets the edge flag false.
inline constexpr GLuint kHidesEdges = 22;
inline void dlCompileHidesEdges() {
  glNewList(kHidesEdges, GL_COMPILE);
  glEdgeFlag(GL_FALSE);
  glEndList();
}

// Rows whose lists merging rewrites, and rows it must leave as given. A
// merged strip feeds its odd members back in strip order: those rows
// compare with the strip's own calls there. A triangle with an edge its
// flags hide joins no strip, which would draw every edge.
inline std::vector<DlRow> mergingRows() {
  std::vector<DlRow> table;
  DlRow alone{"triangles of a strip", [] {
                glBegin(GL_TRIANGLES);
                stripTriangles();
                glEnd();
              }};
  alone.optimized = [] { strip(0, 7); };
  table.push_back(alone);
  DlRow between{"triangles of a strip between other triangles", [] {
                  glBegin(GL_TRIANGLES);
                  triangle(8, 9, 10);
                  stripTriangles();
                  triangle(11, 10, 9);
                  glEnd();
                }};
  between.optimized = [] {
    glBegin(GL_TRIANGLES);
    triangle(8, 9, 10);
    glEnd();
    strip(0, 7);
    glBegin(GL_TRIANGLES);
    triangle(11, 10, 9);
    glEnd();
  };
  table.push_back(between);
  table.push_back({"triangles of a strip, every edge hidden", [] {
                     glBegin(GL_TRIANGLES);
                     stripTriangles(kAllHidden);
                     glEnd();
                   }});
  // The first member holds s_0; the second starts no strip of its own
  // parity; the four after it are a strip.
  DlRow firstHidden{"triangles of a strip whose first vertex hides its edges", [] {
                      glBegin(GL_TRIANGLES);
                      stripTriangles(1);
                      glEnd();
                    }};
  firstHidden.optimized = [] {
    glBegin(GL_TRIANGLES);
    triangle(0, 1, 2, 1);
    triangle(2, 1, 3);
    glEnd();
    strip(2, 7);
  };
  table.push_back(firstHidden);
  // Vertices without an edge flag of their own take the one the list set
  // before them: false, their triangles join no strip; set true again, the
  // triangles after it do.
  table.push_back({"triangles of a strip after the list's glEdgeFlag(GL_FALSE)", [] {
                     glEdgeFlag(GL_FALSE);
                     glBegin(GL_TRIANGLES);
                     stripTriangles(kNoFlags);
                     glEnd();
                   }});
  DlRow hiddenThenShown{"a triangle after the list's glEdgeFlag(GL_FALSE), then triangles of a strip after "
                        "glEdgeFlag(GL_TRUE)",
                        [] {
                          glEdgeFlag(GL_FALSE);
                          glBegin(GL_TRIANGLES);
                          triangle(8, 9, 10, kNoFlags);
                          glEnd();
                          glEdgeFlag(GL_TRUE);
                          glBegin(GL_TRIANGLES);
                          stripTriangles(kNoFlags);
                          glEnd();
                        }};
  hiddenThenShown.optimized = [] {
    glEdgeFlag(GL_FALSE);
    glBegin(GL_TRIANGLES);
    triangle(8, 9, 10, kNoFlags);
    glEnd();
    glEdgeFlag(GL_TRUE);
    strip(0, 7, kNoFlags);
  };
  table.push_back(hiddenThenShown);
  table.push_back({"triangles of a strip after glEdgeFlag(GL_TRUE) and a call that sets it false", [] {
                     glEdgeFlag(GL_TRUE);
                     glCallList(kHidesEdges);
                     glBegin(GL_TRIANGLES);
                     stripTriangles(kNoFlags);
                     glEnd();
                   }});
  table.push_back({"a triangle, then the list's glEdgeFlag(GL_FALSE) and triangles of a strip, in one glBegin", [] {
                     glBegin(GL_TRIANGLES);
                     triangle(8, 9, 10, kNoFlags);
                     glEdgeFlag(GL_FALSE);
                     stripTriangles(kNoFlags);
                     glEnd();
                   }});
  table.push_back({"a strip of four continued by a strip of four", [] { strip(0, 3); strip(2, 5); }});
  table.push_back({"a strip of five and one that repeats its last two", [] { strip(0, 4); strip(3, 6); }});
  // A glBegin made inside another primitive is refused when the list runs,
  // and its records go on in the open primitive, each as given: a merging
  // list rewrites none of them.
  table.push_back({"triangles of a strip whose glBegin is refused inside points", [] {
                     glBegin(GL_POINTS);
                     stripVertex(8);
                     glBegin(GL_TRIANGLES);
                     stripTriangles();
                     glEnd();
                   }});
  table.push_back({"a strip of four whose glBegin is refused inside triangles, continued by a strip", [] {
                     glBegin(GL_TRIANGLES);
                     triangle(8, 9, 10, kEveryThirdHidden);
                     glBegin(GL_TRIANGLE_STRIP);
                     for (int i = 0; i <= 3; ++i) stripVertex(i, kEveryThirdHidden);
                     glEnd();
                     strip(2, 5);
                   }});
  DlRow selection{"triangles of a strip, selected", [] {
                    glBegin(GL_TRIANGLES);
                    stripTriangles();
                    glEnd();
                  }};
  selection.output = qltest::DlOutput::Selection;
  table.push_back(selection);
  return table;
}

// Lists to be called between glBegin(GL_POINTS) and glEnd, with the
// arrays of dlArrayState: the list's first glBegin is refused there and its
// records go on in the points, each as given, until its first glEnd ends
// them; what follows draws as the merged list draws anywhere. `row.optimized` is what the merged
// list draws outside a primitive, `mergedInside` what it draws inside the
// points (both empty: the calls).
struct InsidePointsRow {
  DlRow row;
  std::function<void()> mergedInside = {};
};
inline std::vector<InsidePointsRow> calledInsidePointsRows() {
  std::vector<InsidePointsRow> table;
  InsidePointsRow merged{{"triangles of a strip", [] {
                            glBegin(GL_TRIANGLES);
                            stripTriangles();
                            glEnd();
                          }}};
  merged.row.optimized = [] { strip(0, 7); };
  table.push_back(merged);
  table.push_back({{"a strip of four continued by a strip of four", [] { strip(0, 3); strip(2, 5); }}});
  // Not rewritten, but compiled into device chunks.
  table.push_back({{"a strip of five and one that repeats its last two", [] { strip(0, 4); strip(3, 6); }}});
  InsidePointsRow joined{{"a strip of five and one that repeats its last two, then triangles of a strip", [] {
                            strip(0, 4);
                            strip(3, 6);
                            glBegin(GL_TRIANGLES);
                            stripTriangles();
                            glEnd();
                          }}};
  joined.row.optimized = [] {
    strip(0, 4);
    strip(3, 6);
    strip(0, 7);
  };
  joined.mergedInside = joined.row.optimized;
  table.push_back(joined);
  InsidePointsRow after{{"two lines, then triangles of a strip", [] {
                           glBegin(GL_LINES);
                           triangle(8, 9, 10);
                           stripVertex(11);
                           glEnd();
                           glBegin(GL_TRIANGLES);
                           stripTriangles();
                           glEnd();
                         }}};
  after.row.optimized = [] {
    glBegin(GL_LINES);
    triangle(8, 9, 10);
    stripVertex(11);
    glEnd();
    strip(0, 7);
  };
  after.mergedInside = after.row.optimized;
  table.push_back(after);
  // A later primitive of the first one's mode, which a list joins to it: the
  // first one's records go on in the points, the later one draws apart. In
  // a layout a merging list sends as device chunks, and followed by a strip
  // that goes on in their chain.
  table.push_back({{"two triangles of one mode", [] {
                      solid(GL_TRIANGLES, 0, 2);
                      solid(GL_TRIANGLES, 3, 5);
                    }}});
  table.push_back({{"two triangles of one mode, then a strip", [] {
                      solid(GL_TRIANGLES, 0, 2);
                      solid(GL_TRIANGLES, 3, 5);
                      solid(GL_TRIANGLE_STRIP, 6, 10);
                    }}});
  // Refused inside the points, drawing nothing (the arrays are the context's,
  // dlArrayState's); what follows draws.
  table.push_back({{"a rectangle, then a triangle", [] {
                      glRectf(-0.5f, -0.5f, 0, 0);
                      solid(GL_TRIANGLES, 0, 2);
                    }}});
  table.push_back({{"array draws, then a triangle", [] {
                      glDrawArrays(GL_TRIANGLE_FAN, 0, 5);
                      glDrawElements(GL_LINES, 4, GL_UNSIGNED_BYTE, kDlLineIndices);
                      solid(GL_TRIANGLES, 0, 2);
                    }}});
  table.push_back({{"array draws of no mode and of a negative count, then a triangle", [] {
                      glDrawArrays(GL_POLYGON + 1, 0, 3);
                      glDrawArrays(GL_TRIANGLES, 0, -1);
                      solid(GL_TRIANGLES, 0, 2);
                    }}});
  // Refused inside the points with no primitive after them: the refusal's
  // own GL_INVALID_OPERATION. (The colour after the array draw sets the
  // current colour its run outside a primitive leaves, for the run after.)
  table.push_back({{"a rectangle alone", [] { glRectf(-0.5f, -0.5f, 0, 0); }}});
  table.push_back({{"an array draw, then a colour", [] {
                      glDrawArrays(GL_TRIANGLE_FAN, 0, 5);
                      glColor3f(1, 0.5f, 0.25f);
                    }}});
  table.push_back({{"a triangle, then a rectangle and array draws", [] {
                      solid(GL_TRIANGLES, 0, 2);
                      glRectf(-0.5f, -0.5f, 0, 0);
                      glDrawArrays(GL_TRIANGLE_FAN, 0, 5);
                    }}});
  return table;
}

// The list the calling rows call, compiled by their fresh contexts: it
// leaves glBegin(GL_POINTS) open after one vertex.
inline constexpr GLuint kOpensPoints = 21;
inline void dlCompileOpensPoints() {
  glNewList(kOpensPoints, GL_COMPILE);
  glBegin(GL_POINTS);
  solidVertex(9);
  glEndList();
}

// Rows calling kOpensPoints, with the arrays of dlArrayState: after the
// call the list's next glBegin is refused, its records go on in the points
// up to its glEnd, and glRect and the array draws are refused whole.
inline std::vector<DlRow> callingRows() {
  return {
      {"a triangle, a call that leaves points open, two triangles",
       [] {
         solid(GL_TRIANGLES, 0, 2);
         glCallList(kOpensPoints);
         solid(GL_TRIANGLES, 3, 5);
         solid(GL_TRIANGLES, 6, 8);
       }},
      {"a call that leaves points open, a rectangle and a vertex, glEnd",
       [] {
         glCallList(kOpensPoints);
         glRectf(-0.5f, -0.5f, 0, 0);
         solidVertex(1);
         glEnd();
       }},
      {"a call that leaves points open, array draws and a vertex, glEnd",
       [] {
         glCallList(kOpensPoints);
         glDrawArrays(GL_TRIANGLE_FAN, 0, 5);
         glDrawElements(GL_LINES, 4, GL_UNSIGNED_BYTE, kDlLineIndices);
         solidVertex(1);
         glEnd();
       }},
  };
}

// What a glGet*fv query of each target and name gives, target by target (up
// to four values each; what it leaves unwritten stays the same in every run).
inline std::vector<GLfloat> read(void (*get)(GLenum, GLenum, GLfloat*), std::initializer_list<GLenum> targets,
                          std::initializer_list<GLenum> names) {
  std::vector<GLfloat> values;
  for (GLenum target : targets) {
    for (GLenum name : names) {
      GLfloat value[4] = {-54321.0f, -54321.0f, -54321.0f, -54321.0f};
      get(target, name, value);
      values.insert(values.end(), value, value + 4);
    }
  }
  return values;
}

// The state commands: each row's queries show what its calls changed, and
// the errors of invalid values come at every execution.
inline DlRow row(const char* name, std::function<void()> calls, std::vector<GLenum> queries,
          std::function<std::vector<GLfloat>()> readings = {}) {
  DlRow r{name, std::move(calls)};
  r.queries = std::move(queries);
  r.readings = std::move(readings);
  return r;
}

// The states the merging rows run in besides the starting one: flat
// shaded, each polygon mode (hidden edges among the strip's vertices), and
// with the strips' back faces kept and their front faces culled: a member
// joined with the wrong parity would turn its face.
struct StripState {
  GLenum polygonMode;
  bool cullFront;
  void set() const {
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    if (cullFront) {
      glCullFace(GL_FRONT);
      glEnable(GL_CULL_FACE);
    }
  }
};
inline constexpr StripState kStripStates[] = {{GL_FILL, false}, {GL_LINE, false}, {GL_POINT, false}, {GL_FILL, true}};

inline std::vector<DlRow> stateRows() {
  std::vector<DlRow> table = {
      row("enables", [] { glEnable(GL_LIGHTING); glEnable(GL_DEPTH_TEST); glDisable(GL_DITHER); },
          {GL_LIGHTING, GL_DEPTH_TEST, GL_DITHER}),
      row("hints", [] { glHint(GL_FOG_HINT, GL_NICEST); glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST); },
          {GL_FOG_HINT, GL_LINE_SMOOTH_HINT}),
      row("fog", [] { glFogi(GL_FOG_MODE, GL_LINEAR); glFogf(GL_FOG_START, 2.5f); glFogf(GL_FOG_DENSITY, 0.5f); },
          {GL_FOG_MODE, GL_FOG_START, GL_FOG_DENSITY}),
      row("lights and the light model",
          [] {
            glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 3);
            glLighti(GL_LIGHT1, GL_SPOT_CUTOFF, 45);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
            glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
          },
          {GL_LIGHT_MODEL_TWO_SIDE, GL_LIGHT_MODEL_LOCAL_VIEWER}),
      row("colour material and shade model", [] { glColorMaterial(GL_BACK, GL_SPECULAR); glShadeModel(GL_FLAT); },
          {GL_COLOR_MATERIAL_FACE, GL_COLOR_MATERIAL_PARAMETER, GL_SHADE_MODEL}),
      row("alpha, blend, depth, logic op",
          [] {
            glAlphaFunc(GL_GEQUAL, 0.25f);
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
            glDepthFunc(GL_GREATER);
            glDepthRange(0.25, 0.75);
            glLogicOp(GL_XOR);
          },
          {GL_ALPHA_TEST_FUNC, GL_ALPHA_TEST_REF, GL_BLEND_SRC, GL_BLEND_DST, GL_DEPTH_FUNC, GL_DEPTH_RANGE,
           GL_LOGIC_OP_MODE}),
      row("stencil", [] { glStencilFunc(GL_LESS, 3, 0xF0); glStencilOp(GL_INCR, GL_ZERO, GL_INVERT); glStencilMask(0x0F); },
          {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
           GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_WRITEMASK}),
      row("scissor, viewport and masks",
          [] {
            glScissor(1, 2, 30, 40);
            glViewport(5, 6, 70, 80);
            glColorMask(1, 0, 1, 0);
            glDepthMask(GL_FALSE);
            glIndexMask(0x3);
          },
          {GL_SCISSOR_BOX, GL_VIEWPORT, GL_COLOR_WRITEMASK, GL_DEPTH_WRITEMASK, GL_INDEX_WRITEMASK}),
      row("clear values",
          [] {
            glClearColor(0.25f, 0.5f, 0.75f, 1);
            glClearDepth(0.5);
            glClearStencil(7);
            glClearIndex(3);
            glClearAccum(0.5f, 0.25f, 0, 1);
          },
          {GL_COLOR_CLEAR_VALUE, GL_DEPTH_CLEAR_VALUE, GL_STENCIL_CLEAR_VALUE, GL_INDEX_CLEAR_VALUE,
           GL_ACCUM_CLEAR_VALUE}),
      row("draw and read buffers", [] { glDrawBuffer(GL_FRONT); glReadBuffer(GL_FRONT); },
          {GL_DRAW_BUFFER, GL_READ_BUFFER}),
      row("point, line and polygon state",
          [] {
            glPointSize(3);
            glLineWidth(2);
            glLineStipple(3, 0xF0F1);
            glPolygonMode(GL_FRONT, GL_LINE);
            glPolygonOffset(1.5f, 2);
            glCullFace(GL_FRONT);
            glFrontFace(GL_CW);
          },
          {GL_POINT_SIZE, GL_LINE_WIDTH, GL_LINE_STIPPLE_REPEAT, GL_LINE_STIPPLE_PATTERN, GL_POLYGON_MODE,
           GL_POLYGON_OFFSET_FACTOR, GL_POLYGON_OFFSET_UNITS, GL_CULL_FACE_MODE, GL_FRONT_FACE}),
      row("matrices",
          [] {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glFrustum(-1, 1, -1, 1, 1, 10);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glTranslatef(1, 2, 3);
            glRotatef(30, 0, 0, 1);
            glScalef(2, 2, 2);
            glPopMatrix();
            glOrtho(-2, 2, -1, 1, -1, 1);
            glRotated(45, 1, 0, 0);
          },
          {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_MATRIX_MODE, GL_MODELVIEW_STACK_DEPTH}),
      row("attribute stack and its underflow",
          [] {
            glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_CULL_FACE);
            glDepthFunc(GL_ALWAYS);
            glPopAttrib();
            glPopAttrib();
          },
          {GL_CULL_FACE, GL_DEPTH_FUNC, GL_ATTRIB_STACK_DEPTH}),
      row("attribute and matrix stacks overflowing",
          [] {
            for (int push = 0; push < 40; ++push) {
              glPushAttrib(GL_LINE_BIT);
              glLineWidth(static_cast<GLfloat>(push + 1));
              glPushMatrix();
              glTranslatef(1, 0, 0);
            }
          },
          {GL_LINE_WIDTH, GL_ATTRIB_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH, GL_MODELVIEW_MATRIX}),
      row("raster positions", [] { glRasterPos2i(3, 4); glRasterPos3f(0.25f, 0.5f, 0.5f); },
          {GL_CURRENT_RASTER_POSITION, GL_CURRENT_RASTER_POSITION_VALID}),
      row("a raster position clipped away", [] { glRasterPos4s(5, 0, 0, 1); },
          {GL_CURRENT_RASTER_POSITION_VALID}),
      row("a raster position lit after a colour left at glEnd",
          [] {
            glBegin(GL_POINTS);
            glVertex2f(0, 0);
            glColor3f(0.5f, 0.25f, 1);
            glEnd();
            glEnable(GL_LIGHTING);
            glRasterPos2f(0.25f, -0.5f);
          },
          {GL_CURRENT_RASTER_COLOR}),
      row("pixel transfer and zoom", [] { glPixelTransferi(GL_INDEX_SHIFT, 2); glPixelTransferf(GL_RED_SCALE, 0.5f); glPixelZoom(2, 3); },
          {GL_INDEX_SHIFT, GL_RED_SCALE, GL_ZOOM_X, GL_ZOOM_Y}),
      row("invalid enums and values", [] { glEnable(0x1234); glDepthFunc(GL_LINE); glLineWidth(-1); },
          {GL_DEPTH_FUNC, GL_LINE_WIDTH}),
      row("a state call inside glBegin", [] { glBegin(GL_POINTS); glShadeModel(GL_FLAT); glVertex2f(0, 0); glEnd(); },
          {GL_SHADE_MODEL}),
  };
  table.push_back(row(
      "texture binding and parameters",
      [] {
        glBindTexture(GL_TEXTURE_2D, 5);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.25f);
        glBindTexture(GL_TEXTURE_1D, 6);
        glTexParameterf(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_CLAMP);
      },
      {GL_TEXTURE_BINDING_1D, GL_TEXTURE_BINDING_2D},
      [] {
        return read(glGetTexParameterfv, {GL_TEXTURE_1D, GL_TEXTURE_2D},
                    {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                     GL_TEXTURE_PRIORITY});
      }));
  table.push_back(row(
      "texture environment",
      [] {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_LINEAR);
        glTexEnvf(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      },
      {}, [] { return read(glGetTexEnvfv, {GL_TEXTURE_ENV}, {GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_COLOR}); }));
  table.push_back(row(
      "texture coordinate generation",
      [] {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGend(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGenf(GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glEnable(GL_TEXTURE_GEN_S);
        glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      },
      {GL_TEXTURE_GEN_S}, [] { return read(glGetTexGenfv, {GL_S, GL_T, GL_R, GL_Q}, {GL_TEXTURE_GEN_MODE}); }));
  DlRow pass{"glPassThrough in feedback", [] {
               glPassThrough(7);
               glBegin(GL_POINTS);
               glVertex2f(0.5f, 0.5f);
               glEnd();
               glPassThrough(8.5f);
             }};
  table.push_back(pass);
  table.push_back({"glCopyPixels in feedback", [] {
                     glRasterPos2f(-0.5f, -0.5f);
                     glCopyPixels(0, 0, 4, 4, GL_COLOR);
                     glCopyPixels(0, 0, 4, 4, GL_COLOR_INDEX);
                   }});
  DlRow names{"the name stack under selection", [] {
                glLoadName(4);
                glBegin(GL_TRIANGLES);
                glVertex2f(0, 0);
                glVertex2f(0.5f, 0);
                glVertex2f(0, 0.5f);
                glEnd();
                glPushName(9);
                glRectf(-0.5f, -0.5f, 0, 0);
                glPopName();
                glInitNames();
                glPopName();
              }};
  names.output = qltest::DlOutput::Selection;
  names.queries = {GL_NAME_STACK_DEPTH};
  table.push_back(names);
  return table;
}

// Evaluations: the maps come from dlMapEvaluators, the grids and the
// evaluations are in the rows.
inline std::vector<DlRow> evaluatorRows() {
  return {
      {"glMapGrid1f and glEvalMesh1", [] { glMapGrid1f(4, 0, 1); glEvalMesh1(GL_LINE, 0, 4); }},
      {"glMapGrid1d and glEvalPoint1 in a primitive",
       [] {
         glMapGrid1d(2, 0, 1);
         glBegin(GL_LINE_STRIP);
         glEvalPoint1(0);
         glEvalPoint1(1);
         glEvalPoint1(2);
         glEnd();
       }},
      {"glEvalCoord in a primitive",
       [] {
         glBegin(GL_POINTS);
         glEvalCoord1f(0.25f);
         glEvalCoord1d(0.5);
         const GLfloat u[] = {0.75f};
         glEvalCoord1fv(u);
         glEnd();
       }},
      {"glMapGrid2f and glEvalMesh2", [] { glMapGrid2f(2, 0, 1, 2, 0, 1); glEvalMesh2(GL_FILL, 0, 2, 0, 2); }},
      {"glEvalPoint2 and glEvalCoord2",
       [] {
         glMapGrid2d(2, 0, 1, 2, 0, 1);
         glBegin(GL_POINTS);
         glEvalPoint2(1, 1);
         glEvalCoord2f(0.5f, 0.25f);
         const GLdouble uv[] = {0.25, 0.75};
         glEvalCoord2dv(uv);
         glEnd();
       }},
  };
}

// The maps the evaluator rows evaluate.
inline void dlMapEvaluators() {
  static const GLfloat curve[] = {-0.5f, -0.5f, 0, 0, 0.5f, 0, 0.5f, -0.5f, 0};
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 3, curve);
  glEnable(GL_MAP1_VERTEX_3);
  static const GLfloat patch[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0.25f};
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, patch);
  glEnable(GL_MAP2_VERTEX_3);
}

// Client data the calls pass: each row fills what it uses before its calls
// and spoils it after them, so a list that kept the caller's memory instead
// of its copy replays the spoiled values.
struct ClientData {
  GLubyte bytes[256];
  GLushort shorts[16];
  GLuint words[16];
  GLfloat floats[64];
  GLdouble doubles[32];
  void fill() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<GLubyte>(i * 37 + 11);
    for (int i = 0; i < 16; ++i) shorts[i] = static_cast<GLushort>(i * 4099 + 7);
    for (int i = 0; i < 16; ++i) words[i] = static_cast<GLuint>(i * 268435459u + 5);
    for (int i = 0; i < 64; ++i) floats[i] = 0.125f * static_cast<GLfloat>((i * 5) % 17) - 0.75f;
    for (int i = 0; i < 32; ++i) doubles[i] = 0.0625 * ((i * 3) % 13) - 0.4;
  }
  void spoil() {
    std::memset(bytes, 0xEE, sizeof bytes);
    std::fill(std::begin(shorts), std::end(shorts), GLushort{0xEEEE});
    std::fill(std::begin(words), std::end(words), 0xEEEEEEEEu);
    std::fill(std::begin(floats), std::end(floats), 99.0f);
    std::fill(std::begin(doubles), std::end(doubles), -99.0);
  }
};
inline ClientData& client() {
  static ClientData data;
  return data;
}
// The row's calls between filling and spoiling the client data.
inline std::function<void()> withClientData(std::function<void()> calls) {
  return [calls] {
    client().fill();
    calls();
    client().spoil();
  };
}

inline void litTriangle() {
  glBegin(GL_TRIANGLES);
  glNormal3f(0, 0, 1);
  glVertex2f(-0.5f, -0.5f);
  glNormal3f(0, 0.6f, 0.8f);
  glVertex2f(0.5f, -0.5f);
  glNormal3f(0.6f, 0, 0.8f);
  glVertex2f(0, 0.5f);
  glEnd();
}

// Values of a query taking a target and a name into doubles.
inline std::vector<GLfloat> readDoubles(void (*get)(GLenum, GLdouble*), std::initializer_list<GLenum> names) {
  std::vector<GLfloat> values;
  for (GLenum name : names) {
    GLdouble value[4] = {-54321, -54321, -54321, -54321};
    get(name, value);
    for (GLdouble v : value) values.push_back(static_cast<GLfloat>(v));
  }
  return values;
}

// The sizes, border and components of each of a target's first levels.
inline std::vector<GLfloat> textureLevels(GLenum target, int levels) {
  std::vector<GLfloat> values;
  for (int level = 0; level < levels; ++level) {
    values.push_back(static_cast<GLfloat>(level));
    for (GLenum name : {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_BORDER, GL_TEXTURE_COMPONENTS}) {
      GLfloat value[4] = {-54321.0f, -54321.0f, -54321.0f, -54321.0f};
      glGetTexLevelParameterfv(target, level, name, value);
      values.insert(values.end(), value, value + 4);
    }
  }
  return values;
}

// Lists 11 to 14 of a fresh context, each giving its number as a
// pass-through token: the lists glCallLists names.
inline constexpr GLuint kCallee = 11;

inline std::vector<DlRow> dataRows() {
  std::vector<DlRow> table = {
      row("bitmaps and pixel rectangles",
          withClientData([] {
            glRasterPos2f(-0.5f, -0.25f);
            glBitmap(9, 2, 0.5f, 1, 3, 4, client().bytes);
            glDrawPixels(2, 3, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            glBitmap(0, 0, 0, 0, -1.5f, 2, nullptr);
            glDrawPixels(-1, 2, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            glDrawPixels(1, 1, GL_RGBA, GL_BITMAP, client().bytes);
            glRasterPos3f(0.25f, 0.5f, 0.5f);
            glDrawPixels(4, 1, GL_LUMINANCE, GL_FLOAT, client().floats);
          }),
          {GL_CURRENT_RASTER_POSITION, GL_CURRENT_RASTER_POSITION_VALID}),
      row("polygon stipple",
          withClientData([] {
            glPolygonStipple(client().bytes);
            glEnable(GL_POLYGON_STIPPLE);
          }),
          {GL_POLYGON_STIPPLE},
          [] {
            GLubyte mask[128] = {};
            glGetPolygonStipple(mask);
            return std::vector<GLfloat>(std::begin(mask), std::end(mask));
          }),
      row("polygon stipple under unpack modes",
          withClientData([] {
            // Rows of 40 bits, 6 bytes apart, from the third row and the
            // fourth bit, least significant bit first: the list keeps the
            // mask as these modes read it at compile time, and its call is
            // not read again under them.
            glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 40);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
            glPolygonStipple(client().bytes);
            glEnable(GL_POLYGON_STIPPLE);
          }),
          {GL_POLYGON_STIPPLE, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH},
          [] {
            GLubyte mask[128] = {};
            glGetPolygonStipple(mask);
            return std::vector<GLfloat>(std::begin(mask), std::end(mask));
          }),
      row("light, fog and material vectors",
          withClientData([] {
            const GLint colour[] = {0x7FFFFFFF, 0x3FFFFFFF, 0, -0x7FFFFFFF - 1};
            glLightfv(GL_LIGHT0, GL_DIFFUSE, client().floats);
            glLightiv(GL_LIGHT1, GL_POSITION, colour);
            glLightfv(GL_LIGHT2, GL_SPOT_EXPONENT, client().floats + 10);
            glLightiv(GL_LIGHT2, GL_AMBIENT, colour);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, client().floats + 4);
            glFogiv(GL_FOG_COLOR, colour);
            glFogfv(GL_FOG_END, client().floats + 7);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, client().floats + 8);
            glMateriali(GL_BACK, GL_SHININESS, 129);
            glMaterialf(GL_FRONT, GL_SHININESS, 20);
            glMaterialiv(GL_BACK, GL_EMISSION, colour);
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
            glEnable(GL_LIGHT2);
            litTriangle();
          }),
          {GL_FOG_COLOR, GL_FOG_END, GL_LIGHT_MODEL_AMBIENT},
          [] {
            std::vector<GLfloat> values =
                read(glGetLightfv, {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2}, {GL_AMBIENT, GL_DIFFUSE, GL_POSITION, GL_SPOT_EXPONENT});
            const std::vector<GLfloat> material = read(glGetMaterialfv, {GL_FRONT, GL_BACK},
                                                       {GL_AMBIENT, GL_DIFFUSE, GL_EMISSION, GL_SHININESS});
            values.insert(values.end(), material.begin(), material.end());
            return values;
          }),
      row("matrices from arrays",
          withClientData([] {
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixd(client().doubles);
            glMultMatrixf(client().floats);
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(client().floats + 16);
            glMatrixMode(GL_PROJECTION);
            glMultMatrixd(client().doubles + 16);
            glMatrixMode(GL_MODELVIEW);
            primitive(GL_TRIANGLES, 3, true);
          }),
          {GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX, GL_PROJECTION_MATRIX}),
      row("clip planes",
          withClientData([] {
            const GLdouble half[] = {1, 0, 0, 0};
            glClipPlane(GL_CLIP_PLANE0, half);
            glEnable(GL_CLIP_PLANE0);
            glClipPlane(GL_CLIP_PLANE3, client().doubles);
            glClipPlane(GL_CLIP_PLANE0 + 6, client().doubles);
            primitive(GL_TRIANGLES, 6, true);
          }),
          {GL_CLIP_PLANE0},
          [] {
            return readDoubles([](GLenum plane, GLdouble* equation) { glGetClipPlane(plane, equation); },
                               {GL_CLIP_PLANE0, GL_CLIP_PLANE3});
          }),
      row("maps and their evaluation",
          withClientData([] {
            glMap1d(GL_MAP1_VERTEX_3, 0, 1, 4, 3, client().doubles);
            glEnable(GL_MAP1_VERTEX_3);
            glMapGrid1f(4, 0, 1);
            glEvalMesh1(GL_LINE, 0, 4);
            glMap2f(GL_MAP2_VERTEX_4, 0, 1, 8, 2, -1, 1, 4, 2, client().floats);
            glEnable(GL_MAP2_VERTEX_4);
            glMapGrid2f(2, 0, 1, 2, -1, 1);
            glEvalMesh2(GL_FILL, 0, 2, 0, 2);
            glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 0, client().floats);
            glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 1000, client().floats);
            glMap2d(GL_MAP2_NORMAL, 0, 1, 3, 2, 0, 1, 6, -1, client().doubles);
            glMap1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, client().floats);
          }),
          {},
          [] {
            std::vector<GLfloat> values;
            for (GLenum target : {GL_MAP1_VERTEX_3, GL_MAP2_VERTEX_4, GL_MAP1_COLOR_4}) {
              GLfloat coefficients[16];
              std::fill(std::begin(coefficients), std::end(coefficients), -54321.0f);
              glGetMapfv(target, GL_COEFF, coefficients);
              values.insert(values.end(), std::begin(coefficients), std::end(coefficients));
              GLfloat order[2] = {-1, -1};
              glGetMapfv(target, GL_ORDER, order);
              values.insert(values.end(), std::begin(order), std::end(order));
            }
            return values;
          }),
      row("pixel maps",
          withClientData([] {
            glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, client().floats);
            glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 8, client().words);
            glPixelMapusv(GL_PIXEL_MAP_S_TO_S, 2, client().shorts);
            glPixelMapusv(GL_PIXEL_MAP_I_TO_R, 4, client().shorts);
            glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 0, client().floats);
            glPixelMapuiv(GL_PIXEL_MAP_I_TO_G, 3, client().words);
            glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 1 << 30, client().floats);
          }),
          {GL_PIXEL_MAP_R_TO_R_SIZE, GL_PIXEL_MAP_I_TO_I_SIZE, GL_PIXEL_MAP_S_TO_S_SIZE, GL_PIXEL_MAP_I_TO_R_SIZE,
           GL_PIXEL_MAP_G_TO_G_SIZE, GL_PIXEL_MAP_I_TO_G_SIZE},
          [] {
            std::vector<GLfloat> values;
            for (GLenum map : {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R}) {
              GLfloat entries[8];
              std::fill(std::begin(entries), std::end(entries), -54321.0f);
              glGetPixelMapfv(map, entries);
              values.insert(values.end(), std::begin(entries), std::end(entries));
            }
            return values;
          }),
      row("texture priorities",
          withClientData([] {
            const GLuint names[] = {3, 4, 0};
            glBindTexture(GL_TEXTURE_2D, 3);
            glBindTexture(GL_TEXTURE_2D, 4);
            const GLclampf priorities[] = {0.25f, 2, 0.5f};
            glPrioritizeTextures(3, names, priorities);
            glPrioritizeTextures(-1, names, priorities);
            glPrioritizeTextures(0, nullptr, nullptr);
          }),
          {},
          [] {
            std::vector<GLfloat> values;
            for (GLuint name : {3u, 4u}) {
              glBindTexture(GL_TEXTURE_2D, name);
              GLfloat priority = -1;
              glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
              values.push_back(priority);
            }
            return values;
          }),
      row("texture parameter vectors of the extensions",
          withClientData([] {
            const GLint clamp[] = {GL_CLAMP};
            const GLfloat on[] = {1};
            const GLint compare[] = {1};
            const GLfloat operation[] = {GL_TEXTURE_GEQUAL_R_SGIX};
            glBindTexture(GL_TEXTURE_2D, 2);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R_EXT, clamp);
            glTexParameterfv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, on);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_SGIX, compare);
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_OPERATOR_SGIX, operation);
          }),
          {},
          [] {
            return read(glGetTexParameterfv, {GL_TEXTURE_2D},
                        {GL_TEXTURE_WRAP_R_EXT, GL_GENERATE_MIPMAP, GL_TEXTURE_COMPARE_SGIX,
                         GL_TEXTURE_COMPARE_OPERATOR_SGIX});
          }),
      row("texture images, sub-images and a mipmap chain under textured geometry",
          withClientData([] {
            glBindTexture(GL_TEXTURE_2D, 7);
            for (GLint level = 0; level < 4; ++level) {
              const GLsizei size = 8 >> level;
              glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            }
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glEnable(GL_TEXTURE_2D);
            primitive(GL_TRIANGLES, 3, true);
            glTexSubImage2D(GL_TEXTURE_2D, 1, 1, 2, 2, 1, GL_LUMINANCE, GL_UNSIGNED_SHORT, client().shorts);
            glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 4, 0, GL_LUMINANCE, GL_FLOAT, client().floats);
            glTexImage1D(GL_TEXTURE_1D, 1, GL_LUMINANCE, 2, 0, GL_LUMINANCE, GL_FLOAT, client().floats + 4);
            glTexSubImage1D(GL_TEXTURE_1D, 0, 3, 2, GL_LUMINANCE, GL_FLOAT, client().floats);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            primitive(GL_TRIANGLE_STRIP, 4, true);
          }),
          {GL_TEXTURE_BINDING_2D, GL_TEXTURE_2D},
          [] {
            std::vector<GLfloat> values = textureLevels(GL_TEXTURE_2D, 4);
            const std::vector<GLfloat> oneD = textureLevels(GL_TEXTURE_1D, 2);
            values.insert(values.end(), oneD.begin(), oneD.end());
            for (GLint level = 0; level < 2; ++level) {
              GLubyte texels[8 * 8 * 4] = {};
              glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels);
              values.insert(values.end(), std::begin(texels), std::end(texels));
            }
            GLfloat line[4] = {};
            glGetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE, GL_FLOAT, line);
            values.insert(values.end(), std::begin(line), std::end(line));
            return values;
          }),
      // A list's level 0 alone becomes a texture of the list's own, which
      // each call lends the bound texture: the level 1 that the call before
      // gave stays, as it does when level 0 is given at once (the sub-image
      // is refused in the first run only).
      row("a texture's level 0 given again beside a level given apart",
          withClientData([] {
            glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            glTexSubImage1D(GL_TEXTURE_1D, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 8);
            glTexImage1D(GL_TEXTURE_1D, 1, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 32);
          }),
          {},
          [] {
            std::vector<GLfloat> values = textureLevels(GL_TEXTURE_1D, 2);
            GLubyte texels[4 * 4] = {};
            glGetTexImage(GL_TEXTURE_1D, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            values.insert(values.end(), std::begin(texels), std::end(texels));
            return values;
          }),
      // Texture images are refused inside a primitive: the list refuses them
      // in their place, ahead of the material's own error, and defines no
      // texture.
      row("texture images inside a primitive, then a refused material",
          withClientData([] {
            glBegin(GL_POINTS);
            glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RED, GL_FLOAT, client().floats);
            glMateriali(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, -32);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
            glVertex2f(0.5f, 0.5f);
            glEnd();
          }),
          {},
          [] {
            std::vector<GLfloat> values = textureLevels(GL_TEXTURE_1D, 1);
            const std::vector<GLfloat> twoD = textureLevels(GL_TEXTURE_2D, 1);
            values.insert(values.end(), twoD.begin(), twoD.end());
            return values;
          }),
      row("glCallLists of every type",
          withClientData([] {
            glListBase(kCallee);
            const GLbyte signedBytes[] = {0, 3, -1};
            const GLubyte unsignedBytes[] = {2, 1};
            const GLshort shorts[] = {1, 0};
            const GLushort ushorts[] = {3};
            const GLint ints[] = {2, 2};
            const GLuint uints[] = {0, 3};
            const GLfloat floats[] = {1.0f, 2.75f};
            const GLubyte two[] = {0, 1, 0, 2};
            const GLubyte three[] = {0, 0, 3};
            const GLubyte four[] = {0, 0, 0, 1};
            glCallLists(3, GL_BYTE, signedBytes);
            glCallLists(2, GL_UNSIGNED_BYTE, unsignedBytes);
            glCallLists(2, GL_SHORT, shorts);
            glCallLists(1, GL_UNSIGNED_SHORT, ushorts);
            glCallLists(2, GL_INT, ints);
            glCallLists(2, GL_UNSIGNED_INT, uints);
            glCallLists(2, GL_FLOAT, floats);
            glCallLists(2, GL_2_BYTES, two);
            glCallLists(1, GL_3_BYTES, three);
            glCallLists(1, GL_4_BYTES, four);
            glCallLists(2, GL_DOUBLE, client().bytes);
            glListBase(kCallee + 1);
            glCallLists(1, GL_UNSIGNED_BYTE, client().bytes + 255);
            glCallList(kCallee + 2);
          }),
          {GL_LIST_BASE}),
  };
  DlRow arrays = row(
      "array draws with the arrays changed after compiling",
      withClientData([] {
        glVertexPointer(2, GL_FLOAT, 0, client().floats);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, client().bytes);
        glNormalPointer(GL_SHORT, 0, client().shorts);
        glTexCoordPointer(3, GL_DOUBLE, 0, client().doubles);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glDrawArrays(GL_TRIANGLES, 1, 6);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        const GLubyte ubyteIndices[] = {4, 0, 2};
        const GLushort ushortIndices[] = {1, 5, 3, 2};
        const GLuint uintIndices[] = {7, 6, 5, 4, 3};
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, ubyteIndices);
        glDrawElements(GL_LINE_LOOP, 4, GL_UNSIGNED_SHORT, ushortIndices);
        glDrawElements(GL_TRIANGLE_FAN, 5, GL_UNSIGNED_INT, uintIndices);
        glDrawElements(GL_POINTS, 1, GL_INT, uintIndices);
        glDrawArrays(GL_LINES, 0, -1);
        glBegin(GL_LINE_STRIP);
        glArrayElement(3);
        glArrayElement(0);
        glColor3f(1, 0, 0);
        glArrayElement(6);
        glEnd();
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      }),
      {});
  table.push_back(arrays);
  // glEnable of a client array is glEnableClientState by another name: it
  // takes effect while the list compiles, as the array elements are read.
  table.push_back(row("client arrays switched by glEnable and glDisable",
                      withClientData([] {
                        glColorPointer(4, GL_FLOAT, 0, client().floats);
                        glIndexPointer(GL_UNSIGNED_BYTE, 0, client().bytes);
                        glEdgeFlagPointer(1, client().bytes);
                        glEnable(GL_COLOR_ARRAY);
                        glEnable(GL_INDEX_ARRAY);
                        glArrayElement(2);
                        glDisable(GL_COLOR_ARRAY);
                        glEnable(GL_EDGE_FLAG_ARRAY);
                        glArrayElement(145);  // index 0, edge flag false
                        glDisable(GL_INDEX_ARRAY);
                        glDisable(GL_EDGE_FLAG_ARRAY);
                      }),
                      {GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY}));
  return table;
}

// Lists kCallee to kCallee + 3, each giving its number as a pass-through
// token: the lists the data rows call.
inline void dlCompileCallees() {
  for (GLuint list = kCallee; list < kCallee + 4; ++list) {
    glNewList(list, GL_COMPILE);
    glPassThrough(static_cast<GLfloat>(list));
    glEndList();
  }
}

}  // namespace qltest::dltables
