/*
 * Fetches a folder's index from the content store, shows it as a two-column grid of tiles and
 * turns a click into the result fields that the owner reads. Show opens the connection, OnConnect
 * sends one GET, and OnReceivedResponse parses the reply into index and calls Build. Build keeps
 * tiles and grid cells in step, so a cell's row and column give its place in tiles. OnCellSelected
 * then opens a sub-folder's chooser, imports a user's file or takes the tile's values. A choice
 * and an import both end in Chosen, which calls the owner only after the results are filled.
 */
#include "screens/BackgroundChoiceView.h"

#include "core/DeploymentSettings.h"
#include "core/File.h"
#include "core/Globals.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/Plist.h"
#include "core/Xml.h"
#include "core/XmlParser.h"
#include "net/HttpMessage.h"
#include "platform/FileDialog.h"
#include "platform/Files.h"
#include "player/ArrangementPlayer.h"
#include "shell/ProgramConstants.h"
#include "shell/projection/BackgroundView.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/ImageScale.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

#include <random>

// Holds this text only until the first chooser is constructed, because the constructor assigns a
// longer label.
ClsString MyPhotosName = "My Photos";

namespace
{
const uint8_t kCaptionGrey[3] = {128, 128, 128};
constexpr int32_t kCaptionSize = 12;

// The member of a dictionary, or null when the value is no dictionary or lacks the key.
ClsVariant* Member(const ClsVariant& dictionary, const char* key)
{
    if (dictionary.GetType() != ClsVariant::kDictionary)
        return nullptr;
    ClsVariant::Node* node = dictionary.FindMember(ClsVariant(key));
    // The result points at the node's own value, not at a copy, so it must not be kept once the
    // dictionary is changed or replaced.
    return node != nullptr ? &node->value : nullptr;
}

// A text member that may become part of a file name: inside its folder, never climbing out.
bool SafeName(const ClsVariant& dictionary, const char* key, ClsString& out)
{
    ClsVariant* value = Member(dictionary, key);
    if (value == nullptr || value->GetType() != ClsVariant::kText)
        return false;
    // The text is written before it is judged, so a caller may use it only when the function
    // returns true.
    out = value->GetText();
    return !out.IsEmpty() && IsSafeRelativePath(out);
}

// Fails only when the key is missing or is no dictionary; the channels themselves are optional.
// OnCellSelected later copies these bytes into the results.
bool ReadColour(const ClsVariant& dictionary, const char* key, uint8_t colour[3])
{
    ClsVariant* value = Member(dictionary, key);
    if (value == nullptr || value->GetType() != ClsVariant::kDictionary)
        return false;
    const char* channels[3] = {"Red", "Green", "Blue"};
    for (int32_t i = 0; i < 3; ++i)
    {
        ClsVariant* channel = Member(*value, channels[i]);
        // Only the low eight bits are kept: 255 stays 255, while 256 gives 0. A missing channel
        // reads as 0, so a colour with Red 255 alone becomes 255, 0, 0.
        colour[i] = channel != nullptr ? static_cast<uint8_t>(channel->AsInt() & 0xFF) : 0;
    }
    return true;
}

// The stored ending of a chosen file, or "" for one that is not taken.
const char* StoredEnding(const ClsString& path)
{
    struct Ending
    {
        const char* chosen;
        const char* stored;
    };
    // The match is exact, so a mixed-case ending such as ".Jpg" is not taken. The stored forms
    // come down to three, which lets ImportUserFile test for ".webm" and ".jpg" and treat the rest
    // as PNG.
    static const Ending endings[] = {{".jpg", ".jpg"},   {".JPG", ".jpg"}, {".jpeg", ".jpg"}, {".JPEG", ".jpg"},
                                     {".png", ".png"},   {".PNG", ".png"}, {".webm", ".webm"}, {".WEBM", ".webm"}};
    for (const Ending& ending : endings)
    {
        const size_t length = std::char_traits<char>::length(ending.chosen);
        // The path must be longer than the ending, so a file named just ".jpg" with nothing before
        // it is not taken.
        if (path.Length() > length && path.Right(length) == ending.chosen)
            return ending.stored;
    }
    return "";
}

// Draws eight letters from a to z, about 209 billion possible names. A repeat is unlikely but
// possible, so ImportUserFile still checks the disk. Each thread seeds its own generator once, and
// so needs no lock.
ClsString RandomName()
{
    static thread_local std::mt19937 generator{std::random_device{}()};
    // Nine zeroed bytes for eight letters: the last one stays 0 and ends the string.
    char letters[9] = {};
    for (int32_t i = 0; i < 8; ++i)
        letters[i] = static_cast<char>('a' + generator() % 26);
    return ClsString(letters);
}
} // namespace

