#pragma once
// The rule a window test judges a picture by: a colour found within two pixels of a point. The
// test harness waits for it before saving a shot, and the window test checks the saved shot by it.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace desktop::gtk {

inline bool colour_near(GdkPixbuf* pb, int x0, int y0, unsigned colour) {
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  for (int y = y0 - 2; y <= y0 + 2; ++y)
    for (int x = x0 - 2; x <= x0 + 2; ++x) {
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const guchar* q = px + y * stride + x * n;
      int dr = q[0] - int(colour >> 16), dg = q[1] - int((colour >> 8) & 255), db = q[2] - int(colour & 255);
      if (dr * dr + dg * dg + db * db <= 3 * 12 * 12) return true;
    }
  return false;
}

}  // namespace desktop::gtk
