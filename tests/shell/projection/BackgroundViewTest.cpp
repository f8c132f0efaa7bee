// The background view: what each kind of background draws, at each brightness; one loader per
// name shared by every view and gone with the last; videos that decode only while shown; and
// cross-fades of videos and pictures while a render thread draws the trees.
#include "shell/projection/BackgroundView.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "support/OnLoop.h"
#include "support/PictureFixtures.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/VideoFiles.h"
#include "support/Wait.h"
#include "ui/display/HeadlessDisplay.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/GradientFillDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Checks background views at three depths: the draw nodes they emit, the pixels those nodes give,
// and their life on a running display. Build makes a node tree from a view without a display,
// Kinds names its nodes in order, and Render paints it on a surface. Views with the same
// background name share one ClsBackgroundHelper, found by that name, and TearDown demands that
// none is left, so a test must let go of or clear every view it made. Tests that fetch set the
// content host before the background and then pump the sockets, while video frames are waited for
// and read under their mutex.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// A 4 x 3 RGB picture: red, green, blue and white in its corners, grey between.
std::string CornerPng()
{
    PngFixture picture;
    picture.width = 4;
    picture.height = 3;
    picture.colourType = 2;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            // Grey for the eight pixels that are no corner. Four different corners make a flipped,
            // mirrored or channel-swapped picture show up in a single corner pixel.
            std::vector<uint16_t> rgb{128, 128, 128};
            if (x == 0 && y == 0)
                rgb = {255, 0, 0};
            else if (x == 3 && y == 0)
                rgb = {0, 255, 0};
            else if (x == 0 && y == 2)
                rgb = {0, 0, 255};
            else if (x == 3 && y == 2)
                rgb = {255, 255, 255};
            picture.samples.insert(picture.samples.end(), rgb.begin(), rgb.end());
        }
    return EncodePng(picture);
}

ClsPointer<ClsBackgroundViewEx> Sized(int32_t w = kW, int32_t h = kH)
{
    // The size is given before any background, so the first picture is already resampled to the
    // size the test asked for.
    ClsPointer<ClsBackgroundViewEx> view(new ClsBackgroundViewEx);
    view->SetPosition(0, 0, 0, 2, 1.2);
    view->SetSize(w, h, 0, 1.2);
    return view;
}

std::unique_ptr<ClsViewDraw> Build(ClsView& view)
{
    // The node takes the view's own opacity and geometry, and Draw then hangs the content under it
    // as children. The caller owns the tree.
    auto node = std::make_unique<ClsViewDraw>(view.opacity, view.x, view.y, view.width, view.height);
    view.Draw(*node);
    return node;
}

// The view's nodes drawn over a ground of (9, 99, 199), so that what a node leaves shows.
void Render(ClsView& view, ClsSurface& surface)
{
    // ASSERT needs a function that returns void, so the surface is handed back through the
    // parameter.
    ASSERT_TRUE(surface.Create(view.GetWidth(), view.GetHeight(), 1));
    for (int32_t i = 0; i < view.GetWidth() * view.GetHeight(); ++i)
    {
        uint8_t* p = surface.pixels + i * 4;
        p[0] = 9, p[1] = 99, p[2] = 199, p[3] = 255;
    }
    std::unique_ptr<ClsViewDraw> node = Build(view);
    // These two only receive what Draw reports; nothing here reads them.
    ClsRect changed;
    int32_t delay = 0;
    node->Draw(surface, 255, ClsRect(0, 0, view.GetWidth(), view.GetHeight()), changed, &delay);
}

// Gives red, green and blue and leaves alpha out, since callers compare colours only.
std::vector<int32_t> Pixel(const ClsSurface& surface, int32_t x, int32_t y)
{
    const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
    return {p[0], p[1], p[2]};
}

// The limit holds for each channel by itself and includes its end: at tolerance 6, 127 against 133
// passes and 126 against 133 fails. Tolerance 0 asks for the exact colour.
bool Near(const std::vector<int32_t>& have, const std::vector<int32_t>& want, int32_t tolerance)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(have[i] - want[i]) > tolerance)
            return false;
    return true;
}

