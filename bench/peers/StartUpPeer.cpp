// The start-up benchmark's peer: the least a program must do to show the operator window over
// the same library. It opens the database with SQLite, reads the schema version, the settings and
// the default arrangements with their songs (every column of every row), opens a window at the
// operator window's place and presents one frame of the panel colour, then waits to be ended.
//
//   bench_startup_peer <database> <x> <y> <width> <height> <red> <green> <blue>
#include <SDL.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Reads every column of every row; the sum keeps the reads from being left out.
bool ReadAll(sqlite3* db, const char* sql, unsigned long long& sum)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
    {
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
        {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER)
                sum += static_cast<unsigned long long>(sqlite3_column_int64(statement, c));
            else
                sum += static_cast<unsigned long long>(sqlite3_column_bytes(statement, c));
        }
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 9)
        return 2;
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    unsigned long long sum = 0;
    bool ok = ReadAll(db, "SELECT value FROM Settings WHERE key = 'version'", sum) &&
              ReadAll(db, "SELECT key, value FROM Settings", sum) &&
              ReadAll(db, "SELECT * FROM Songs WHERE id IN (SELECT idSong FROM Arrangements WHERE idUser IS NULL)",
                      sum) &&
              ReadAll(db,
                      "SELECT id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
                      "pitchChange, tempoChange FROM Arrangements WHERE idUser IS NULL",
                      sum);
    if (!ok)
        return 1;

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window's surface is filled and presented by the processor, as the program presents its
    // frames: with acceleration left on SDL would load an OpenGL implementation only to copy
    // that surface to the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("Peer", x, y, width, height, 0);
    if (window == nullptr)
        return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, static_cast<Uint8>(std::atoi(argv[6])),
                            static_cast<Uint8>(std::atoi(argv[7])), static_cast<Uint8>(std::atoi(argv[8]))));
    SDL_UpdateWindowSurface(window);
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
    {
        if (event.type == SDL_QUIT)
            break;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    sqlite3_close(db);
    std::printf("%llu\n", sum);
    return 0;
}
