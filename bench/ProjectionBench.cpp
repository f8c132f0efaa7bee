// One projection frame per run: a chorus with chords laid out (measured) and drawn at
// 1920 x 1080 with shadows over a playing 1920 x 1080 VP9 background, the way the projection
// page does it (a background view playing the video and a lyric view laid out for its area, the
// draw tree built from the views, rendered into the frame), beside cairo measuring and drawing
// the same texts at the same places with the same font files over the same video picture.
// Cairo has no blur, so its shadows are the text again, offset, at the shadow's alpha. The
// decoder keeps playing on its own thread all the while; rounds alternate ours and cairo's and
// the figures are medians over the rounds, each frame drawn on one thread.
//
//   bench_ProjectionBench [rounds, at least 5] [folder to write both frames to as PNG]
#include "support/BenchAudio.h"
#include "support/CairoFrames.h"
#include "support/Rounds.h"
#include "support/VideoFiles.h"

#include "core/File.h"
#include "core/Globals.h"
#include "core/String.h"
#include "shell/ProgramConstants.h"
#include "shell/projection/BackgroundView.h"
#include "shell/projection/LyricView.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoDraw.h"
#include "ui/draw/VideoRenderer.h"
#include "ui/draw/ViewDraw.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t FrameWidth = 1920;
constexpr int32_t FrameHeight = 1080;
constexpr int32_t Shadow = 5;
constexpr int32_t VideoFrames = 100;
constexpr int32_t VideoRate = 25;
// The lyric area of a 1920 x 1080 projection page: margins of h / 40, the next-lyric strip
// below.
constexpr int32_t Margin = FrameHeight / 40;
constexpr int32_t StripHeight = static_cast<int32_t>((FrameWidth / 40) * 1.5);
constexpr int32_t AreaWidth = FrameWidth - 2 * Margin;
constexpr int32_t AreaHeight = FrameHeight - StripHeight - Margin;
const char* const Chorus = "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light";

// One text node as our layout placed it.
struct Placed
{
    std::string text;
    bool bold = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t size = 0;
};

// The projection's views: the background under the lyric area.
struct Projection
{
    ClsPointer<ClsView> root;
    ClsPointer<ClsBackgroundView> background;
    ClsPointer<ClsLyricView> lyrics;
};

bool MakeProjection(Projection& projection)
{
    projection.root = ClsPointer<ClsView>(new ClsView);
    projection.root->SetPosition(0, 0, 0, 2, 1.2);
    projection.root->SetSize(FrameWidth, FrameHeight, 0, 1.2);
    projection.background = ClsPointer<ClsBackgroundView>(new ClsBackgroundView);
    projection.background->SetPosition(0, 0, 0, 2, 1.2);
    projection.background->SetSize(FrameWidth, FrameHeight, 0, 1.2);
    projection.lyrics = ClsPointer<ClsLyricView>(new ClsLyricView);
    projection.lyrics->SetPosition(Margin, Margin, 0, 2, 1.2);
    projection.lyrics->SetSize(AreaWidth, AreaHeight, 0, 1.2);
    projection.lyrics->layout.showChords = true;
    projection.root->AddSubview(ClsPointer<ClsView>(projection.background));
    projection.root->AddSubview(ClsPointer<ClsView>(projection.lyrics));
    // Shown: the background's renderer registers with the decoder when it is given the video.
    projection.root->SetActive(true);
    projection.background->SetBackground("background.webm");
    return projection.lyrics->InitFonts();
}

// Lays the page out and builds the frame's draw tree from the views.
ClsViewDraw* BuildTree(Projection& projection)
{
    projection.lyrics->Layout(Chorus, true);
    ClsView& root = *projection.root;
    auto* tree = new ClsViewDraw(root.opacity, root.x, root.y, root.width, root.height);
    root.BuildDraw(*tree);
    return tree;
}

// ----------------------------------------------------------------------------------- cairo

