/*
 * Runs a display's start, frame and stop hooks on its render thread, skipping them when no display
 * is attached.
 */
#include "ui/display/DisplayThread.h"

#include "ui/display/Display.h"
#include "ui/draw/FontFace.h"

ClsDisplayThread::~ClsDisplayThread()
{
    // Once this body ends, virtual calls no longer reach these overrides.
    Stop();
}

void ClsDisplayThread::OnStart()
{
    if (display != nullptr)
        display->OnThreadStart();
}

void ClsDisplayThread::OnRun()
{
    if (display == nullptr)
        return;
    display->RenderFrame();
    // Between frames: the glyphs of text to be shown soon.
    display->PrepareTexts();
}

void ClsDisplayThread::OnStop()
{
    if (display != nullptr)
        display->OnThreadStop();
    ClsFontDrawCache::FreeThreadFaces();
}
