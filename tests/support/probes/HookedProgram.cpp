// The program itself, with one step of a test's own once its ordinary start-up has opened the
// windows, named by the first argument:
//   sync-asking-download   a synchronisation that offers afterwards to download the songs of the
//                          playlists, as the list screens' "Synchronize with cloud" rows ask for it
// Without an argument (or with another) it runs as the program does.
#include "online/DataManager.h"
#include "shell/ProgramMain.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "sync-asking-download") == 0)
        return RunProgram([] { ClsDataManager::Instance()->RequestSync(false, true); });
    return RunProgram();
}
