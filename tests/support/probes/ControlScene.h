#pragma once

#include "ui/views/DisplayView.h"

#include <cstdint>
#include <functional>
#include <string>

// The scene the display probe shows for the controls' tests (PROBE_SCENE=controls), for a
// window of at least 1280 x 720: two black buttons at the top (the first with a callback, which
// notes "clicked", the second without), and below them a 1280-unit stack whose bottom view is
// green with a white marker stripe at x 700 to 720; the order "push" pushes a red view onto it
// and "message" shows the message box. Colours are plain so that a test reads them back.
namespace ControlScene
{
constexpr int32_t ButtonX = 20;
constexpr int32_t ButtonY = 20;
constexpr int32_t ButtonWidth = 120;
constexpr int32_t ButtonHeight = 40;
constexpr int32_t DeadButtonX = 200;
constexpr int32_t StackY = 200;
constexpr int32_t StackWidth = 1280;
constexpr int32_t StackHeight = 500;
constexpr int32_t MarkerX = 700;
constexpr int32_t MarkerWidth = 20;

struct Colour
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
};
constexpr Colour Background{50, 50, 60};
constexpr Colour Bottom{40, 120, 40};
constexpr Colour Pushed{120, 40, 40};
constexpr Colour Marker{255, 255, 255};

class ClsControlRoot : public ClsDisplayView
{
public:
    explicit ClsControlRoot(std::function<void(const std::string&)> note);
    ~ClsControlRoot() override;
    bool OnResize(int32_t width, int32_t height) override;
    bool Draw(ClsViewDraw& node) override;
    // Orders from the probe's input, on the application thread.
    void Order(const std::string& order);

private:
    struct Parts;
    Parts* parts_;
};
} // namespace ControlScene
