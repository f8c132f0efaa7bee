#include "ui/display/DisplayThread.h"

#include "ui/display/Display.h"
#include "ui/draw/FontFace.h"

ClsDisplayThread::~ClsDisplayThread()
{
    Stop();
}

void ClsDisplayThread::OnStart()
{
    if (display != nullptr)
        display->OnThreadStart();
}

void ClsDisplayThread::OnRun()
{
    if (display != nullptr)
        display->RenderFrame();
}

void ClsDisplayThread::OnStop()
{
    if (display != nullptr)
        display->OnThreadStop();
    ClsFontDrawCache::FreeThreadFaces();
}