std::string Describe(const std::vector<int32_t>& rgb)
{
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// The kinds of the view's nodes, in order.
std::vector<std::string> Kinds(ClsView& view)
{
    std::unique_ptr<ClsViewDraw> node = Build(view);
    std::vector<std::string> kinds;
    for (ClsDraw* child : node->children)
    {
        // The alpha is part of the name because a caption's ground and the black laid over for
        // brightness are both rects; "rect 255" and "rect 127" tell them apart. A node of no
        // listed kind becomes "?", so it fails a comparison instead of going unseen.
        if (auto* rect = dynamic_cast<ClsRectDraw*>(child))
            kinds.push_back("rect " + std::to_string(static_cast<int32_t>(rect->alpha.value)));
        else if (dynamic_cast<ClsGradientFillDraw*>(child) != nullptr)
            kinds.push_back("gradient");
        else if (dynamic_cast<ClsSurfaceDraw*>(child) != nullptr)
            kinds.push_back("picture");
        else if (dynamic_cast<ClsVideoDraw*>(child) != nullptr)
            kinds.push_back("video");
        else if (dynamic_cast<ClsFontDraw*>(child) != nullptr)
            kinds.push_back("text");
        else
            kinds.push_back("?");
    }
    return kinds;
}

// Content goes to a temporary folder while resources come from the build's own; both globals are
// put back after each test.
class BackgroundViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OpenLogFile(ClsString((folder / "test.log").c_str()), false);
        oldContent_ = ContentFolder;
        oldResources_ = ResourceFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        png = CornerPng();
    }
    void TearDown() override
    {
        // Every test lets its views go: no loader may outlive them.
        EXPECT_EQ(ClsBackgroundView::LoaderCount(), 0);
        ClsDeploymentSettings::Get().Set("ContentHost", "");
        ContentFolder = oldContent_;
        ResourceFolder = oldResources_;
        CloseLogFile();
    }

    std::string Local(const std::string& name) const { return folder / ("content/visual/" + name); }
    // Encodes next to the content folder and then copies, so that only the finished file appears
    // under visual/. A failed ASSERT ends this helper only, and the test goes on without the
    // video.
    void MakeVideo(const std::string& name, int32_t frames = 10)
    {
        const std::string made = folder / ("made-" + name);
        ASSERT_TRUE(MakeTestVideo(made, "libvpx-vp9", 64, 36, frames, 25));
        WriteWholeFile(Local(name), ReadWholeFile(made));
    }

    TempFolder folder;
    std::string png;

private:
    ClsString oldContent_;
    ClsString oldResources_;
};
} // namespace

