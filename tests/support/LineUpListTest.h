#pragma once

#include "core/Application.h"
#include "core/String.h"
#include "player/ArrangementPlayer.h"
#include "shell/PlayingListView.h"
#include "support/AudioCapture.h"
#include "support/ModelFixtures.h"

#include <functional>
#include <memory>
#include <string>

// The line-up list's tests: a client.db holding the line-up's songs, the content folder with
// their track files, the application loop running, a line-up list (400 x 900) made on it and the
// real arrangement player, whose output goes to SDL's disk driver (the capture). A test class
// stores its library with StoreLibrary (LineUpFixtures' by default) and hooks its listeners to
// the player with Attach and Detach, both run on the loop.
class LineUpListTest : public OwnedModelTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void OnLoop(const std::function<void()>& work);

    virtual bool StoreLibrary(const std::string& contentFolder, std::string& failure);
    virtual void Attach() {}
    virtual void Detach() {}

    std::unique_ptr<DiskCapture> capture;
    std::unique_ptr<ClsApplication> application;
    ClsPointer<ClsPlayingListView> list;
    ClsArrangementPlayer* player = nullptr;
    ClsString oldContent;
};
