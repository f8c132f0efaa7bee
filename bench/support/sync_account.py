#!/usr/bin/python3
"""Prints the web-service stand-in's data for an account with many songs (JSON on stdout).

Every song is the fixture song (tests/fixtures/model/song.json) under ids of its own, with its
default arrangement (tests/fixtures/model/arrangement.json); the account has playlists of those
arrangements and a change log of plays that another device of the account uploaded. With
--catalogue the songs and arrangements have no children (a catalogue as the account's song list
sends it, without the content a synchronisation fetches).
"""

import argparse
import copy
import datetime
import json

SONG_KEYS = ("id", "idSong", "idState", "idSection", "idArrangementSection", "fromState", "toSection", "state")
ARRANGEMENT_KEYS = ("id", "idSong", "idArrangement", "idSection")
OTHER_DEVICE = 12 << 32


def shift(value, keys, offset):
    if isinstance(value, dict):
        return {k: (v + offset if k in keys and isinstance(v, int) and not isinstance(v, bool) else shift(v, keys, offset))
                for k, v in value.items()}
    if isinstance(value, list):
        return [shift(v, keys, offset) for v in value]
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--song", required=True)
    parser.add_argument("--arrangement", required=True)
    parser.add_argument("--songs", type=int, default=5000)
    parser.add_argument("--playlists", type=int, default=20)
    parser.add_argument("--items", type=int, default=10)
    parser.add_argument("--changes", type=int, default=500)
    parser.add_argument("--cookie", required=True)
    parser.add_argument("--catalogue", action="store_true")
    args = parser.parse_args()

    with open(args.song) as f:
        song = json.load(f)
    with open(args.arrangement) as f:
        arrangement = json.load(f)
    if args.catalogue:
        song = {k: v for k, v in song.items() if k not in ("facts", "sections", "states", "transitions")}
        arrangement = {k: v for k, v in arrangement.items() if k not in ("sections", "unusedSections")}
    songs, arrangements = [], []
    for k in range(args.songs):
        offset = k * 10000
        s = shift(song, SONG_KEYS, offset)
        # A transition's compact form: id, from state, to section, state, sequence.
        if "transitions" in s:
            s["transitions"] = [[x + offset for x in t[:4]] + t[4:] if isinstance(t, list) else t
                                for t in s["transitions"]]
        s["directory"] = "song-%05d" % k
        s["title"] = "%s %d" % (song["title"], k)
        s["cnlID"] = 100000 + k
        s["productID"] = "product-%05d" % k
        songs.append(s)
        a = shift(arrangement, ARRANGEMENT_KEYS, offset)
        a["name"] = s["title"]
        arrangements.append(a)

    playlists = []
    for p in range(args.playlists):
        pid = OTHER_DEVICE + 1 + p
        items = []
        for i in range(args.items):
            items.append({"id": OTHER_DEVICE + 1000 + p * args.items + i, "idPlaylist": pid, "sequence": i,
                          "idArrangement": arrangements[(p * args.items + i) % len(arrangements)]["id"],
                          "background": "", "colourFrom": 0, "colourTo": 0})
        playlists.append({"id": pid, "idUser": 31, "name": "Service %d" % (p + 1), "items": items})

    changes = []
    uploaded = datetime.datetime(2099, 1, 1)
    for c in range(args.changes):
        cid = OTHER_DEVICE + 100000 + c
        played = (datetime.datetime(2024, 3, 10, 9, 0) + datetime.timedelta(minutes=c)).strftime("%Y-%m-%dT%H:%M:%SZ")
        changes.append({"id": cid, "idTable": 1, "idObject": cid, "idUser": 31, "datetime": played, "change": 1,
                        "object": {"id": cid, "idUser": 31, "idSong": songs[c % len(songs)]["id"], "datetime": played,
                                   "length": 245.5, "externalScreen": True, "subscribed": False, "uploaded": None},
                        "uploaded": (uploaded + datetime.timedelta(seconds=c)).strftime("%Y-%m-%dT%H:%M:%SZ")})

    data = {
        "accounts": [{"email": "ann@example.org", "password": "p&ss word", "idUser": 31}],
        "users": [{"id": 31, "email": "ann@example.org", "password": "digest", "salt": "s", "name": "Ann",
                   "maxClients": 3}],
        "sessions": [{"id": 4242, "value": args.cookie, "idUser": 31, "idClient": 11,
                      "timeout": "2030-01-01 00:00:00"}],
        "clients": [{"id": 11, "name": "Windows PC", "buildVersion": 335, "databaseVersion": 69}],
        "settings": {},
        "songs": songs, "arrangements": arrangements, "playlists": playlists, "changes": changes,
    }
    print(json.dumps(data, separators=(",", ":")))


if __name__ == "__main__":
    main()
