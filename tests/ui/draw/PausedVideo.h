#pragma once

#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoRenderer.h"

#include "support/TempFolder.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A testsrc2 video made by ffmpeg, the pictures ffmpeg decodes from it, and a decoder open on it
// with one renderer registered but the decoder's threads stopped and the file at its start, so
// that the test itself ticks, picture by picture. Tests check ready first.
struct PausedVideo
{
    PausedVideo(const std::string& codec, int32_t width, int32_t height, int32_t frames, int32_t rate = 25)
    {
        path = folder / "video.webm";
        ready = MakeTestVideo(path, codec, width, height, frames, rate);
        expected = DecodeWithFfmpeg(path, 0, width, height);
        ready = ready && expected.size() == static_cast<size_t>(frames) && Open(path);
    }
    explicit PausedVideo(const std::string& file)
    {
        path = file;
        ready = Open(path);
    }

    bool Open(const std::string& file)
    {
        if (!decoder.Open(ClsString(file.c_str())))
            return false;
        renderer.Start();
        // Opening again stops the threads and reads from the start; the renderer stays.
        return renderer.IsRegistered() && decoder.Open(ClsString(file.c_str())) && !decoder.IsRunning();
    }

    void Tick() { decoder.OnMessage(ClsVideoDecoder::FrameTick, 0); }

    TempFolder folder;
    std::string path;
    std::vector<std::string> expected;
    ClsVideoDecoder decoder;
    ClsVideoRenderer renderer{&decoder};
    bool ready = false;
};
