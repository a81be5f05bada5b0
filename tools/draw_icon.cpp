// Draws the app icon (a rounded blue square with a white "Z" lane and an arrow) at the sizes
// the repository keeps in icons/. Run by hand when the artwork changes:
//
//   draw_icon <icons dir>    -> 32x32.png, 128x128.png, 128x128@2x.png
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

bool draw(int size, const std::string& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 128.0, size / 128.0);

  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 128, 128);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.16, 0.55, 0.98);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.10, 0.33, 0.80);
  rounded_rect(cr, 4, 4, 120, 120, 26);
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);

  // The "Z": two bars joined by a diagonal lane.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 14);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 34, 36);
  cairo_line_to(cr, 92, 36);
  cairo_line_to(cr, 36, 92);
  cairo_line_to(cr, 78, 92);
  cairo_stroke(cr);
  // An arrow head at the end of the lane: files on the move.
  cairo_move_to(cr, 80, 76);
  cairo_line_to(cr, 100, 92);
  cairo_line_to(cr, 80, 108);
  cairo_close_path(cr);
  cairo_fill(cr);

  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icon <icons dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok =
      draw(32, dir + "/32x32.png") && draw(128, dir + "/128x128.png") && draw(256, dir + "/128x128@2x.png");
  return ok ? 0 : 1;
}