ClsBackgroundChoiceView::ClsBackgroundChoiceView()
{
    MyPhotosName = "My Photos or Videos";
    // The only place where this view becomes the connection's target. CloseConnection takes that
    // away again, so one chooser fetches one index in its life.
    connection.SetTarget(this, 0);
}

ClsBackgroundChoiceView::~ClsBackgroundChoiceView()
{
    // An index still on its way must never reach a chooser that is gone.
    CloseConnection();
    callback.Clear();
    tiles.clear();
}

// Detaches the target before closing, so nothing the connection reports while shutting down is
// sent to this view. It runs after a failure, after the reply and from the destructor, so it has
// to cope with a connection that is already closed.
void ClsBackgroundChoiceView::CloseConnection()
{
    connection.SetTarget(nullptr, 0);
    if (connection.IsOpen())
        connection.Close(kCloseTimeoutMs);
}

// A failed connection is only logged: the screen still opens, with an empty grid, and the return
// value is that of Init. The prefix is stored first because OnConnect builds the request path from
// it.
bool ClsBackgroundChoiceView::Show(const ClsString& folderPrefix)
{
    prefix = folderPrefix;
    SetTitle("Background");
    const ClsString host = ClsDeploymentSettings::Get().GetString("ContentHost");
    if (!connection.Open(false, true) || !connection.Connect(host, false))
    {
        Log("Error: ClsBackgroundChoiceView::Show cannot connect to %s\n", host.CStr());
        CloseConnection();
    }
    // No rows yet, two columns. OnCellSelected multiplies the row by the same 2, so the two must
    // change together.
    ResizeCellGrid(0, 2);
    return Init();
}

void ClsBackgroundChoiceView::OnConnect(int32_t, int32_t result)
{
    if (result != 0)
    {
        Log("Error: ClsBackgroundChoiceView could not connect for the index of \"%s\"\n", prefix.CStr());
        CloseConnection();
        return;
    }
    // A second connect report must not send the request again.
    if (requested)
        return;
    requested = true;
    ClsHttpMessage get;
    get.method = "GET";
    get.host = ClsDeploymentSettings::Get().GetString("ContentHost");
    // At the root the prefix is empty and the path is "/contentV1/visual2/index.plist"; in a
    // folder the encoded prefix stands before the file name.
    get.path = ClsString(ClsString("/contentV1/visual2/", UrlEncode(prefix)), "index.plist");
    if (!connection.SendRequest(get, nullptr, 0))
    {
        Log("Error: ClsBackgroundChoiceView the index request could not be sent\n");
        CloseConnection();
    }
}

void ClsBackgroundChoiceView::OnReceivedResponse(int32_t, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                                 bool*)
{
    ClsLogScope scope("ClsBackgroundChoiceView::OnReceivedResponse(%s, %d)\n", ok ? "yes" : "no",
                      response != nullptr ? response->status : 0);
    // One reply is all this view waits for, so the connection is closed whatever the outcome. A
    // failed request or a status outside 200 to 299 leaves index and grid as they were.
    CloseConnection();
    if (!ok || response == nullptr || response->status < 200 || response->status > 299)
        return;
    ClsString text(body, size);
    ClsXml document;
    ClsString error;
    if (!ClsXmlParser().Parse(text, document, error))
    {
        Log("Error: %s\n", error.CStr());
        return;
    }
    // Skips nodes that are not elements, such as comments, up to the root element. Only that first
    // element is tried, and the loop ends there whether or not it can be read.
    for (const ClsXml* node = document.firstChild; node != nullptr; node = node->nextSibling)
    {
        if (node->type != ClsXml::kElement)
            continue;
        // Read into a local value first, so a property list that fails half way does not damage
        // index.
        ClsVariant read;
        if (ReadPlistNode(node, read))
        {
            index = read;
            Build();
        }
        return;
    }
}

