/*
 * Copies the rendered frame from the GPU into a top-down RGBA image and can save that image as an
 * opaque PNG. A screenshot goes through readPixels(), so both use the same framebuffer and size.
 */
#include "render/render_device_impl.h"

#include "engine/log.h"

#include <stb_image_write.h>

#include <cstring>

namespace rh::render {

ImageRgba RenderDevice::readPixels() const {
    const Impl& d = *impl_;
    glm::ivec2 s = d.frameTarget.fbo ? d.frameTarget.size : drawableSize();
    ImageRgba img{s.x, s.y, std::vector<uint8_t>(size_t(s.x) * size_t(s.y) * 4)};
    std::vector<uint8_t> raw(img.pixels.size());
    glBindFramebuffer(GL_FRAMEBUFFER, d.targetFbo());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL returns the bottom row first, so the rows are copied in reverse: with s.y = 3, image row
    // 0 comes from raw row 2.
    size_t row = size_t(s.x) * 4;
    for (int y = 0; y < s.y; ++y)
        std::memcpy(&img.pixels[size_t(y) * row], &raw[size_t(s.y - 1 - y) * row], row);
    return img;
}

bool RenderDevice::screenshot(const std::string& pngPath) const {
    ImageRgba img = readPixels();
    // The default framebuffer may carry no alpha; a screenshot is opaque.
    for (size_t k = 3; k < img.pixels.size(); k += 4)
        img.pixels[k] = 255;
    if (img.width <= 0 || !stbi_write_png(pngPath.c_str(), img.width, img.height, 4,
                                          img.pixels.data(), img.width * 4)) {
        logLine("renderer: cannot write screenshot " + pngPath);
        return false;
    }
    return true;
}

} // namespace rh::render