TEST_F(BackgroundViewTest, EachKindAtEachBrightness)
{
    WriteWholeFile(Local("Corners.png"), png);
    const uint8_t red[3] = {200, 0, 0};
    const uint8_t blue[3] = {0, 0, 200};
    const uint8_t green[3] = {0, 120, 60};
    struct Case
    {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the three colours are
        // passed to every case, whether it uses them or not.
        void (*set)(ClsBackgroundView&, const uint8_t*, const uint8_t*, const uint8_t*);
        std::vector<std::string> kinds; // at brightness 1
        // Expected colours at full brightness: top left, bottom right.
        std::vector<int32_t> topLeft;
        std::vector<int32_t> bottomRight;
    } cases[] = {
        {"gradient", [](ClsBackgroundView& v, const uint8_t* a, const uint8_t* b, const uint8_t*) { v.SetGradient(a, b); },
         {"gradient"}, {200, 0, 0}, {0, 0, 200}},
        {"picture", [](ClsBackgroundView& v, const uint8_t*, const uint8_t*, const uint8_t*) { v.SetBackground("Corners.png"); },
         {"picture"}, {255, 0, 0}, {255, 255, 255}},
        {"caption", [](ClsBackgroundView& v, const uint8_t*, const uint8_t*, const uint8_t* c) { v.SetText(c, "Psalm", 14); },
         {"rect 255", "text"}, {0, 120, 60}, {0, 120, 60}},
        {"nothing", [](ClsBackgroundView& v, const uint8_t*, const uint8_t*, const uint8_t*) { v.Clear(); },
         {}, {9, 99, 199}, {9, 99, 199}},
    };
    for (const Case& c : cases)
    {
        for (double brightness : {1.0, 0.5, 0.0})
        {
            SCOPED_TRACE(std::string(c.name) + " at brightness " + std::to_string(brightness));
            // A new view for each brightness, so nothing drawn or loaded for the last one can
            // carry over.
            ClsPointer<ClsBackgroundViewEx> view = Sized();
            c.set(*view, red, blue, green);
            view->brightness = brightness;
            // At 0 the content is left out and a single opaque black rect remains, even for the
            // view with no background. At 1 nothing is laid over, and in between the black rect
            // follows the content.
            std::vector<std::string> kinds = brightness > 0 ? c.kinds : std::vector<std::string>();
            // int(0.5 * 255) is 127, so a caption at half brightness gives "rect 255", "text",
            // "rect 127".
            if (brightness == 0.5)
                kinds.push_back("rect 127");
            else if (brightness == 0)
                kinds.push_back("rect 255");
            EXPECT_EQ(Kinds(*view), kinds);

            ClsSurface surface;
            Render(*view, surface);
            std::vector<int32_t> topLeft = c.topLeft;
            std::vector<int32_t> bottomRight = c.bottomRight;
            for (int32_t i = 0; i < 3; ++i)
            {
                // Black at alpha int((1 - brightness) x 255) over the content.
                const int32_t veil = static_cast<int32_t>((1 - brightness) * 255);
                // At half brightness the veil is 127, so a red of 200 becomes 200 * 128 / 255 =
                // 100. With no background the ground is dimmed the same way: its 99 becomes 49.
                topLeft[i] = topLeft[i] * (255 - veil) / 255;
                bottomRight[i] = bottomRight[i] * (255 - veil) / 255;
            }
            // The tolerance leaves room for rounding in the blend and for gradient steps that do
            // not quite reach the end colour.
            EXPECT_TRUE(Near(Pixel(surface, 0, 0), topLeft, 6)) << Describe(Pixel(surface, 0, 0));
            EXPECT_TRUE(Near(Pixel(surface, kW - 1, kH - 1), bottomRight, 6))
                << Describe(Pixel(surface, kW - 1, kH - 1));
        }
    }
}

TEST_F(BackgroundViewTest, BrightnessOutsideZeroToOneIsTakenAtItsLimit)
{
    const uint8_t red[3] = {200, 0, 0};
    ClsPointer<ClsBackgroundViewEx> view = Sized();
    view->SetGradient(red, red);
    // Unlimited, this would ask for an alpha of (1 + 1) * 255 = 510; it draws as brightness 0
    // does.
    view->brightness = -1;
    EXPECT_EQ(Kinds(*view), std::vector<std::string>{"rect 255"});
    // Unlimited, the alpha would be -255; taken as 1, it adds no rect at all.
    view->brightness = 2;
    EXPECT_EQ(Kinds(*view), std::vector<std::string>{"gradient"});
}

TEST_F(BackgroundViewTest, PictureIsStretchedToTheExactSizeAndOpaque)
{
    WriteWholeFile(Local("Corners.png"), png);
    // The first size keeps the picture's 4 to 3 shape and the others give it up: 200 x 20 is far
    // wider, and 3 x 90 shrinks it across while stretching it down.
    for (auto [w, h] : {std::pair{kW, kH}, std::pair{200, 20}, std::pair{3, 90}})
    {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ClsPointer<ClsBackgroundViewEx> view = Sized(w, h);
        view->SetPicture("Corners.png");
        const ClsSurface& picture = view->GetPicture();
        // An ASSERT, because the loop below reads through this pointer.
        ASSERT_NE(picture.pixels, nullptr);
        EXPECT_EQ(picture.right, w);
        EXPECT_EQ(picture.bottom, h);
        bool opaque = true;
        for (int32_t i = 0; i < w * h; ++i)
            opaque = opaque && picture.pixels[i * 4 + 3] == 255;
        EXPECT_TRUE(opaque);
        // A resize resamples to the new size.
        view->SetSize(w + 10, h + 5, 0, 1.2);
        // The picture is asked for again after the resize and must have its new size at once, with
        // no draw in between.
        EXPECT_EQ(view->GetPicture().right, w + 10);
        EXPECT_EQ(view->GetPicture().bottom, h + 5);
    }
}

