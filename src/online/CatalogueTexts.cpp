#include "online/CatalogueTexts.h"

#include "core/Log.h"
#include "data/Database.h"
#include "platform/Memory.h"

#include <algorithm>
#include <utility>
#include <vector>

ClsCatalogueTexts::~ClsCatalogueTexts()
{
    Stop();
}

void ClsCatalogueTexts::Stop()
{
    worker_.Abandon();
    read_.reset();
}

bool ClsCatalogueTexts::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type,
                              const ClsArrangementSimpleSet& set, const ClsString& path, int32_t busyTimeoutMs)
{
    if (worker_.IsRunning() || set.SongsWhere().IsEmpty() || path.IsEmpty())
        return false;
    // The thread gets copies of everything it reads: the songs' ids (in id order, as the
    // statements give the texts), the songs' filter and the file.
    std::vector<int64_t> ids;
    ids.reserve(set.Count());
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        if (!node->value->song.IsEmpty())
            ids.push_back(node->value->song->id);
    }
    if (ids.empty())
        return false;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto read = std::make_shared<Read>();
    const int32_t generation = ++generation_;
    auto work = [read, ids = std::move(ids), where = ClsString(set.SongsWhere().CStr()),
                 file = ClsString(path.CStr()), busyTimeoutMs, generation]
    {
        read->songs.resize(ids.size());
        for (size_t index = 0; index < ids.size(); ++index)
            read->songs[index].id = ids[index];
        ClsDatabase database;
        if (database.OpenForReading(file, busyTimeoutMs))
            read->ok = SelectSongTexts(where, read->songs, database);
        else
            Log("Error: the songs' texts could not be read: the database did not open\n");
        database.Close();
        // What the read used and let go (rows, statements, the connection's cache) is not kept.
        ReleaseFreeMemory();
        return generation;
    };
    if (!worker_.Start(loop, target, type, std::move(work)))
        return false;
    read_ = std::move(read);
    forgotten_ = false;
    return true;
}

bool ClsCatalogueTexts::Finish(int32_t generation, ClsArrangementSimpleSet& set)
{
    // Nothing runs: the late answer of a read already waited for; another generation: the late
    // answer of one before the read under way.
    if (!worker_.IsRunning() || generation != generation_)
        return false;
    worker_.Finish();
    return Take(set);
}

bool ClsCatalogueTexts::Wait(ClsArrangementSimpleSet& set)
{
    if (!worker_.IsRunning())
        return false;
    // The work runs to its end; only its answer on the loop is given up (and ignored when it
    // comes).
    worker_.Abandon();
    return Take(set);
}

bool ClsCatalogueTexts::Take(ClsArrangementSimpleSet& set)
{
    std::shared_ptr<Read> read = std::move(read_);
    if (read == nullptr || !read->ok || forgotten_)
        return false;
    std::vector<ClsSongTexts>& songs = read->songs;
    // Arrangements that share a song take its texts once.
    std::vector<bool> taken(songs.size(), false);
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        if (node->value->song.IsEmpty())
            continue;
        ClsSongSimple& song = *node->value->song;
        auto found = std::lower_bound(songs.begin(), songs.end(), song.id,
                                      [](const ClsSongTexts& texts, int64_t id) { return texts.id < id; });
        if (found == songs.end() || found->id != song.id || taken[static_cast<size_t>(found - songs.begin())])
            continue;
        taken[static_cast<size_t>(found - songs.begin())] = true;
        ClsSongTexts& texts = *found;
        song.lyrics.Swap(texts.lyrics);
        song.themes.Swap(texts.themes);
        song.description.Swap(texts.description);
        song.ccli.Swap(texts.ccli);
        song.genre.Swap(texts.genre);
    }
    return true;
}
