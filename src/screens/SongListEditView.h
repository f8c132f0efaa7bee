#pragma once

#include "core/Pointer.h"
#include "core/String.h"
#include "model/ArrangementSimple.h"
#include "online/DataManager.h"
#include "ui/controls/ButtonView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <functional>

class ClsSong;

// A downloaded song of the removal list, with its red "Remove" button at the right.
class ClsSongListEditRowView : public ClsTableTextRowView
{
public:
    ClsSongListEditRowView();
    ~ClsSongListEditRowView() override;

    template <class T>
    void SetRemoveButton(const ClsPointer<ClsArrangementSimple>& shown, bool (T::*function)(ClsPointer<ClsView>),
                         const ClsPointer<T>& owner)
    {
        arrangement = shown;
        PrepareButton();
        removeButton->SetCallback(function, owner);
    }
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsPointer<ClsArrangementSimple> arrangement;
    // A view of its own (counted), so that the rebuild its click starts cannot free it.
    ClsPointer<ClsButtonView> removeButton;

private:
    void PrepareButton();
    void PlaceButton(int32_t w, int32_t h);
};

// "Edit Songs": the downloaded songs, each with a "Remove" button that deletes the song's audio
// files from the content folder and marks it not downloaded; the song stays in the account and
// can be downloaded again. Removal happens at once, without a question, but never under the
// player's feet: a song that plays or is lined up is refused.
class ClsSongListEditView : public ClsTableView, public ClsDataManagerTarget
{
public:
    ClsSongListEditView() = default;
    ~ClsSongListEditView() override;

    void Build();
    bool OnRemove(ClsPointer<ClsView> sender);
    void OnDataChanged() override;

    // Deletes the song's track files in its folder under base + "audio/": only plain names inside
    // that folder (never the folder itself, "Preview.mp3", an absolute name or one with an empty,
    // "." or ".." part, nor anything reached through a link that leads out of it); a link is
    // removed, never what it points at. Deletes what it can; the first file that could not be
    // deleted is named in failed. True when nothing failed.
    static bool RemoveSongFiles(const ClsSong& song, const ClsString& base, ClsString& failed);
    // Tests replace how a file is deleted (nullptr: unlink).
    static void SetRemoveFileForTests(std::function<bool(const ClsString&)> remove);
};
