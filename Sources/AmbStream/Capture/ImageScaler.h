#pragma once

#include "AmbStream/Codec/PixelBuffer.h"
#include "Platform/Capture/WindowGrabber.h"

#include <memory>

struct SwsContext;

namespace amb {

// Puts a grabbed image into a pipeline buffer of the capture size: the grabbed memory itself when the sizes agree
// and its rows are aligned, a row copy when only the sizes agree, a bilinear scale otherwise. One thread at a time
// (the capture queue).
class ImageScaler {
public:
    ImageScaler();
    ~ImageScaler();
    ImageScaler(const ImageScaler&) = delete;
    ImageScaler& operator=(const ImageScaler&) = delete;

    // Throws PixelBufferError::createFailed.
    PixelBufferRef convert(const GrabbedImage& image, int width, int height);

private:
    PixelBufferPool pool_{3};
    struct Free {
        void operator()(SwsContext* context) const;
    };
    std::unique_ptr<SwsContext, Free> scaler_;
};

} // namespace amb
