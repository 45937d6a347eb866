// TreemapLayout: lays blocks out as a squarified treemap inside a
// rectangle: tiles in layout order (largest first), each tile's area
// proportional to its block's value. Rows are grown while the worst aspect
// ratio does not get worse; blocks left when the free rectangle runs out
// get no tile.
//
// A candidate row's worst ratio needs only its running area and its first
// and last block (the blocks are sorted, and the ratio of a block grows
// away from the row's thickness on both sides), so a layout takes linear
// time after the sort and gives exactly the frames of the plain quadratic
// loop.
// Pure; any thread.
#ifndef VESK_APP_ANALYZE_TREEMAPLAYOUT_H_
#define VESK_APP_ANALYZE_TREEMAPLAYOUT_H_

#include <QColor>
#include <QRectF>
#include <QString>
#include <vector>

namespace TreemapLayout {

struct Block {
  QString path;   // finds the child again
  QString label;  // written on the tile
  double value = 0;  // the area's quantity; the analyzer's: bytes, at least 1
  bool measured = false;
  bool isDir = false;
  QColor color;
};

struct Rect {
  int index = 0;  // the tile's place in the layout
  QString path;
  QString label;
  double value = 0;
  bool measured = false;
  bool isDir = false;
  QColor color;
  QRectF frame;  // points, origin top-left, y down
};

std::vector<Rect> squarify(std::vector<Block> blocks, const QRectF& rect);

// The worst aspect ratio of a row in `free`: `area` is the row's summed
// area, `valueSum` its summed value, `first` and `last` its largest and
// smallest values. Infinite for an empty rectangle or row.
double worstRatio(double area, double valueSum, double first, double last, const QRectF& free);

}  // namespace TreemapLayout

#endif  // VESK_APP_ANALYZE_TREEMAPLAYOUT_H_