// Adds one cell to the grid and one entry to tiles. The two must be added together and in the same
// order, or a click would pick the wrong tile.
void ClsBackgroundChoiceView::AddTile(const Tile& tile)
{
    // Leaves 20 units beside the two columns and gives each a 16:9 shape: a view 420 wide has
    // tiles of 200 by 112, the half unit being dropped.
    const int32_t width = (GetWidth() - 20) / 2;
    ClsPointer<ClsBackgroundView> view(new ClsBackgroundView());
    view->SetSize(width, width * 9 / 16, 0, 1.2);
    switch (tile.kind)
    {
    case kGradient:
        view->SetGradient(tile.from, tile.to);
        break;
    case kPicture:
    // A video is shown by its thumbnail too, so filling the grid opens no video.
    case kVideo:
        view->SetPicture(tile.small);
        break;
    default:
        // Links arrive here, the import tile among them: they have a name to show but no picture
        // or colours.
        view->SetText(kCaptionGrey, tile.name, kCaptionSize);
        break;
    }
    ClsPointer<ClsTableGenericRowView> cell(new ClsTableGenericRowView());
    cell->SetBackgroundColour(ClsAnimatedColour(0, 0, 0));
    cell->SetContentView(ClsPointer<ClsView>(view), false);
    cell->SetSelectable(true);
    AddCell(ClsPointer<ClsTableRowView>(cell));
    tiles.push_back(tile);
}

void ClsBackgroundChoiceView::Build()
{
    Clear();
    tiles.clear();
    // Without an index the grid is left empty, and at the root the import tile is missing as well.
    if (index.GetType() != ClsVariant::kDictionary)
    {
        EndUpdate();
        return;
    }
    // The subscribed list wins when it is an array with at least one entry; a missing or empty one
    // falls back to the general list.
    ClsVariant* list = Member(index, "backgroundsSubscribed");
    if (list == nullptr || list->GetType() != ClsVariant::kArray || list->GetElements().Count() == 0)
        list = Member(index, "backgrounds");

    // The import tile must come first and only at the root, because OnCellSelected knows it by the
    // empty prefix and place 0, not by its kind.
    if (prefix.IsEmpty())
    {
        Tile import;
        import.kind = kLink;
        import.name = MyPhotosName;
        AddTile(import);
    }
    if (list != nullptr && list->GetType() == ClsVariant::kArray)
    {
        const auto& elements = list->GetElements();
        for (uint32_t i = 0; i < elements.Count(); ++i)
        {
            const ClsVariant& element = elements[i];
            if (element.GetType() != ClsVariant::kDictionary)
                continue;
            Tile tile;
            ClsString name;
            ClsString small;
            // The first test that matches decides the kind, so an entry with both colours and a
            // picture becomes a gradient. Entries that match nothing, or whose names are refused,
            // add no tile, so places in tiles can differ from those in the list.
            if (Member(element, "link") != nullptr)
            {
                // A link names a folder of the store inside this one.
                if (!SafeName(element, "link", name))
                    continue;
                tile.kind = kLink;
                tile.name = name;
            }
            else if (ReadColour(element, "ColourFrom", tile.from) && ReadColour(element, "ColourTo", tile.to))
            {
                tile.kind = kGradient;
            }
            else if (Member(element, "Picture") != nullptr && Member(element, "PictureSmall") != nullptr)
            {
                if (!SafeName(element, "Picture", name) || !SafeName(element, "PictureSmall", small))
                    continue;
                tile.kind = kPicture;
            }
            else if (Member(element, "video") != nullptr && Member(element, "videoSmall") != nullptr)
            {
                if (!SafeName(element, "video", name) || !SafeName(element, "videoSmall", small))
                    continue;
                tile.kind = kVideo;
            }
            else
            {
                continue;
            }
            if (tile.kind == kPicture || tile.kind == kVideo)
            {
                // Names in the index are relative to its own folder: prefix "Nature/" and name
                // "lake.jpg" give "Nature/lake.jpg".
                tile.picture = ClsString(prefix, name);
                tile.small = ClsString(prefix, small);
            }
            AddTile(tile);
        }
    }
    EndUpdate();
}

