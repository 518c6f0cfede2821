/*
 * Decodes a PNG into tightly packed RGBA bytes and resamples such images with a separable Lanczos
 * filter. The resize asks for one list of weights per output column, filters the rows into
 * doubles, then does the same for the output rows and rounds to bytes once at the end. The
 * functions share no state, and each image comes back as a new value.
 */
#include "app/window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace app {

namespace {

// Drops the one reference a unique_ptr holds, so each early return in decode_png releases the
// loader and the converted image.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

double sinc(double x)
{
    // The limit at zero. The formula below would give 0/0, a NaN that would spread through the sum
    // of weights.
    if (x == 0.0)
        return 1.0;
    double a = x * M_PI;
    return std::sin(a) / a;
}

double lanczos3(double x)
{
    // The second, wider sinc reaches zero at 3, so the kernel fades out instead of being cut off.
    // It is 1 at 0, 0 at 1 and 2, and negative between those two, which keeps edges sharp.
    return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// One pass along one axis: for every output position, the normalised kernel
// weights over the source positions it covers (the kernel widened by the
// reduction ratio when shrinking).
struct Taps {
    // The source index that weights[0] applies to; weights[k] belongs to first + k.
    size_t first { 0 };
    std::vector<double> weights;
};

std::vector<Taps> taps_for(uint32_t source, uint32_t target)
{
    std::vector<Taps> out(target);
    double ratio = static_cast<double>(source) / target;
    // Shrinking 512 to 128 gives ratio 4 and support 12, so an output pixel draws on about 24
    // source pixels. Enlarging keeps the scale at 1 and the support at 3.
    double scale = std::max(ratio, 1.0);
    double support = 3.0 * scale;
    for (uint32_t o = 0; o < target; ++o) {
        // Here source pixel i spans i to i + 1. For 512 to 128, output 0 is centred at 2.0 and
        // reaches from -10 to 14, which the clamps cut to 0 to 14.
        double center = (o + 0.5) * ratio;
        auto left = static_cast<int64_t>(std::floor(center - support));
        auto right = static_cast<int64_t>(std::ceil(center + support));
        left = std::clamp<int64_t>(left, 0, static_cast<int64_t>(source) - 1);
        // The right end is exclusive and at least left + 1, so there is always one tap. This needs
        // a source of at least 1, which the early return in resize_lanczos3 ensures.
        right = std::clamp<int64_t>(right, left + 1, static_cast<int64_t>(source));
        // Moves to coordinates where pixel i lies at i itself: 2.0 becomes 1.5, midway between
        // pixels 1 and 2.
        center -= 0.5;
        Taps taps;
        taps.first = static_cast<size_t>(left);
        double sum = 0;
        for (int64_t i = left; i < right; ++i) {
            double w = lanczos3((static_cast<double>(i) - center) / scale);
            taps.weights.push_back(w);
            sum += w;
        }
        // Makes the weights add up to 1 even where the image edge cut some off, so a flat area
        // keeps its value up to the border.
        if (sum != 0) {
            for (double& w : taps.weights)
                w /= sum;
        }
        out[o] = std::move(taps);
    }
    return out;
}

uint8_t to_byte(double value)
{
    // Negative weights can push a sum below 0 or above 255, and converting such a double to
    // uint8_t is undefined, so the clamp comes before the cast.
    return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

}

Result<shell::Icon> decode_png(std::span<const uint8_t> bytes)
{
    std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return make_error("decodificador PNG indisponível");
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    // The loader must be closed even after a failed write, so the call stands before "&& ok". It
    // gets no error slot in that case, because a GError that is already set must not be set again.
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
    if (!ok) {
        std::string message = error ? error->message : "imagem inválida";
        if (error)
            g_error_free(error);
        return make_error(message);
    }
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
        return make_error("imagem vazia");
    // The loader keeps ownership of the decoded image. This makes a separate four-channel one,
    // opaque where the PNG had no alpha; false means that no colour is turned transparent.
    std::unique_ptr<GdkPixbuf, ObjectUnref> rgba(gdk_pixbuf_add_alpha(decoded, false, 0, 0, 0));
    if (!rgba)
        return make_error("sem memória para o ícone");
    shell::Icon icon;
    icon.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    icon.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    icon.rgba.resize(static_cast<size_t>(icon.width) * icon.height * 4);
    // Rows may be padded, so the stride can exceed width * 4; copying row by row drops the
    // padding.
    for (uint32_t y = 0; y < icon.height; ++y)
        std::copy_n(pixels + static_cast<size_t>(y) * stride, icon.width * 4, icon.rgba.data() + static_cast<size_t>(y) * icon.width * 4);
    return icon;
}

shell::Icon resize_lanczos3(const shell::Icon& source, uint32_t width, uint32_t height)
{
    shell::Icon out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0)
        return out;

    // Horizontal pass into floating point, then vertical into bytes.
    auto horizontal = taps_for(source.width, width);
    // Target width by source height, neither rounded nor clamped, so overshoot from the first pass
    // still reaches the second intact.
    std::vector<double> middle(static_cast<size_t>(width) * source.height * 4);
    for (uint32_t y = 0; y < source.height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Taps& taps = horizontal[x];
            double acc[4] = {};
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const uint8_t* px = &source.rgba[(static_cast<size_t>(y) * source.width + taps.first + k) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += px[c] * taps.weights[k];
            }
            for (int c = 0; c < 4; ++c)
                middle[(static_cast<size_t>(y) * width + x) * 4 + c] = acc[c];
        }
    }
    auto vertical = taps_for(source.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        const Taps& taps = vertical[y];
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {};
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const double* px = &middle[((taps.first + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += px[c] * taps.weights[k];
            }
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = to_byte(acc[c]);
        }
    }
    return out;
}

}
