#pragma once

#include "core/String.h"

// The user's base folders, each an absolute path ending in "/", or empty when unknown.
struct ClsFolderBases
{
    ClsString roaming;   // $XDG_CONFIG_HOME, else ~/.config
    ClsString local;     // $XDG_DATA_HOME, else ~/.local/share
    ClsString documents; // $XDG_DOCUMENTS_DIR, else ~/Documents
};

// Reads the bases from the environment. A variable that is unset, empty or not an absolute
// path falls back to its default under the home folder ($HOME, else the password database).
ClsFolderBases ReadFolderBases();

// The content folder: the first of the local, roaming and documents bases in which the
// application's own sub-folder exists or can be created; folder ends in "/". False when none.
// passedOver, when given, names the first sub-folder that was tried and could not be made or
// written to (empty when the first base served), so that the user can be told where their
// content is not.
bool FindContentFolder(const ClsFolderBases& bases, const ClsString& applicationName, ClsString& folder,
                       ClsString* passedOver = nullptr);
// The data folder: the same in the order roaming, local, documents.
bool FindDataFolder(const ClsFolderBases& bases, const ClsString& applicationName, ClsString& folder);

// The folder of the files shipped with the program (fonts, pictures, the default deployment
// settings), ending in "/": the folder named by the environment variable CANTILUNE_RESOURCES
// when it is set; else "resources/" next to the running program, where the build puts them;
// else "../share/cantilune/" from the program's folder, where an installed program's prefix
// holds them. False, with the folder still given (the build's place when neither exists), when
// it does not exist.
bool FindResourceFolder(ClsString& folder);
