#pragma once

#include "core/String.h"
#include "core/Variant.h"
#include "net/SocketHttp.h"
#include "ui/tables/Table2DView.h"
#include "ui/views/ViewCallback.h"

#include <cstdint>
#include <vector>

// The label of the chooser's first tile, which imports the user's own picture or video.
extern ClsString MyPhotosName;

// The screen on which the operator picks a background: a grid of tiles, two a row, read from the
// background index that the content store publishes for a folder ("index.plist", a property
// list): gradients, pictures, videos, and links that open a sub-folder's chooser above this one.
// At the root the first tile imports a picture or WebM video of the user's own into the content
// folder's "visual/User/".
//
// A chosen tile fills the four results (background, its thumbnail, the two gradient colours)
// and tells the owner through the callback; the owner reads them there.
class ClsBackgroundChoiceView : public ClsTable2DView, public ClsSocketHttpTarget
{
public:
    enum Kind : int32_t
    {
        kGradient = 1,
        kPicture = 2,
        kVideo = 3,
        kLink = 4, // also the import tile
    };
    struct Tile
    {
        int32_t kind = 0;
        ClsString name; // the link's text, or the import label
        uint8_t from[3] = {0, 0, 0};
        uint8_t to[3] = {0, 0, 0};
        ClsString picture; // prefix + the picture or video
        ClsString small;   // prefix + its thumbnail
    };
    // Thumbnails of imported pictures, in units (times the screen's scale in pixels).
    static constexpr int32_t kThumbnailWidth = 144;
    static constexpr int32_t kThumbnailHeight = 90;
    // Pictures beyond this many pixels are refused before they are decoded.
    static constexpr uint64_t kMostPixels = 100000000;
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    ClsBackgroundChoiceView();
    ~ClsBackgroundChoiceView() override;

    // The folder of this screen's index ("" at the root, else ending in "/"); starts fetching
    // the index from the content store.
    bool Show(const ClsString& folderPrefix);
    template <class T> void SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& owner)
    {
        callback.Set(function, owner);
    }
    void SetCallback(const ClsViewCallback& other) { callback = other; }

    void OnConnect(int32_t id, int32_t result) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    // Fills the grid from the index.
    void Build();
    bool OnCellSelected(int32_t row, int32_t column) override;
    // The import: the operator picks a file, which is copied under a new name into
    // "visual/User/" with a thumbnail beside it (pictures).
    bool ImportUserFile();

    // The results.
    ClsString background;
    ClsString backgroundSmall;
    uint8_t colourFrom[3] = {0, 0, 0};
    uint8_t colourTo[3] = {0, 0, 0};

    std::vector<Tile> tiles;
    ClsSocketHttp connection;
    ClsString prefix;
    bool requested = false;
    ClsVariant index;
    ClsViewCallback callback;

private:
    bool Chosen();
    void AddTile(const Tile& tile);
    void CloseConnection();
    // Refuses, with the picture message, a copy that cannot be shown; the copy is removed.
    bool RefuseImport(const ClsString& path);
};
