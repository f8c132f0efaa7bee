// The background chooser on the demo catalogue's content store: a newcomer who opens it from an
// arrangement or a playlist finds the tile for their own pictures, gradients, and the demo's
// picture and video, each named with files that the store holds.
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "screens/BackgroundChoiceView.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(DemoBackgroundsTest, TheChooserOnTheDemoStoreOffersItsPictureVideoAndGradients)
{
    const std::string visual = std::string(CANTILUNE_DEMO_DIR) + "/store/contentV1/visual2/";
    TempFolder folder;
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    const ClsString oldContent = ContentFolder;
    ContentFolder = ClsString((folder / "content/").c_str());
    HttpTestServer store;
    store.ServeFolder(std::string(CANTILUNE_DEMO_DIR) + "/store");
    ASSERT_TRUE(store.Start());
    ClsDeploymentSettings::Get().Set("ContentHost", store.Host().c_str());

    std::vector<std::string> kinds;
    {
        ClsBackgroundChoiceView chooser;
        chooser.SetSize(400, 700, 0, 1.0);
        chooser.Show(ClsString(""));
        EXPECT_TRUE(PumpSockets([&] { return chooser.requested && !chooser.connection.IsOpen(); }));
        for (const ClsBackgroundChoiceView::Tile& tile : chooser.tiles)
        {
            kinds.push_back(std::to_string(tile.kind) + ":" + tile.picture.CStr());
            // Every picture and thumbnail a tile names is one the store serves.
            for (const ClsString* name : {&tile.picture, &tile.small})
            {
                if (name->Length() > 0)
                {
                    EXPECT_TRUE(std::filesystem::is_regular_file(visual + name->CStr())) << name->CStr();
                }
            }
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"4:", "1:", "1:", "2:demo-harbour-dawn.png",
                                               "3:demo-lantern-glow.webm"}));

    ClsDeploymentSettings::Get().Set("ContentHost", "");
    ContentFolder = oldContent;
    CloseLogFile();
}