TEST_F(BackgroundViewTest, CaptionIsCentredInWhite)
{
    const uint8_t colour[3] = {0, 120, 60};
    ClsPointer<ClsBackgroundViewEx> view = Sized(240, 120);
    view->SetText(colour, "Worship", 30);
    ClsSurface surface;
    Render(*view, surface);
    int32_t left = -1, right = -1, top = -1, bottom = -1;
    // The ground has no red and the text is white, so red above 128 marks a pixel of the text.
    // Rows are scanned downwards: the first hit sets top, the latest sets bottom, while left and
    // right widen over all rows.
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 240; ++x)
            if (Pixel(surface, x, y)[0] > 128)
            {
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
                top = top < 0 ? y : top;
                bottom = y;
            }
    // Left stays -1 when no text was drawn, and the measurements below would then mean nothing.
    ASSERT_GE(left, 0);
    EXPECT_NEAR((left + right) / 2.0, 120, 3);
    // The line box (36 high) is centred; capitals and descender-free text sit in its upper part.
    EXPECT_GT(top, (120 - 36) / 2);
    // In the 120 high view the box runs from row 42 to row 78, and the text must lie strictly
    // between them.
    EXPECT_LT(bottom, (120 + 36) / 2);
    EXPECT_TRUE(Near(Pixel(surface, 0, 0), {0, 120, 60}, 0));
    view->Clear();
    EXPECT_EQ(view->GetMode(), ClsBackgroundView::kNothing);
    EXPECT_TRUE(Kinds(*view).empty());
}

TEST_F(BackgroundViewTest, WebmInTheNameIsAVideoAsWritten)
{
    MakeVideo("Loop.webm");
    // Good PNG bytes under this name, so the black result below comes from the name and not from
    // the content.
    WriteWholeFile(Local("Loop.WEBM"), png);
    ClsPointer<ClsBackgroundViewEx> video = Sized();
    video->SetBackground("Loop.webm");
    EXPECT_EQ(video->GetMode(), ClsBackgroundView::kVideo);
    ASSERT_NE(video->GetRenderer(), nullptr);
    EXPECT_EQ(Kinds(*video), std::vector<std::string>{"video"});
    ClsPointer<ClsBackgroundViewEx> capitals = Sized();
    capitals->SetBackground("Loop.WEBM");
    EXPECT_EQ(capitals->GetMode(), ClsBackgroundView::kPicture);
    EXPECT_EQ(capitals->GetRenderer(), nullptr);
    // Not ".jpg" or ".png": never read as a picture, black.
    EXPECT_EQ(capitals->GetPicture().pixels, nullptr);
    // A picture that cannot be shown still covers what lies under it with opaque black, whereas a
    // view in mode kNothing emits no node and lets it show.
    EXPECT_EQ(Kinds(*capitals), std::vector<std::string>{"rect 255"});
}

TEST_F(BackgroundViewTest, OneLoaderPerNameGoneWithTheLastView)
{
    WriteWholeFile(Local("Corners.png"), png);
    WriteWholeFile(Local("Folder/Other.png"), png);
    ClsPointer<ClsBackgroundViewEx> first = Sized();
    ClsPointer<ClsBackgroundViewEx> second = Sized(16, 16);
    ClsPointer<ClsBackgroundViewEx> third = Sized();
    first->SetPicture("Corners.png");
    second->SetBackground("Corners.png");
    third->SetPicture("Folder/Other.png");
    // Three views but two names. The second came in through SetBackground and the first through
    // SetPicture, and both ways lead to the same loader.
    EXPECT_EQ(ClsBackgroundView::LoaderCount(), 2);
    ClsBackgroundHelper* shared = ClsBackgroundView::FindLoader("Corners.png");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(first->GetLoader(), shared);
    EXPECT_EQ(second->GetLoader(), shared);
    // Each view registers itself as a target, so this count is the number of views using the
    // loader.
    EXPECT_EQ(shared->GetTargetCount(), 2);
    // Each view resamples the shared picture to its own size.
    EXPECT_EQ(second->GetPicture().right, 16);

    first->Clear();
    EXPECT_EQ(first->GetLoader(), nullptr);
    EXPECT_TRUE(first->GetName().IsEmpty());
    // Still the same object, because the second view holds on to it; only the last view to leave
    // takes a loader away.
    EXPECT_EQ(ClsBackgroundView::FindLoader("Corners.png"), shared);
    EXPECT_EQ(shared->GetTargetCount(), 1);
    // Another background on the same view lets the old loader go.
    const uint8_t top[3] = {1, 2, 3};
    const uint8_t bottom[3] = {4, 5, 6};
    second->SetGradient(top, bottom);
    // From here on the pointer in shared dangles, so the check goes by name and does not touch it.
    EXPECT_EQ(ClsBackgroundView::FindLoader("Corners.png"), nullptr);
    EXPECT_EQ(ClsBackgroundView::LoaderCount(), 1);
    // The destructor releases the last.
    third = ClsPointer<ClsBackgroundViewEx>();
    EXPECT_EQ(ClsBackgroundView::LoaderCount(), 0);
}

