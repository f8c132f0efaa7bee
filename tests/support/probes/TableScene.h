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
} // namespace TableScene
