#pragma once

#include "support/ProgramRun.h"

#include <cstdint>
#include <string>
#include <vector>

// The demo as a newcomer meets it, for the screen tests: its launcher started on a ProgramRun
// with what it prints kept, the demo account it printed, and the operator's first steps with it:
// sign in on the welcome page, find a song in the songs tab and download it.

struct DemoAccount
{
    std::string email;
    std::string password;
    std::string folder; // the demo's data folder, as it was printed
};

// The source tree's launcher (service/launcher.py) on this build's program and demo catalogue,
// as scripts/run.sh starts it, with further arguments.
std::vector<std::string> TreeLauncher(const std::vector<std::string>& arguments = {});

// Starts the launcher command from the root folder, far from the source tree, with its standard
// output kept in the file printed and no deployment, authority or internet check of the test's
// own (further variables as for ProgramRun::Start); waits for the program's windows and for the
// account it printed. False, with the reason in failure, when either did not come.
bool StartDemo(ProgramRun& run, const std::vector<std::string>& command, const std::string& printed,
               DemoAccount& account, std::string& failure, const std::vector<std::string>& variables = {});

// The database read with the sqlite3 shell, waiting up to 10 s for a lock.
std::string ReadDatabase(const std::string& database, const std::string& sql);

// xdotool with the arguments on the program's display ("type", "key"...).
void DemoKeys(ProgramRun& run, const std::vector<std::string>& arguments);

// "Log In" on the welcome page, the account's e-mail and password typed in, Enter; true once the
// program's database holds the session. The reason (with a screenshot) in failure otherwise.
bool LogInToDemo(ProgramRun& run, const DemoAccount& account, std::string& failure);

// The songs tab: the three demo songs, a search that leaves one, and its download button; the
// song's row (its y in the operator window) once the database marks it downloaded, or -1 with
// the reason in failure.
int32_t DownloadDemoSong(ProgramRun& run, const std::string& search, const std::string& song, std::string& failure);

// A click on a downloaded song's row in the songs tab: its default arrangement lined up, ready to
// start. False with the reason in failure.
bool LineUpDemoSong(ProgramRun& run, int32_t rowY, const std::string& arrangement, std::string& failure);

// The glyphs of one colour in the songs tab's button column (the panel's right end), the top of
// each, one per row: the rows with a download button, a play button and so on.
std::vector<int32_t> SongsPanelRows(ProgramRun& run, const XColour& colour);

// What the sound device heard in a capture of SDL's disk driver: the seconds from its first sound
// to its last, and the loudness (root mean square, full scale 1) over them. False when the
// capture cannot be read or is silent. Given the program's log, with its report of the closed
// device, the silence the device played where it ran dry is left out.
bool HeardSound(const std::string& capture, double& seconds, double& loudness, std::string& failure,
                const std::string& log = "");

// Whether any process still runs with the text in its command line.
bool AnyProcessNaming(const std::string& text);