TEST_F(BackgroundViewTest, PictureFromTheStoreShowsWhenItArrives)
{
    HttpTestServer store;
    WriteWholeFile(folder / "store/contentV1/visual2/Folder/Far.png", png);
    // Both names are served from the start, but Late.png is answered slowly, which leaves time to
    // drop its view between request and answer.
    WriteWholeFile(folder / "store/contentV1/visual2/Late.png", png);
    store.AnswerPath("/contentV1/visual2/Late.png", "slow");
    store.ServeFolder(folder / "store");
    ASSERT_TRUE(store.Start());
    ClsDeploymentSettings::Get().Set("ContentHost", store.Host().c_str());

    ClsPointer<ClsBackgroundViewEx> view = Sized();
    ClsPointer<ClsBackgroundViewEx> twin = Sized();
    view->SetBackground("Folder/Far.png");
    twin->SetBackground("Folder/Far.png");
    // Black until the loader has it.
    ClsSurface surface;
    Render(*view, surface);
    EXPECT_TRUE(Near(Pixel(surface, 0, 0), {0, 0, 0}, 0));
    // Clears the mark by hand, so that the check of dirty below can be met only by the picture's
    // arrival.
    view->SetNeedsRedraw(false);
    ASSERT_TRUE(PumpSockets([&] { return view->GetPicture().pixels != nullptr; }, 10000));
    // Shown without a call by the owner, and the view asked to be drawn again.
    EXPECT_NE(view->dirty, 0);
    // No pumping happens between the two checks: one download serves both views and tells them in
    // the same round. The request list at the end holds Far.png once.
    EXPECT_NE(twin->GetPicture().pixels, nullptr);
    Render(*view, surface);
    EXPECT_TRUE(Near(Pixel(surface, 0, 0), {255, 0, 0}, 6));
    EXPECT_TRUE(PathExists(Local("Folder/Far.png")));

    // A view let go while its picture is on the way: nothing is written, nobody is told.
    ClsPointer<ClsBackgroundViewEx> late = Sized();
    late->SetBackground("Late.png");
    // The first request was Far.png's, so a count of two means that Late.png's has reached the
    // store.
    ASSERT_TRUE(PumpSockets([&] { return store.Requests().size() == 2; }, 10000));
    late = ClsPointer<ClsBackgroundViewEx>();
    ASSERT_TRUE(PumpSockets([&] { return !store.Answered().empty(); }, 10000));
    // The condition never holds, so this runs to its limit and leaves time for a late write or
    // notice to happen.
    PumpSockets([] { return false; }, 200);
    EXPECT_FALSE(PathExists(Local("Late.png")));
    EXPECT_EQ(store.Requests(), (std::vector<std::string>{"GET /contentV1/visual2/Folder%2FFar.png",
                                                          "GET /contentV1/visual2/Late.png"}));
}

