#pragma once

// The songs that the account's playlists play and that are not on this device: the default
// arrangement of each is queued for download once (a song already queued or on its way is
// left to it), and the screens are told that the data changed. Nothing when none is missing.
void QueuePlaylistSongs();
