#pragma once

// Picture files made in the tests: real JPEGs and PNGs of any declared size
// (written row by row, so a billion-pixel bomb costs the test no memory),
// headers alone for the rules that never decode, and cut-off files.
#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestrium::testing {

inline void put_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline void put_png_chunk(std::string& out, const char* type, const std::string& data) {
    put_big_endian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    put_big_endian(out, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

inline std::string png_ihdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0) {
    std::string data;
    put_big_endian(data, width);
    put_big_endian(data, height);
    data += static_cast<char>(depth);
    data += static_cast<char>(colour);
    data += std::string("\0\0\0", 3);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_png_chunk(out, "IHDR", data);
    return out;
}

// A grey 8-bit PNG whose every pixel is `shade`, compressed as far as zlib
// goes; stop_after_bytes > 0 cuts the compressed data off there (no IEND).
inline std::string flat_png(std::uint32_t width, std::uint32_t height, unsigned char shade = 0xFF,
                            std::size_t stop_after_bytes = 0) {
    std::string out = png_ihdr(width, height);
    z_stream z{};
    deflateInit(&z, 9);
    std::string row(width + 1, static_cast<char>(shade));
    row[0] = 0;  // filter: none
    std::string compressed;
    std::vector<unsigned char> buffer(1 << 16);
    const auto drain = [&](int flush) {
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        drain(Z_NO_FLUSH);
        if (stop_after_bytes && compressed.size() > stop_after_bytes) break;
    }
    if (!stop_after_bytes) drain(Z_FINISH);
    deflateEnd(&z);
    if (stop_after_bytes && compressed.size() > stop_after_bytes) compressed.resize(stop_after_bytes);
    for (std::size_t at = 0; at < compressed.size(); at += 1 << 20)
        put_png_chunk(out, "IDAT", compressed.substr(at, 1 << 20));
    if (!stop_after_bytes) put_png_chunk(out, "IEND", "");
    return out;
}

// A JPEG written row by row by libjpeg: a smooth grey gradient, baseline or
// progressive, 3 components unless grey.
inline std::string gradient_jpeg(std::uint32_t width, std::uint32_t height, bool progressive = false,
                                 bool grey = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * (grey ? 1 : 3));
    while (info.next_scanline < info.image_height) {
        for (std::size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<unsigned char>(((x / (grey ? 1 : 3)) + info.next_scanline) / 64 % 256);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(data), size);
    std::free(data);
    return out;
}

// The JPEG with its frame header claiming another size (the data then runs
// out long before the rows do).
inline std::string jpeg_claiming(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// A baseline JPEG of white whose three components come in scans of their own
// (legal, and what forces a decoder to keep every coefficient of the whole
// picture, as for a progressive one). Written by hand: one-code Huffman
// tables make each 8 x 8 block two bits, so a 200-megapixel picture is a
// couple of megabytes.
inline std::string separate_scans_jpeg(std::uint16_t width, std::uint16_t height) {
    std::string out("\xFF\xD8", 2);
    const auto segment = [&](unsigned char marker, const std::string& body) {
        out += static_cast<char>(0xFF);
        out += static_cast<char>(marker);
        const std::size_t length = body.size() + 2;
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += body;
    };
    segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0: all ones
    std::string frame;
    frame += '\x08';
    frame += static_cast<char>(height >> 8);
    frame += static_cast<char>(height & 0xFF);
    frame += static_cast<char>(width >> 8);
    frame += static_cast<char>(width & 0xFF);
    frame += '\x03';
    for (char id = 1; id <= 3; ++id) frame += std::string{id, '\x11', '\0'};  // 1 x 1 sampling, table 0
    segment(0xC0, frame);
    // DC table 0 and AC table 0, each one code of one bit: "no change", "end of block".
    const std::string one_code = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    segment(0xC4, std::string(1, '\x00') + one_code + std::string(1, '\x10') + one_code);
    const std::size_t blocks = ((width + 7U) / 8U) * ((height + 7U) / 8U);
    for (char id = 1; id <= 3; ++id) {
        segment(0xDA, std::string{'\x01', id, '\0', '\0', '\x3F', '\0'});
        out += std::string(blocks / 4, '\0');
        if (blocks % 4) out += static_cast<char>(0xFF >> (2 * (blocks % 4)));  // the last byte padded with ones
    }
    out += std::string("\xFF\xD9", 2);
    return out;
}

}  // namespace kestrium::testing