struct CairoScene
{
    cairo_surface_t* frame = nullptr;
    cairo_surface_t* picture = nullptr;
    cairo_t* cr = nullptr;
    FT_Library library = nullptr;
    FT_Face regularFace = nullptr;
    FT_Face boldFace = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    std::vector<Placed> texts;
    double measured = 0;

    bool Open(const uint8_t* rgba, int32_t stride, const std::vector<Placed>& placed)
    {
        texts = placed;
        frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, FrameWidth, FrameHeight);
        picture = CairoPicture(rgba, FrameWidth, FrameHeight, stride);
        cr = cairo_create(frame);
        if (FT_Init_FreeType(&library) != 0)
            return false;
        const std::string folder = CANTILUNE_RESOURCE_DIR;
        if (FT_New_Face(library, (folder + FontRegular).c_str(), 0, &regularFace) != 0 ||
            FT_New_Face(library, (folder + FontBold).c_str(), 0, &boldFace) != 0)
            return false;
        regular = cairo_ft_font_face_create_for_ft_face(regularFace, 0);
        bold = cairo_ft_font_face_create_for_ft_face(boldFace, 0);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }

    void Close()
    {
        for (cairo_font_face_t* font : {regular, bold})
            if (font != nullptr)
                cairo_font_face_destroy(font);
        if (cr != nullptr)
            cairo_destroy(cr);
        for (cairo_surface_t* surface : {picture, frame})
            if (surface != nullptr)
                cairo_surface_destroy(surface);
        for (FT_Face face : {regularFace, boldFace})
            if (face != nullptr)
                FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    void Draw()
    {
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint(cr);
        for (const Placed& text : texts)
        {
            cairo_set_font_face(cr, text.bold ? bold : regular);
            cairo_set_font_size(cr, text.size);
            // Measured as our layout measures every text it places.
            cairo_text_extents_t extents;
            cairo_text_extents(cr, text.text.c_str(), &extents);
            measured += extents.x_advance;
            const double baseline = Margin + text.y + text.size;
            const double x = Margin + text.x;
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
            cairo_move_to(cr, x + Shadow, baseline + Shadow);
            cairo_show_text(cr, text.text.c_str());
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_move_to(cr, x, baseline);
            cairo_show_text(cr, text.text.c_str());
        }
        cairo_surface_flush(frame);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) != 0)
            arguments.push_back(argv[i]);
    const int32_t rounds =
        arguments.size() > 0 && std::atoi(arguments[0].c_str()) >= 5 ? std::atoi(arguments[0].c_str()) : 9;
    const std::string output = arguments.size() > 1 ? arguments[1] : "";
    ResourceFolder = CANTILUNE_RESOURCE_DIR;

    const std::string folder = MakeTempFolder("projectionbench");
    if (folder.empty())
        return 1;
    // The content folder of the run: the background is a file of its "visual/" folder.
    ContentFolder = ClsString((folder + "/").c_str());
    const std::string video = folder + "/" + VisualFolder + "background.webm";
    std::printf("encoding %d frames of VP9 at 1920 x 1080 ...\n", VideoFrames);
    std::fflush(stdout);
    if (!CreateFolders(ClsString(video.c_str())) ||
        !RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=" + std::to_string(VideoRate), "-frames:v",
                    std::to_string(VideoFrames), "-c:v", "libvpx-vp9", "-b:v", "6M", "-deadline", "realtime",
                    "-cpu-used", "8", video}))
    {
        std::fprintf(stderr, "could not make the video (ffmpeg with libvpx-vp9 is needed)\n");
        RemoveFolder(folder);
        return 1;
    }

    Projection projection;
    if (!MakeProjection(projection))
    {
        std::fprintf(stderr, "cannot open the fonts in %s\n", CANTILUNE_RESOURCE_DIR);
        RemoveFolder(folder);
        return 1;
    }
    ClsVideoRenderer* renderer = projection.background->GetRenderer();
    if (renderer == nullptr || !renderer->IsRegistered())
    {
        std::fprintf(stderr, "the decoder cannot open the video\n");
        RemoveFolder(folder);
        return 1;
    }
    // Wait for the first picture: from then on the background plays under both contenders.
    const std::shared_ptr<ClsVideoShownFrame>& shown = renderer->GetShownFrame();
    for (int32_t waited = 0; waited < 5000; waited += 10)
    {
        {
            std::lock_guard<std::mutex> lock(shown->mutex);
            if (shown->frame.pixels != nullptr)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ClsSurface frame;
    frame.Create(FrameWidth, FrameHeight, 1);
    const ClsRect whole(0, 0, FrameWidth, FrameHeight);
    const ClsLyricLayout& layout = projection.lyrics->layout;

    // Where our layout puts each text, for cairo.
    std::vector<Placed> placed;
    {
        std::unique_ptr<ClsViewDraw> tree(BuildTree(projection));
        // The lyric view's node is the root's last view node (every view's node ends with its
        // modal veil, a rectangle).
        ClsViewDraw* lyrics = nullptr;
        for (ClsDraw* node : tree->children)
            if (auto* view = dynamic_cast<ClsViewDraw*>(node))
                lyrics = view;
        if (lyrics == nullptr)
        {
            std::fprintf(stderr, "the projection built no lyric node\n");
            RemoveFolder(folder);
            return 1;
        }
        for (ClsDraw* node : lyrics->children)
        {
            auto* text = dynamic_cast<ClsFontDraw*>(node);
            if (text == nullptr)
                continue;
            placed.push_back({text->text.CStr(), text->font.fileName == layout.boldFont.GetFileName(),
                              static_cast<int32_t>(text->x.value), text->y, text->font.pixelSize});
        }
    }
    CairoScene cairo;
    {
        std::lock_guard<std::mutex> lock(shown->mutex);
        if (shown->frame.pixels == nullptr || !cairo.Open(shown->frame.pixels, shown->frame.stride, placed))
        {
            std::fprintf(stderr, "no picture came, or cairo could not be set up\n");
            return 1;
        }
    }

    Rounds bench;
    bench.Add("ours: lay out, build and draw a frame", [&]
              {
                  std::unique_ptr<ClsViewDraw> tree(BuildTree(projection));
                  ClsRect changed;
                  int32_t delay = 0;
                  tree->Draw(frame, 255, whole, changed, &delay);
              },
              20);
    bench.Add("cairo: measure and draw a frame", [&] { cairo.Draw(); }, 20);
    bench.Run(rounds);

    std::printf("Projection frame 1920 x 1080: a chorus with chords (%zu texts, %d px lyrics) with shadows over a "
                "playing 1920 x 1080 VP9 video, %d rounds, each frame on one thread\n",
                placed.size(), layout.regularFont.GetPixelSize(), rounds);
    bench.Print();
    const double ours = bench.MedianMs("ours: lay out, build and draw a frame");
    const double theirs = bench.MedianMs("cairo: measure and draw a frame");
    std::printf("per frame: ours %.3f ms, cairo %.3f ms, ratio ours/cairo %.2f (target: within 8 ms, at most "
                "2.0)\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    ReportComparison("Projection frame: chorus with chords over VP9 vs cairo", ours, "cairo", theirs, 2.0);
    ReportMilliseconds("Projection frame: chorus with chords over VP9", ours, 8.0);

    if (!output.empty())
    {
        std::unique_ptr<ClsViewDraw> tree(BuildTree(projection));
        ClsRect changed;
        int32_t delay = 0;
        tree->Draw(frame, 255, whole, changed, &delay);
        cairo.Draw();
        WriteSurfacePng(frame, output + "/projection-ours.png");
        cairo_surface_write_to_png(cairo.frame, (output + "/projection-cairo.png").c_str());
    }
    cairo.Close();
    // The views go first: the background's loader closes the decoder.
    projection.background->Clear();
    projection.root->RemoveAllSubviews();
    projection = Projection();
    RemoveFolder(folder);
    return BenchExitStatus();
}
