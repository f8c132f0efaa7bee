#pragma once

#include "ui/views/DisplayView.h"

#include <cstdint>
#include <functional>
#include <string>

// The scene the display probe shows for the edit view's tests (PROBE_SCENE=edit): a plain text
// field and below it a secure one, both single-line with the sans font at 16 px. Orders (on the
// application thread): "dump N" notes "field N <hex of its UTF-8 text>"; "span N" notes
// "span N <x0> <x1>" for field N's selection in window units; "set N" empties field N.
namespace EditScene
{
constexpr int32_t FieldX = 20;
constexpr int32_t FieldY = 20;
constexpr int32_t SecureY = 100;
constexpr int32_t FieldWidth = 600;
constexpr int32_t FieldHeight = 40;

class ClsEditRoot : public ClsDisplayView
{
public:
    explicit ClsEditRoot(std::function<void(const std::string&)> note);
    ~ClsEditRoot() override;
    bool OnResize(int32_t width, int32_t height) override;
    bool Draw(ClsViewDraw& node) override;
    void Order(const std::string& order, int32_t value);

private:
    struct Parts;
    Parts* parts_;
};
} // namespace EditScene