TEST_F(BackgroundViewTest, VideoDecodesOnlyWhileShown)
{
    MakeVideo("Loop.webm", 50);
    ClsPointer<ClsBackgroundViewEx> view = Sized(80, 45);
    view->SetBackground("Loop.webm");
    ClsBackgroundHelper* loader = view->GetLoader();
    ASSERT_NE(loader, nullptr);
    // The decoder belongs to the loader, so this reference holds only while some view still uses
    // that loader. The test stops using it before the last Clear.
    ClsVideoDecoder& decoder = loader->GetVideoDecoder();
    ASSERT_TRUE(decoder.IsOpen());
    // Setting the background opens the file but starts nothing; the view joins the decoder when it
    // is made active.
    EXPECT_FALSE(view->GetRenderer()->IsRegistered());
    EXPECT_FALSE(decoder.IsRunning());

    view->SetActive(true);
    EXPECT_TRUE(view->GetRenderer()->IsRegistered());
    EXPECT_TRUE(decoder.IsRunning());
    const auto& shown = view->GetRenderer()->GetShownFrame();
    // The frame is filled in while the test runs, so every look at it takes the lock. Reading
    // pixels without it could catch a frame being replaced.
    auto frameArrived = [&]
    {
        std::lock_guard<std::mutex> lock(shown->mutex);
        return shown->frame.pixels != nullptr;
    };
    ASSERT_TRUE(WaitUntil(frameArrived, 10000));
    {
        std::lock_guard<std::mutex> lock(shown->mutex);
        // The frame has the view's size, 80 x 45, and not the video's 64 x 36, so the scaling is
        // done before drawing.
        EXPECT_EQ(shown->frame.width, 80);
        EXPECT_EQ(shown->frame.height, 45);
    }

    // Hidden: the renderer leaves and the decoder stops; the last picture stays.
    view->SetActive(false);
    EXPECT_FALSE(view->GetRenderer()->IsRegistered());
    EXPECT_FALSE(decoder.IsRunning());
    EXPECT_TRUE(frameArrived());
    // A resize while hidden keeps the picture, rescaled.
    view->SetSize(40, 30, 0, 1.2);
    {
        std::lock_guard<std::mutex> lock(shown->mutex);
        // The decoder is stopped, so no new frame can supply this size; the kept picture itself
        // must have been rescaled within SetSize.
        EXPECT_EQ(shown->frame.width, 40);
        EXPECT_NE(shown->frame.pixels, nullptr);
    }
    view->SetActive(true);
    EXPECT_TRUE(decoder.IsRunning());

    // A view that is shown already when it is given the video plays it at its size.
    ClsPointer<ClsBackgroundViewEx> shownFirst = Sized(32, 18);
    shownFirst->SetActive(true);
    shownFirst->SetBackground("Loop.webm");
    // The second view joins the loader that is already running, so one decoder now feeds renderers
    // of two sizes, 40 x 30 and 32 x 18.
    EXPECT_EQ(shownFirst->GetLoader(), loader);
    EXPECT_TRUE(shownFirst->GetRenderer()->IsRegistered());
    const auto& second = shownFirst->GetRenderer()->GetShownFrame();
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::lock_guard<std::mutex> lock(second->mutex);
            return second->frame.pixels != nullptr && second->frame.width == 32 && second->frame.height == 18;
        },
        10000));

    // Clearing one leaves the other playing; clearing both stops the decoder and frees it.
    view->Clear();
    // The loader is still held by shownFirst, so the decoder reference is good here and the video
    // must go on.
    EXPECT_TRUE(decoder.IsRunning());
    shownFirst->Clear();
    EXPECT_EQ(ClsBackgroundView::LoaderCount(), 0);
}

TEST_F(BackgroundViewTest, VideoFromTheStoreStartsWhenItArrives)
{
    HttpTestServer store;
    const std::string made = folder / "made.webm";
    ASSERT_TRUE(MakeTestVideo(made, "libvpx-vp9", 64, 36, 10, 25));
    WriteWholeFile(folder / "store/contentV1/visual2/Far.webm", ReadWholeFile(made));
    store.ServeFolder(folder / "store");
    ASSERT_TRUE(store.Start());
    ClsDeploymentSettings::Get().Set("ContentHost", store.Host().c_str());

    ClsPointer<ClsBackgroundViewEx> view = Sized();
    // Activated before the video is set and never again, so it is the arrival that has to start
    // the playing.
    view->SetActive(true);
    view->SetBackground("Far.webm");
    // The view is active, but no socket has been pumped yet, so there is no file to play and the
    // renderer stays out.
    EXPECT_FALSE(view->GetRenderer()->IsRegistered());
    ASSERT_TRUE(PumpSockets([&] { return view->GetRenderer()->IsRegistered(); }, 10000));
    EXPECT_TRUE(view->GetLoader()->GetVideoDecoder().IsRunning());
    view->Clear();
}

