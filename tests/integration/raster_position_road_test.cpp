// A raster position given at an integer window coordinate lands on it:
// under glOrtho over the whole window, every integer x and y reads back as
// itself and a one-pixel glBitmap there fills that very pixel, so text and
// images placed by integer raster positions are not a column off. Both the
// board's geometry path and the module's own.
#include "road_fixture.h"

namespace qltest {

namespace {

using RasterPositionRoad = BothPathsRoad;

struct Window {
  int width, height;
};

TEST_P(RasterPositionRoad, IntegerWindowCoordinatesLandOnTheirPixels) {
  for (const Window size : {Window{400, 400}, Window{640, 480}}) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(open(w, 0, 0, size.width, size.height));
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, size.width, 0, size.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    const GLubyte bit = 0x80;
    // A row of one-pixel bitmaps at every integer x of row 7, and a column
    // of them at every integer y of column 5.
    int off = 0;
    for (int x = 1; x < size.width; ++x) {
      glRasterPos2i(x, 7);
      GLfloat at[4] = {};
      glGetFloatv(GL_CURRENT_RASTER_POSITION, at);
      off += at[0] != static_cast<GLfloat>(x) || at[1] != 7.0f;
      glBitmap(1, 1, 0, 0, 0, 0, &bit);
    }
    for (int y = 1; y < size.height; ++y) {
      glRasterPos2i(5, y);
      GLfloat at[4] = {};
      glGetFloatv(GL_CURRENT_RASTER_POSITION, at);
      off += at[0] != 5.0f || at[1] != static_cast<GLfloat>(y);
      glBitmap(1, 1, 0, 0, 0, 0, &bit);
    }
    EXPECT_EQ(off, 0) << "raster positions not on their integer coordinates";
    std::vector<GLubyte> row(static_cast<std::size_t>(size.width));
    std::vector<GLubyte> column(static_cast<std::size_t>(size.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 7, size.width, 1, GL_RED, GL_UNSIGNED_BYTE, row.data());
    glReadPixels(5, 0, 1, size.height, GL_RED, GL_UNSIGNED_BYTE, column.data());
    std::vector<int> missing;
    for (int x = 1; x < size.width; ++x) {
      if (row[static_cast<std::size_t>(x)] != 255) missing.push_back(x);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " columns of row 7 without their bitmap, the first " << missing[0];
    EXPECT_EQ(row[0], 0) << "nothing a column left of the first";
    missing.clear();
    for (int y = 1; y < size.height; ++y) {
      if (column[static_cast<std::size_t>(y)] != 255) missing.push_back(y);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " rows of column 5 without their bitmap, the first " << missing[0];
    EXPECT_EQ(column[0], 0) << "nothing a row below the first";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    close(w);
  }
  EXPECT_TRUE(boardClean());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RasterPositionRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest
