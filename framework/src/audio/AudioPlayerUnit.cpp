/*
 * Passes rendering, finish checks and resets to the linked source, tolerating none.
 */
#include "audio/AudioPlayerUnit.h"

bool ClsAudioPlayerUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    if (source_ == nullptr)
    {
        // The output thread ignores the answer and converts the reused block, so old samples would
        // sound again.
        buffer->Silence();
        return false;
    }
    return source_->Render(position, buffer);
}

bool ClsAudioPlayerUnit::IsFinished()
{
    return source_ == nullptr || source_->IsFinished();
}

void ClsAudioPlayerUnit::Reset()
{
    if (source_ != nullptr)
        source_->Reset();
}