// The projection's cross-fades: new views fade in over the old ones, which fade out and are
// removed while the render thread may still draw trees that hold them.
TEST_F(BackgroundViewTest, CrossFadesWhileTheRenderThreadDraws)
{
    MakeVideo("A.webm");
    MakeVideo("B.webm");
    WriteWholeFile(Local("P.png"), png);
    ClsApplication application;
    // The loop has to run before anything else, because every touch of a view below is posted to
    // it.
    ASSERT_TRUE(application.GetLoop().Start());
    {
        ClsHeadlessDisplay display;
        // The closures capture locals by reference and the test goes on with the results, so this
        // relies on RunOnLoop returning only once the work is done.
        auto onApp = [&](const std::function<void()>& work) { RunOnLoop(application.GetLoop(), work); };
        // Views belong to the application thread: made, changed and let go there.
        ClsPointer<ClsDisplayView> root;
        onApp(
            [&]
            {
                root = ClsPointer<ClsDisplayView>(new ClsDisplayView);
                display.SetView(root);
            });
        display.StoreSize(160, 90);
        display.PostShown(true);
        // One present shows that drawing has begun, so the changes below meet a render thread at
        // work.
        ASSERT_TRUE(display.WaitForPresents(1, 20000));

        // Keeps a view alive together with the round it was added in, from which its age is told.
        struct Shown
        {
            ClsPointer<ClsBackgroundViewEx> view;
            int32_t round;
        };
        std::vector<Shown> shown;
        // The repeats matter: rounds 5 and 6 both show P.png, and rounds 7 and 8 both show A.webm,
        // so an incoming view sometimes shares its loader with the outgoing one. The 32 rounds run
        // through the list four times.
        const char* const names[] = {"A.webm", "B.webm", "A.webm", "P.png", "B.webm", "P.png", "P.png", "A.webm"};
        for (int32_t round = 0; round < 32; ++round)
        {
            // Read before the change: its tree may be presented before onApp returns.
            const int32_t presents = display.PresentCount();
            onApp(
                [&]
                {
                    // Covers every view still held, so one that began to fade in the last round is
                    // simply sent to 0 again.
                    for (Shown& old : shown)
                    {
                        old.view->opacity.Set(30, 0, 1.2, 0);
                        old.view->retiring = true;
                    }
                    ClsPointer<ClsBackgroundViewEx> view = Sized(160, 90);
                    // The first Set puts the opacity at 0 and the second starts the way up to 1;
                    // without the first, the view would not begin unseen.
                    view->opacity.Set(0, 0, 1.2, 0);
                    view->opacity.Set(30, 0, 1.2, 1);
                    // Backgrounds go under the views there are.
                    root->AddSubview(ClsPointer<ClsView>(view), root->children.IsEmpty()
                                                                    ? ClsPointer<ClsView>()
                                                                    : root->children.Head()->value);
                    view->SetBackground(names[round % 8]);
                    shown.push_back({view, round});
                    // What faded out two rounds ago goes, whatever the render thread holds.
                    for (auto it = shown.begin(); it != shown.end();)
                    {
                        // In round 5 the views of round 3 and earlier go, leaving those of rounds
                        // 4 and 5. At most two views therefore stay after any round, which is why
                        // two loaders is the limit checked at the end.
                        if (it->round <= round - 2)
                        {
                            root->RemoveSubview(ClsPointer<ClsView>(it->view));
                            // erase gives the next entry, so the iterator moves on by itself only
                            // when nothing was removed.
                            it = shown.erase(it);
                        }
                        else
                            ++it;
                    }
                    root->CompactSubviews();
                    // Asks for the frame that the wait below counts on; each round must bring at
                    // least one new present.
                    root->SetNeedsRedraw(true);
                });
            ASSERT_TRUE(WaitUntil([&] { return display.PresentCount() > presents; }, 20000)) << "round " << round;
        }
        onApp(
            [&]
            {
                EXPECT_LE(ClsBackgroundView::LoaderCount(), 2);
                root->RemoveAllSubviews();
                // The tree and this list both hold the views, so both must let go before the
                // loaders can end. A tree still held by the render thread must not keep a loader
                // alive.
                shown.clear();
                root->CompactSubviews();
                EXPECT_EQ(ClsBackgroundView::LoaderCount(), 0);
            });
        // The display is closed before the root goes, and the root is then released on the
        // application thread like every other view.
        display.CloseDisplay();
        onApp([&] { root = ClsPointer<ClsDisplayView>(); });
    }
    // Stopped last, after the display has been destroyed at the end of the block, because the
    // clean-up above still posts work to this loop.
    application.GetLoop().Stop();
}
