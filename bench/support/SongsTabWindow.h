#pragma once

#include "screens/PurchaseListView.h"
#include "ui/draw/Surface.h"

#include <cstdint>
#include <string>
#include <vector>

// The songs tab as a window's only view, drawn in memory and presented into a headless screen
// (a copy of the drawn area), for the benchmarks that time its build and its search in process.
// It opens the database itself and frees the program's singletons when closed.
class ClsSongsTabWindow
{
public:
    ClsSongsTabWindow(int32_t width, int32_t height) : width_(width), height_(height) {}

    // Opens the database and builds the tab as the library browser does at start-up (the data
    // manager's catalogue loaded by that first build), then presents one frame; false when the
    // database did not open or the tab lists another number of songs than expected.
    bool Open(const std::string& path, int32_t songs);
    // Lets the tab and the data manager go (its catalogue with it), so that the next build starts
    // from nothing; then builds the tab as start-up does.
    void Reset();
    void BuildFromStart();
    void Close();
    // The grouping as its toggle sets it (title or lyrics: the rows stay, refiltered).
    void GroupBy(int32_t groupBy);
    // The field's text reaching the screen; without an application loop the refilter runs at
    // once (the delays of the field and the search timer are left out).
    void Type(const char* text);
    // The window's new draw tree, its render pass and the copy onto the screen.
    void Frame();
    // Song rows shown, and listed (shown or not).
    int32_t Shown() const;
    int32_t Listed() const;

    ClsPointer<ClsPurchaseListView> screen;

private:
    int32_t width_;
    int32_t height_;
    ClsSurface frame_;
    std::vector<uint8_t> screen_;
};
