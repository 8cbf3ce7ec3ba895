/*
 * Encodes text with libqrencode and draws the result as a single SVG path over a white background.
 */
#include "qr_svg.h"

#include <qrencode.h>

#include <memory>

namespace kestrium::account {

std::optional<std::string> qr_svg(std::string_view text) {
    const std::string input(text);
    // Version 0 lets the library pick the smallest symbol that holds the text at this error
    // correction level.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return std::nullopt;
    const int width = code->width;
    // Four modules of margin on each side: a 21-module code gets a 29 by 29 view box, and its
    // top-left module starts at 4 4.
    const int size = width + 8;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(size) + " " +
                      std::to_string(size) +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path "
                      "fill=\"#000\" d=\"";
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lowest bit of a module's byte says whether it is dark; the other bits describe
            // its role.
            if (code->data[y * width + x] & 1) {
                svg += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
            }
        }
    }
    svg += "\"/></svg>";
    return svg;
}

}  // namespace kestrium::account
