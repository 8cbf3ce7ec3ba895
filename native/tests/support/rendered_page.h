#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestrium::testing {

// How a printed page came through the scanner.
enum class PageLook { upright, turned, turned_back, upside_down, blank, noisy };

struct PrintedPage {
    std::vector<std::string> paragraphs;
    double width_inches = 8.5;
    double height_inches = 11;
    int font_points = 11;
    PageLook look = PageLook::upright;
};

inline constexpr double kScanDpi = 300;

// The page printed in a serif type with half-inch margins and a blank line
// between paragraphs, scanned at 300 dpi: PNG bytes. A turned page went
// through the scanner sideways (turned_back: the other way round), an
// upside-down one head last; a noisy one has salt and pepper over 1 % of
// its pixels, always the same.
inline std::string rendered_page_png(const PrintedPage& printed) {
    struct SurfaceFree {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    const int wide = static_cast<int>(printed.width_inches * kScanDpi);
    const int high = static_cast<int>(printed.height_inches * kScanDpi);
    const bool turned = printed.look == PageLook::turned || printed.look == PageLook::turned_back;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, turned ? high : wide, turned ? wide : high));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (printed.look == PageLook::turned) {
        cairo_translate(cr, high, 0);
        cairo_rotate(cr, M_PI / 2);
    } else if (printed.look == PageLook::turned_back) {
        cairo_translate(cr, 0, wide);
        cairo_rotate(cr, -M_PI / 2);
    } else if (printed.look == PageLook::upside_down) {
        cairo_translate(cr, wide, high);
        cairo_rotate(cr, M_PI);
    }
    if (printed.look != PageLook::blank) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_cairo_context_set_resolution(pango_layout_get_context(layout), kScanDpi);
        pango_layout_context_changed(layout);
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Serif");
        pango_font_description_set_size(font, printed.font_points * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_width(layout, static_cast<int>((wide - kScanDpi) * PANGO_SCALE));
        std::string text;
        for (const auto& paragraph : printed.paragraphs) text += (text.empty() ? "" : "\n\n") + paragraph;
        pango_layout_set_text(layout, text.c_str(), -1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 0.5 * kScanDpi, 0.4 * kScanDpi);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    if (printed.look == PageLook::noisy) {
        cairo_surface_flush(surface.get());
        unsigned char* pixels = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        std::mt19937 random(38);
        std::uniform_int_distribution<int> x_of(0, wide - 1), y_of(0, high - 1), coin(0, 1);
        for (int i = 0; i < wide * high / 100; ++i) {
            auto* pixel = reinterpret_cast<std::uint32_t*>(pixels + y_of(random) * stride) + x_of(random);
            *pixel = coin(random) ? 0x000000 : 0xffffff;
        }
        cairo_surface_mark_dirty(surface.get());
    }
    std::string png;
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

}  // namespace kestrium::testing
