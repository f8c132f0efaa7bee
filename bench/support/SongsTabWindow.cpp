/*
 * Runs the songs tab in memory: the view is built, its controls are changed by direct calls, and
 * each frame is drawn into a surface and copied to a plain buffer. Open comes first, after which
 * Reset and BuildFromStart can be repeated in that order. Between those two, and after Close,
 * there is no view, so the methods that use it must not be called.
 */
#include "support/SongsTabWindow.h"

#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "ui/draw/ViewDraw.h"

#include <cstring>
#include <memory>

bool ClsSongsTabWindow::Open(const std::string& path, int32_t songs)
{
    if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000))
        return false;
    Reset();
    BuildFromStart();
    frame_.Create(width_, height_, 1);
    screen_.resize(static_cast<size_t>(width_) * height_ * 4);
    Frame();
    return Listed() == songs;
}

// Keeps the database, the settings and the download manager, which only Close lets go.
void ClsSongsTabWindow::Reset()
{
    screen = ClsPointer<ClsPurchaseListView>();
    ClsDataManager::Free();
}

void ClsSongsTabWindow::BuildFromStart()
{
    screen = ClsPointer<ClsPurchaseListView>(new ClsPurchaseListView);
    screen->SetSelf(ClsPointer<ClsView>(screen));
    screen->SetTitle("Songs");
    screen->SetSize(width_, height_, 0, 1.2);
    screen->Build();
    screen->Init();
}

void ClsSongsTabWindow::Close()
{
    screen = ClsPointer<ClsPurchaseListView>();
    ClsDataManager::Free();
    ClsDownloadManager::FreeInstance();
    ClsSettings::Free();
    ClsDatabase::Free();
}

void ClsSongsTabWindow::GroupBy(int32_t groupBy)
{
    for (const ClsPointer<ClsTableRowView>& row : screen->sections[1].rows)
    {
        if (row->tag != ClsPurchaseListView::kGroupTag)
            continue;
        // The cast relies on the tag: a row with kGroupTag must be a toggle row. Setting the
        // selection is followed by an explicit OnRowChanged, which passes the change to the view.
        static_cast<ClsTableToggleRowView*>(row.Raw())->toggle.SetSelection(groupBy);
        screen->OnRowChanged(row->section, row->row);
    }
}

void ClsSongsTabWindow::Type(const char* text)
{
    screen->searchRow->edit.SetText(text);
    screen->OnRowChanged(screen->searchRow->section, screen->searchRow->row);
}

void ClsSongsTabWindow::Frame()
{
    std::unique_ptr<ClsViewDraw> tree(new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                                      ClsAnimatedValue(width_), ClsAnimatedValue(height_)));
    screen->BuildDraw(*tree);
    ClsRect changed;
    int32_t delay = 0;
    const ClsRect all(0, 0, width_, height_);
    tree->Draw(frame_, 255, all, changed, &delay);
    // Copied line by line because the surface's stride may be larger than width * 4, while the
    // screen buffer has no padding.
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(&screen_[static_cast<size_t>(y) * width_ * 4], frame_.pixels + y * frame_.stride,
                    static_cast<size_t>(width_) * 4);
}

int32_t ClsSongsTabWindow::Shown() const
{
    int32_t shown = 0;
    for (int32_t index = 0; index < Listed(); ++index)
        shown += screen->IsRowShown(ClsPurchaseListView::kSongSection, static_cast<uint32_t>(index)) ? 1 : 0;
    return shown;
}

int32_t ClsSongsTabWindow::Listed() const
{
    // Guards the index below when the view has too few sections; Open then sees 0 songs listed.
    if (screen->sections.size() <= ClsPurchaseListView::kSongSection)
        return 0;
    return static_cast<int32_t>(screen->sections[ClsPurchaseListView::kSongSection].rows.size());
}
