#include "AmbStream/Capture/ImageScaler.h"

#include "AmbStream/Codec/PixelBuffers.h"

#include "AmbStream/Codec/AvLibrary.h"

#include <cstring>

namespace amb {

void ImageScaler::Free::operator()(SwsContext* context) const
{
    av::Library::get()->sws_freeContext(context);
}

ImageScaler::ImageScaler() = default;
ImageScaler::~ImageScaler() = default;

PixelBufferRef ImageScaler::convert(const GrabbedImage& image, int width, int height)
{
    const bool sameSize = image.width == width && image.height == height;
    if (sameSize && image.owner && std::size_t(image.bytesPerRow) % PixelBuffer::rowAlignment == 0) {
        // The grabbed memory itself: the grabber does not reuse it while this buffer lives.
        return std::make_shared<PixelBuffer>(width, height, PixelBuffers::bgra, std::size_t(image.bytesPerRow),
                                             const_cast<std::uint8_t*>(image.data), image.owner);
    }
    PixelBufferRef buffer = pool_.make(width, height);
    if (sameSize) {
        const std::size_t rowBytes = std::size_t(width) * 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(buffer->row(y), image.data + std::size_t(y) * std::size_t(image.bytesPerRow), rowBytes);
        return buffer;
    }
    const av::Library* ffmpeg = av::Library::get();
    if (!ffmpeg)
        throw PixelBufferError::createFailed(-1);
    scaler_.reset(ffmpeg->sws_getCachedContext(scaler_.release(), image.width, image.height, AV_PIX_FMT_BGRA, width,
                                           height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
        throw PixelBufferError::createFailed(-1);
    const std::uint8_t* source[4] = {image.data, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {image.bytesPerRow, 0, 0, 0};
    std::uint8_t* target[4] = {buffer->baseAddress(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(buffer->bytesPerRow()), 0, 0, 0};
    ffmpeg->sws_scale(scaler_.get(), source, sourceStride, 0, image.height, target, targetStride);
    return buffer;
}

} // namespace amb
