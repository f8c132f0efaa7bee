// Importing a 24-megapixel photograph as the operator's own background: the chooser's whole
// import (the file dialog's stand-in answering at once, the copy into "visual/User/", the size
// check, the decode, the 144 x 90 thumbnail and its JPEG) beside ImageMagick's convert making
// the same thumbnail on one thread, in interleaved rounds. convert scales with `-scale`, the
// average of the source pixels under each thumbnail pixel, as ours does when it shrinks (the
// filters of `-resize` weigh more pixels each); both write the JPEG at quality 90. convert's
// start-up (the process, its libraries and configuration) is measured in each round on a
// 2 x 2 JPEG and taken off its time.
#include "core/Globals.h"
#include "core/Log.h"
#include "platform/FileDialog.h"
#include "screens/BackgroundChoiceView.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/Rounds.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>

namespace
{
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// A photograph-like picture: smooth colour fields with some grain, so that the JPEG is of a
// realistic size.
bool WritePhoto(const std::string& path, int32_t width = kWidth, int32_t height = kHeight)
{
    ClsSurface picture;
    if (!picture.Create(width, height, 1))
        return false;
    std::mt19937 random(7);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = picture.pixels + static_cast<ptrdiff_t>(y) * picture.stride + x * 4;
            const int32_t grain = static_cast<int32_t>(random() % 24);
            p[0] = static_cast<uint8_t>((x * 255 / width + grain) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / height + grain) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 127 / (width + height) + grain) & 0xFF);
            p[3] = 255;
        }
    return SaveJpeg(ClsString(path.c_str()), picture);
}

std::string Convert()
{
    struct stat info;
    return stat("/usr/bin/convert", &info) == 0 ? "/usr/bin/convert" : "convert";
}

bool Thumbnail(const std::string& photo, const std::string& thumbnail)
{
    return RunProgram({Convert(), "-limit", "thread", "1", photo, "-scale", "144x90!", "-quality", "90", thumbnail}) ==
           0;
}
} // namespace

int main()
{
    const std::string folder = MakeTempFolder("importbench");
    if (folder.empty())
        return 1;
    const std::string photo = folder + "/photo.jpg";
    const std::string tiny = folder + "/tiny.jpg";
    if (!WritePhoto(photo) || !WritePhoto(tiny, 2, 2))
    {
        std::fprintf(stderr, "could not write the photograph\n");
        return 1;
    }
    const std::string dialog = folder + "/dialog";
    {
        std::ofstream script(dialog);
        script << "#!/bin/sh\nprintf '%s\\n' '" << photo << "'\n";
    }
    chmod(dialog.c_str(), 0755);
    SetFileDialogProgram(dialog.c_str());
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ContentFolder = ClsString((folder + "/content/").c_str());
    const std::string user = folder + "/content/visual/User";
    const std::string thumbnail = folder + "/convert.jpg";

    ClsBenchComparison import;
    import.title = "import of a 24-megapixel JPEG with its 144 x 90 thumbnail";
    import.ours = {"chooser",
                   []
                   {
                       ClsBackgroundChoiceView chooser;
                       return chooser.ImportUserFile() && !chooser.backgroundSmall.IsEmpty() &&
                              chooser.backgroundSmall != chooser.background;
                   },
                   [&] { return RunProgram({"rm", "-rf", user}) == 0; }};
    import.peer = {"convert -scale", [&] { return Thumbnail(photo, thumbnail); }, nullptr};
    import.peerOverhead = {"convert start-up", [&] { return Thumbnail(tiny, thumbnail); }, nullptr};
    import.target = 1.5;
    import.rounds = BenchRounds(7);
    const ClsBenchResult result = RunComparison(import);
    SetFileDialogProgram(nullptr);
    RemoveFolder(folder);
    return result.ok ? BenchExitStatus() : 1;
}