bool ClsBackgroundChoiceView::OnCellSelected(int32_t row, int32_t column)
{
    if (row < 0 || column < 0 || column > 1)
        return false;
    // Row 2, column 1 is place 5. With five tiles the last row is half full, and the size test
    // refuses that empty cell.
    const size_t at = static_cast<size_t>(row) * 2 + static_cast<size_t>(column);
    if (at >= tiles.size())
        return false;
    // Tested before the link branch because the import tile is a kLink too and would otherwise
    // open a folder named after its label.
    if (prefix.IsEmpty() && at == 0)
    {
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
        if (player != nullptr && player->IsPlaying())
        {
            ClsMessageView::Show(ApplicationName.CStr(), "Please stop playback whilst chosing user pictures.");
            return false;
        }
        return ImportUserFile();
    }
    const Tile& tile = tiles[at];
    if (tile.kind == kLink)
    {
        ClsStackView* stack = dynamic_cast<ClsStackView*>(GetParent().Raw());
        if (stack == nullptr)
            return false;
        // The folder's chooser gets a longer prefix: "" and link "Nature" give "Nature/", and link
        // "Lakes" below that gives "Nature/Lakes/". It also gets this chooser's callback, so the
        // owner is told whichever level the choice is made on, with that level's view as sender.
        ClsPointer<ClsBackgroundChoiceView> folder(new ClsBackgroundChoiceView());
        folder->Show(ClsString(ClsString(prefix, tile.name), "/"));
        folder->SetSize(GetWidth(), GetHeight(), 0, 1.2);
        folder->SetCallback(callback);
        return stack->Push(ClsPointer<ClsStackableView>(folder), ClsPointer<ClsStackableView>(GetSelf(), this));
    }
    if (tile.kind == kGradient)
    {
        // Empty names mark the choice as a gradient; the display settings test for an empty
        // background to decide what to draw.
        background = "";
        backgroundSmall = "";
        for (int32_t i = 0; i < 3; ++i)
        {
            colourFrom[i] = tile.from[i];
            colourTo[i] = tile.to[i];
        }
    }
    else
    {
        background = tile.picture;
        backgroundSmall = tile.small;
        for (int32_t i = 0; i < 3; ++i)
            colourFrom[i] = colourTo[i] = 0;
    }
    return Chosen();
}

bool ClsBackgroundChoiceView::Chosen()
{
    // Without an owner to tell, the choice stands as made.
    if (!callback.IsSet())
        return true;
    return callback.Call(*this);
}

// Called only once the copy exists. The path is that of the copy, so the user's own file stays.
// The result is false in every case, so callers can return it directly.
bool ClsBackgroundChoiceView::RefuseImport(const ClsString& path)
{
    RemoveFile(path);
    ClsMessageView::Show("Error", "Failed to load picture");
    return false;
}

