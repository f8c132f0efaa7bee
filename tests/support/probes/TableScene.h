#pragma once

#include "ui/views/DisplayView.h"

#include <cstdint>
#include <functional>
#include <string>

// The scene the display probe shows for the tables' tests (PROBE_SCENE=table): a table titled
// "Songs" filling the window, of 5,000 text rows "Row 0" to "Row 4999". The tests build the same
// scene in process to compare frames with the window's pixels.
namespace TableScene
{
constexpr int32_t RowCount = 5000;

class ClsTableRoot : public ClsDisplayView
{
public:
    explicit ClsTableRoot(std::function<void(const std::string&)> note);
    ~ClsTableRoot() override;
    bool OnResize(int32_t width, int32_t height) override;
    // The table's scroll offset.
    int32_t Offset() const;

private:
    struct Parts;
    Parts* parts_;
};
// PROBE_SCENE=reorder: a drag-to-reorder list filling the window, rows "A" to "F" 50 units high
// from the top (no title), each in its own plain colour; every drop notes "drop S,I" and
// "order ..." (the rows' names in their new order).
constexpr int32_t ReorderRows = 6;
struct Colour
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
};
constexpr Colour ReorderColours[ReorderRows] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},
                                                {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};

class ClsReorderRoot : public ClsDisplayView
{
public:
    explicit ClsReorderRoot(std::function<void(const std::string&)> note);
    ~ClsReorderRoot() override;
    bool OnResize(int32_t width, int32_t height) override;

private:
    struct Parts;
    Parts* parts_;
};
} // namespace TableScene
