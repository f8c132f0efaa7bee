#pragma once

#include "core/Globals.h"
#include "support/Fonts.h"
#include "ui/display/KeyboardManager.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/FocusView.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The controls' tests: fonts from the build's resources, the nodes a view draws, and an owner
// that counts its callbacks.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override { ResourceFolder = CANTILUNE_RESOURCE_DIR; }
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        ClsKeyboardManager::FreeInstance();
    }
};

// The nodes a view adds for itself (Draw, then DrawOverlay), without its children.
struct DrawnNodes
{
    explicit DrawnNodes(ClsView& view)
        : node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), view.width, view.height)
    {
        view.Draw(node);
        view.DrawOverlay(node);
        for (ClsDraw* child : node.children)
            all.push_back(child);
    }
    template <class T> std::vector<T*> Of() const
    {
        std::vector<T*> found;
        for (ClsDraw* child : all)
            if (auto* typed = dynamic_cast<T*>(child))
                found.push_back(typed);
        return found;
    }
    ClsViewDraw node;
    std::vector<ClsDraw*> all;
};

inline std::string Bytes(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t rgb[3];
    c.GetBytes(rgb);
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// An owner of controls that keeps what its callbacks were told.
class Owner : public ClsView
{
public:
    bool OnControl(ClsPointer<ClsView> sender)
    {
        senders.push_back(sender.Raw());
        return answer;
    }
    std::vector<ClsView*> senders;
    bool answer = true;
};