// Chooses, copies, checks the copy and only then fills the results. Steps that fail before the
// copy just return; those that fail after it go through RefuseImport, so no unusable file stays in
// the folder. A failed or cancelled import leaves the earlier results unchanged.
bool ClsBackgroundChoiceView::ImportUserFile()
{
    ClsLogScope scope("ClsBackgroundChoiceView::ImportUserFile()\n");
    ClsList<ClsString> extensions;
    for (const char* extension : {"jpeg", "jpg", "png", "webm"})
        extensions.Append(ClsString(extension));
    ClsString chosen;
    ClsString failure;
    if (!ChooseFileToOpen(chosen, extensions, &failure))
    {
        if (!failure.IsEmpty())
            ClsMessageView::Show("Error", "%s", failure.CStr());
        return false;
    }
    const ClsString folder = ClsString(ClsString(ContentFolder, VisualFolder), UserPicturesFolder);
    CreateFolders(folder);
    // The ending is checked again here, whatever the dialog let through; an empty one means the
    // file is not taken.
    const char* ending = StoredEnding(chosen);
    if (*ending == 0)
    {
        ClsMessageView::Show("Error", "Only JPG, PNG or WEBM files are supported.");
        return false;
    }

    // A fresh name; the copy never replaces a file, so a name taken meanwhile is drawn again.
    ClsString name;
    ClsString path;
    bool copied = false;
    for (int32_t attempt = 0; attempt < 100 && !copied; ++attempt)
    {
        name = RandomName();
        path = ClsString(ClsString(folder, name), ending);
        if (FileExists(path))
            continue;
        copied = CopyRegularFile(chosen, path);
        // If the copy failed but the path now exists, the name is treated as taken since the test
        // above, and the loop draws another.
        if (!copied && !FileExists(path))
            break; // the source cannot be copied: no other name helps
    }
    if (!copied)
    {
        Log("Error: ClsBackgroundChoiceView::ImportUserFile could not copy %s\n", chosen.CStr());
        return false;
    }
    // Relative to the visual folder, like the names from the index, so the results do not contain
    // the content folder's place on this machine.
    const ClsString stored = ClsString(ClsString(UserPicturesFolder, name), ending);

    if (ClsString(ending) == ".webm")
    {
        ClsVideoDecoder decoder;
        const bool opened = decoder.Open(path);
        // Closed before the result is judged, because RefuseImport deletes the file and an open
        // one may not be removable.
        decoder.Close();
        if (!opened)
            return RefuseImport(path);
        background = stored;
        backgroundSmall = stored;
    }
    else
    {
        // The size the file claims is judged before any pixel is decoded.
        uint32_t width = 0;
        uint32_t height = 0;
        // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. The
        // pixel limit itself is allowed, so 10000 x 10000 meets it exactly and 10001 x 10000 does
        // not.
        if (!ReadPictureSize(path, width, height) || width == 0 || height == 0 || width > PictureSideLimit ||
            height > PictureSideLimit || static_cast<uint64_t>(width) * height > kMostPixels)
        {
            Log("Error: ClsBackgroundChoiceView::ImportUserFile %s is no picture of a size that can be shown "
                "(%u x %u)\n",
                chosen.CStr(), width, height);
            return RefuseImport(path);
        }
        ClsSurface picture;
        const bool loaded = ClsString(ending) == ".jpg" ? LoadJpeg(path, picture) : LoadPng(path, picture);
        if (!loaded)
            return RefuseImport(path);
        background = stored;
        // The full picture serves as its own thumbnail until a smaller one has been saved, so a
        // failure to scale or save does not fail the import.
        backgroundSmall = stored;
        const int32_t scale = std::max(1, GetScale());
        ClsSurface thumbnail;
        // Create takes units and a scale, while ScaleImage32 takes pixels: at scale 2 the 144 by
        // 90 thumbnail is 288 by 180 pixels.
        const int32_t tw = kThumbnailWidth * scale;
        const int32_t th = kThumbnailHeight * scale;
        if (thumbnail.Create(kThumbnailWidth, kThumbnailHeight, scale) &&
            ScaleImage32(picture.pixels, picture.right - picture.left, picture.bottom - picture.top, picture.stride,
                         thumbnail.pixels, tw, th, thumbnail.stride))
        {
            for (int32_t y = 0; y < th; ++y)
            {
                // Rows are stepped by stride, which may differ from tw * 4. The loop below sets
                // the fourth byte of each pixel to 255 and leaves the other three as scaled.
                uint8_t* row = thumbnail.pixels + static_cast<ptrdiff_t>(y) * thumbnail.stride;
                for (int32_t x = 0; x < tw; ++x)
                    row[x * 4 + 3] = 255;
            }
            // A picture stored as "abcdefgh.png" gets "abcdefgh(sm).jpg": the thumbnail is a JPEG
            // whatever the original was.
            const ClsString smallName = ClsString(name, "(sm).jpg");
            if (SaveJpeg(ClsString(folder, smallName), thumbnail))
                backgroundSmall = ClsString(UserPicturesFolder, smallName);
        }
    }
    // Clears the colours of a gradient chosen earlier, as OnCellSelected does for a picture tile.
    for (int32_t i = 0; i < 3; ++i)
        colourFrom[i] = colourTo[i] = 0;
    return Chosen();
}
