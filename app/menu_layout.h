// Where the settings menu's parts sit in the picture: the rows shown when there are more than fit
// (a window that follows the selection), the row under a point, the more-above and more-below
// marks, and the dark panel behind it all, which the picture's strokes are cut away from.
#pragma once

#include <span>
#include <vector>

#include "vecrender/params.h"

namespace app {

// Rows that fit the picture at once, between the title and the help line (u = H / 38, 1.75 u a
// row); a longer menu shows a window of this many.
inline constexpr int kMenuShownRows = 18;

struct menuRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct menuGeometry {
  float W = 0, H = 0;  // the picture
  float u = 0;         // row text size
  float pitch = 0;     // row to row
  float t = 0;         // title size
  float y0 = 0;        // the title's top
  int rows = 0;        // rows in the menu
  int first = 0;       // first row shown
  int shown = 0;       // rows shown from first on

  // Top of row i's text (i shown).
  float rowY(int i) const { return y0 + 1.6f * pitch + float(i - first) * pitch; }
  bool moreAbove() const { return first > 0; }
  bool moreBelow() const { return first + shown < rows; }
  // The band a pointer selects row i in: the row's full pitch across the panel.
  menuRect rowBand(int i) const;
  // The mark beside the first or last row shown that says more rows lie above or below.
  menuRect aboveMark() const;
  menuRect belowMark() const;
  // The dark panel behind the title, the rows and the help line.
  menuRect panel() const;
};

// The first row to show so that `selected` is in the window, moving the window from `first` as
// little as possible; 0 when every row fits.
int menuFirstRow(int rows, int selected, int first);
// The layout in a W x H picture with the window starting at `first` (as menuFirstRow gives it).
menuGeometry menuLayout(int rows, int first, float W, float H);
// The shown row whose band holds the picture point (x, y), or -1.
int menuRowAt(const menuGeometry& geometry, float x, float y);

// Appends to dst the strokes of `picture` with their colour times `dim` and with the parts that
// fall inside `cut` cut away (a stroke crossing it leaves up to two pieces; a dot inside is
// dropped).
void appendOutside(std::vector<vecrender::Stroke>& dst, std::span<const vecrender::Stroke> picture,
                   const menuRect& cut, float dim);
// Appends the panel's dim border and the more-above and more-below marks that apply.
void appendPanelStrokes(std::vector<vecrender::Stroke>& dst, const menuGeometry& geometry);
// The panel of a page that fills the picture (the CONTROLS page), and a panel's dim border alone.
menuRect pagePanel(float W, float H);
void appendPanelEdge(std::vector<vecrender::Stroke>& dst, const menuRect& panel);

}  // namespace app
