#pragma once

#include "core/String.h"
#include "shell/projection/BackgroundHelper.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoRenderer.h"
#include "ui/views/View.h"

#include <cstdint>
#include <memory>

// Draws one background: a vertical two-colour gradient, a picture stretched to the view's exact
// size, a looping WebM video, or a coloured tile with a centred caption; a brightness below 1
// lays a black veil over it. The projection page shows backgrounds full size through it; lists
// and choosers show them as thumbnails.
//
// Pictures and videos are named relative to the content folder's "visual/" folder and come from
// a ClsBackgroundHelper that every view of the same name shares (a process-wide map from name to
// loader): a background is fetched and decoded once however many views show it, and the loader
// goes with the last view that lets it go. Until the loader has it, a picture or video draws
// black.
//
// A video plays into the view's own renderer only while the view is shown on a display. Trees
// already handed to a render thread keep what their video nodes read, so a view may clear or go
// while an old tree is still being drawn.
//
// Application thread only (the map, the views and the loaders live there).
class ClsBackgroundView : public ClsView, public ClsBackgroundHelperTarget
{
public:
    enum Mode : int32_t
    {
        kNothing = 0,
        kGradient = 1,
        kPicture = 2,
        kVideo = 3,
        kCaption = 4,
    };

    ClsBackgroundView() = default;
    ~ClsBackgroundView() override;

    // Drops what is shown (releasing the loader) and shows nothing.
    void Clear();
    // A vertical gradient, from at the top to to at the bottom (bytes red, green, blue).
    void SetGradient(const uint8_t from[3], const uint8_t to[3]);
    // A name containing ".webm" (as written) is a video, any other a picture.
    void SetBackground(const ClsString& backgroundName);
    void SetPicture(const ClsString& backgroundName);
    // A tile of the colour with the text centred in white, in the regular font at the size.
    void SetText(const uint8_t tileColour[3], const ClsString& text, int32_t pixelSize);

    void OnBackgroundLoaded() override;
    bool OnActive(bool isActive) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnScaleChanged() override;
    bool Draw(ClsViewDraw& node) override;

    int32_t GetMode() const { return mode_; }
    const ClsString& GetName() const { return name_; }
    ClsBackgroundHelper* GetLoader() const { return loader_; }
    const ClsSurface& GetPicture() const { return picture_; }
    // The video's renderer (null unless a video is set).
    ClsVideoRenderer* GetRenderer() const { return renderer_.get(); }

    // The loaders alive, and the one of a name (null when none).
    static int32_t LoaderCount();
    static ClsBackgroundHelper* FindLoader(const ClsString& backgroundName);

    // 0 to 1; the owner writes it and asks for a redraw.
    double brightness = 1.0;

private:
    // The map's loader of the name, made (and its first load started) when there is none.
    ClsBackgroundHelper* TakeLoader(const ClsString& backgroundName, bool forVideo);
    void ReleaseLoader();
    void ScalePicture(int32_t newWidth, int32_t newHeight);
    void SizeRenderer(int32_t newWidth, int32_t newHeight, bool keep);

    int32_t mode_ = kNothing;
    uint8_t from_[3] = {0, 0, 0};
    uint8_t to_[3] = {0, 0, 0};
    ClsString name_;
    // Declared before the caption, which measures with it.
    ClsFontHandle captionFont_;
    ClsMeasuredText caption_;
    ClsBackgroundHelper* loader_ = nullptr;
    ClsSurface picture_;
    std::unique_ptr<ClsVideoRenderer> renderer_;
};

// The projection page's background view, with the mark the page sets while the view fades out.
class ClsBackgroundViewEx : public ClsBackgroundView
{
public:
    bool retiring = false;
};
