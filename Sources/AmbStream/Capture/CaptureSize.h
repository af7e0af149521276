#pragma once

namespace amb {

// How many pixels a window is captured with: even sides within 2…4096, at most 36,864 macroblocks.
struct CaptureSize {
    static constexpr int maxEdge = 4096;
    static constexpr int maxMacroblocks = 36864;

    int width = 2;
    int height = 2;
    double pixelsPerPoint = 1.0;

    // `pointWidth` × `pointHeight` points, the display's points-to-pixels scale and the requested scale.
    static CaptureSize compute(double pointWidth, double pointHeight, double backingScale, double scale);

    bool operator==(const CaptureSize&) const = default;
};

// Image pixels per window point of one frame and the scale of the display the window is on.
struct FrameGeometry {
    double pixelsPerPoint = 1.0;
    double nativeScale = 1.0;
    bool operator==(const FrameGeometry&) const = default;
};

} // namespace amb
