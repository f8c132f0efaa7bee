/*
 * Builds the setting in which a line-up list and the real arrangement player run together on an
 * application loop, and takes it down again. SetUp stores the library, aims the sound at a capture
 * file, starts the loop and only then makes the list and the player on it. TearDown goes the other
 * way round, with the objects freed on the loop before it stops. A derived class changes the
 * library or adds its listeners through the virtual methods.
 */
#include "support/LineUpListTest.h"

#include "core/Globals.h"
#include "data/Settings.h"
#include "player/MultiPlayer.h"
#include "support/LineUpFixtures.h"
#include "support/OnLoop.h"

#include <gtest/gtest.h>

void LineUpListTest::SetUp()
{
    OwnedModelTest::SetUp();
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    // Kept before the first check that can end SetUp, because TearDown puts it back even then.
    oldContent = ContentFolder;
    ContentFolder = ClsString((folder / "content/").c_str());
    std::string failure;
    ASSERT_TRUE(StoreLibrary(folder / "content/", failure)) << failure;
    // Must exist before the player is made, so that the audio device opens on the capture's file.
    capture = std::make_unique<DiskCapture>(folder / "capture.raw");
    application = std::make_unique<ClsApplication>();
    application->GetLoop().Start();
    OnLoop(
        [&]
        {
            list = ClsPointer<ClsPlayingListView>(new ClsPlayingListView);
            list->SetSelf(ClsPointer<ClsView>(list));
            list->Init();
            list->SetSize(400, 900, 0, 1.2);
            player = ClsArrangementPlayer::GetInstance();
            Attach();
        });
}

void LineUpListTest::TearDown()
{
    // Null when the library could not be stored: SetUp returned before making the application, and
    // GoogleTest still calls TearDown.
    if (application != nullptr)
    {
        OnLoop(
            [&]
            {
                // GetExisting is asked instead of GetInstance, so that cleaning up does not make a
                // player. Detach comes before Stop, which keeps the test's listeners from hearing
                // the stop.
                if (ClsArrangementPlayer::GetExisting() != nullptr)
                {
                    Detach();
                    ClsArrangementPlayer::GetExisting()->Stop(true);
                }
                list = ClsPointer<ClsPlayingListView>();
                ClsArrangementPlayer::FreeInstance();
                ClsMultiPlayer::FreeInstance();
            });
        application->GetLoop().Stop();
        application.reset();
    }
    ClsSettings::Free();
    ContentFolder = oldContent;
    OwnedModelTest::TearDown();
}

void LineUpListTest::OnLoop(const std::function<void()>& work)
{
    RunOnLoop(application->GetLoop(), work);
}

bool LineUpListTest::StoreLibrary(const std::string& contentFolder, std::string& failure)
{
    return LineUpSong::Store(contentFolder, failure);
}
