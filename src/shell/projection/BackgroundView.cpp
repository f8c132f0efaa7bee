/*
 * Draws a view's backdrop: a gradient, a picture, a video or a caption on a plain tile, dimmed by
 * a black veil. Each setter clears the previous kind and records a mode, which the resize,
 * activation, load and draw handlers branch on. Pictures and videos come from a loader found or
 * made by name in one shared map. What the loader already has is used on registering; a download
 * arrives later through OnBackgroundLoaded. The view keeps its own scaled copy of a picture, while
 * a video renderer reads the loader's decoder directly.
 */
#include "shell/projection/BackgroundView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Map.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/GradientFillDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/VideoDraw.h"
#include "ui/draw/ViewDraw.h"

namespace
{
// Every view's loader by background name.
ClsMap<ClsString, ClsBackgroundHelper*>& Loaders()
{
    // Holds plain pointers: TakeLoader creates the loaders and ReleaseLoader deletes them with
    // their last view. Nothing locks the map, so it belongs to one thread.
    static ClsMap<ClsString, ClsBackgroundHelper*> loaders(101);
    return loaders;
}

ClsAnimatedColour Colour(const uint8_t rgb[3])
{
    return ClsAnimatedColour(rgb[0], rgb[1], rgb[2]);
}
} // namespace

ClsBackgroundView::~ClsBackgroundView()
{
    // Unregisters from the loader, which would otherwise call back through a dangling pointer.
    Clear();
}

int32_t ClsBackgroundView::LoaderCount()
{
    return static_cast<int32_t>(Loaders().Count());
}

ClsBackgroundHelper* ClsBackgroundView::FindLoader(const ClsString& backgroundName)
{
    ClsBackgroundHelper** loader = Loaders().Lookup(backgroundName);
    return loader != nullptr ? *loader : nullptr;
}

// The order matters: the renderer uses the decoder inside the loader, so it must be stopped and
// destroyed before ReleaseLoader may delete that loader. Likewise the caption lets go of the font
// before the font closes.
void ClsBackgroundView::Clear()
{
    for (int32_t i = 0; i < 3; ++i)
        from_[i] = to_[i] = 0;
    picture_.Free();
    if (renderer_ != nullptr)
    {
        // Leaves the decoder and frees the frames; trees already built keep the shown frame.
        renderer_->Stop();
        renderer_.reset();
    }
    ReleaseLoader();
    caption_.SetText("");
    caption_.SetFont(nullptr);
    captionFont_.Close();
    mode_ = kNothing;
}

void ClsBackgroundView::ReleaseLoader()
{
    if (loader_ != nullptr)
    {
        // Unregistering comes before the count. With two views on one name, the first to leave
        // finds 1 target and the loader stays; the second finds 0 and deletes it. The entry is
        // looked up by name_, which must therefore keep its value until the end.
        loader_->RemoveTarget(this);
        ClsBackgroundHelper** entry = Loaders().Lookup(name_);
        if (loader_->GetTargetCount() == 0 && entry != nullptr && *entry == loader_)
        {
            Loaders().RemoveKey(name_);
            delete loader_;
        }
        loader_ = nullptr;
    }
    name_ = "";
}

ClsBackgroundHelper* ClsBackgroundView::TakeLoader(const ClsString& backgroundName, bool forVideo)
{
    ClsBackgroundHelper** entry = Loaders().Lookup(backgroundName);
    // A loader that exists is handed out as it is, without loading again; forVideo matters only
    // for a new one.
    if (entry != nullptr)
        return *entry;
    auto* loader = new ClsBackgroundHelper();
    Loaders().Set(backgroundName, loader);
    // A file on disk is there before the answer, with nobody yet to tell; the views read it
    // when they register.
    if (forVideo)
        loader->LoadVideo(backgroundName, true);
    else
        loader->LoadPicture(backgroundName, true);
    return loader;
}

void ClsBackgroundView::SetGradient(const uint8_t from[3], const uint8_t to[3])
{
    Clear();
    for (int32_t i = 0; i < 3; ++i)
    {
        from_[i] = from[i];
        to_[i] = to[i];
    }
    mode_ = kGradient;
    SetNeedsRedraw(true);
}

void ClsBackgroundView::SetBackground(const ClsString& backgroundName)
{
    if (backgroundName.Find(".webm") < 0)
    {
        SetPicture(backgroundName);
        return;
    }
    // Setting the same name again on its only view deletes the loader here and makes a fresh one
    // below, which may try a failed download once more.
    Clear();
    mode_ = kVideo;
    name_ = backgroundName;
    loader_ = TakeLoader(backgroundName, true);
    loader_->AddTarget(this);
    renderer_ = std::make_unique<ClsVideoRenderer>(&loader_->GetVideoDecoder());
    // Sized now: a renderer that starts without a size would take no pictures until a resize.
    SizeRenderer(GetWidth(), GetHeight(), false);
    // A hidden view leaves its renderer unstarted; OnActive starts it when the view is shown.
    if (active != 0)
        renderer_->Start();
    SetNeedsRedraw(true);
}

void ClsBackgroundView::SetPicture(const ClsString& backgroundName)
{
    Clear();
    mode_ = kPicture;
    name_ = backgroundName;
    loader_ = TakeLoader(backgroundName, false);
    loader_->AddTarget(this);
    // True when the file was on disk or another view's loader already has it. Otherwise Draw
    // paints black until OnBackgroundLoaded.
    if (loader_->HasPicture())
        ScalePicture(GetWidth(), GetHeight());
    SetNeedsRedraw(true);
}

void ClsBackgroundView::SetText(const uint8_t tileColour[3], const ClsString& text, int32_t pixelSize)
{
    Clear();
    // The tile uses only from_; to_ stays zero from Clear.
    for (int32_t i = 0; i < 3; ++i)
        from_[i] = tileColour[i];
    mode_ = kCaption;
    caption_.SetText(text);
    if (captionFont_.Open(ClsString(FontFolder, FontRegular), pixelSize))
        caption_.SetFont(&captionFont_);
    SetNeedsRedraw(true);
}

void ClsBackgroundView::OnBackgroundLoaded()
{
    // Each view scales for itself, since views sharing a loader can differ in size.
    if (mode_ == kPicture)
        ScalePicture(GetWidth(), GetHeight());
    else if (mode_ == kVideo && active != 0 && renderer_ != nullptr)
        renderer_->Start();
    SetNeedsRedraw(true);
}

bool ClsBackgroundView::OnActive(bool isActive)
{
    if (mode_ != kVideo || renderer_ == nullptr)
        return true;
    if (!isActive)
    {
        // Nothing decodes for a view that is not shown; its last picture stays.
        renderer_->Leave();
        return true;
    }
    SizeRenderer(GetWidth(), GetHeight(), true);
    renderer_->Start();
    return true;
}

bool ClsBackgroundView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // Gradient and caption need nothing here, as Draw reads the current size.
    if (mode_ == kPicture)
        ScalePicture(newWidth, newHeight);
    else if (mode_ == kVideo)
        SizeRenderer(newWidth, newHeight, true);
    return true;
}

bool ClsBackgroundView::OnScaleChanged()
{
    // The view's own size is unchanged, but the pixels behind it are not, so the picture or the
    // frames are made anew.
    return OnResize(GetWidth(), GetHeight());
}

void ClsBackgroundView::ScalePicture(int32_t newWidth, int32_t newHeight)
{
    // Scaling starts from the loader's full picture each time, so repeated resizing does not add
    // up losses. With a zero size or no picture the copy stays empty, and Draw falls back to
    // black.
    picture_.Free();
    if (loader_ != nullptr && loader_->HasPicture() && newWidth > 0 && newHeight > 0)
        picture_.CreateScaled(loader_->GetPicture(), newWidth, newHeight, GetScale());
}

void ClsBackgroundView::SizeRenderer(int32_t newWidth, int32_t newHeight, bool keep)
{
    if (renderer_ == nullptr)
        return;
    // Frames are sized in scaled pixels: a 640 by 360 view at scale 2 asks for 1280 by 720.
    const int32_t scale = GetScale();
    renderer_->SetFrameSize(newWidth * scale, newHeight * scale, keep);
}

bool ClsBackgroundView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    const ClsAnimatedValue opaque(255);
    // At brightness 0 or below the backdrop is left out, because the veil would cover it
    // completely.
    if (brightness > 0)
    {
        switch (mode_)
        {
        case kGradient:
            node.AddDraw(new ClsGradientFillDraw(0, 0, w, h, Colour(from_), Colour(to_), 255));
            break;
        case kPicture:
            if (picture_.pixels != nullptr)
                node.AddDraw(new ClsSurfaceDraw(picture_, 0, 0, true));
            else
                node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h,
                                             ClsAnimatedColour(0, 0, 0), opaque));
            break;
        case kVideo:
            if (renderer_ != nullptr)
                node.AddDraw(new ClsVideoDraw(*renderer_));
            break;
        case kCaption:
        {
            node.AddDraw(
                new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h, Colour(from_), opaque));
            const int32_t lineHeight = captionFont_.GetLineHeight();
            // Centred both ways: in an 800 by 600 view, a caption 300 wide with a line height of
            // 40 starts at 250, 280. One wider than the view gets a negative start and overhangs
            // both sides equally.
            node.AddDraw(new ClsFontDraw(captionFont_, caption_.text, ClsAnimatedValue((w - caption_.width) / 2),
                                         (h - lineHeight) / 2, ClsAnimatedColour(255, 255, 255), opaque, 0, 0));
            break;
        }
        default:
            break;
        }
    }
    // The veil goes in last so that it lies over the backdrop. A brightness of 0.25 gives 0.75 *
    // 255 = 191.25, cut to an alpha of 191; at 1 or more there is no veil.
    if (brightness < 1)
    {
        // A brightness below 0 is taken as 0: the veil's alpha is a byte.
        const int32_t veil = brightness > 0 ? static_cast<int32_t>((1 - brightness) * 255) : 255;
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), h, ClsAnimatedColour(0, 0, 0),
                                     ClsAnimatedValue(veil)));
    }
    return true;
}
