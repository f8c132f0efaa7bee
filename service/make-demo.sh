#!/usr/bin/env bash
# Makes the demo catalogue under the folder given, as the local demo service serves it:
#   store/contentV2/audio/<song>/*.ogg and Preview.mp3   the songs' stems and previews
#   store/contentV1/visual2/demo-*.png, demo-*.webm      a picture and a video background
#   store/contentV1/visual2/index.plist                  the background chooser's tiles
#   songs.json                                           the songs and their default arrangements
# The music comes from the demo-catalogue program (synthesised, our own notes); oggenc, lame and
# ffmpeg encode it as the program meets real content.
set -euo pipefail
maker="$1"
out="$2"
work="$out.work"
rm -rf "$work"
mkdir -p "$work"
"$maker" "$work/audio"
audio="$work/store/contentV2/audio"
mkdir -p "$audio" "$work/store/contentV1/visual2"
for song in "$work/audio"/*/; do
  name="$(basename "$song")"
  mkdir -p "$audio/$name"
  lame --quiet -b 128 "$song/Preview.wav" "$audio/$name/Preview.mp3"
  rm "$song/Preview.wav"
done
# The stems, a few encoders at a time.
find "$work/audio" -name '*.wav' -print0 |
  xargs -0 -P 4 -I {} sh -c 'f="$1"; s="${f#"$2"/}"; oggenc --quiet -q 4 -o "$3/${s%.wav}.ogg" "$f"' \
    sh {} "$work/audio" "$audio"
visual="$work/store/contentV1/visual2"
ffmpeg -loglevel error -y -f lavfi -i "gradients=s=1920x1080:c0=0x1d2b3a:c1=0x8a5a2b:c2=0xf2c14e:n=3:seed=7" \
  -frames:v 1 "$visual/demo-harbour-dawn.png"
# A short loop whose colours drift; small, since VP8 encoding is slow and the projection scales it.
ffmpeg -loglevel error -y -loop 1 -i "$visual/demo-harbour-dawn.png" \
  -vf "scale=480:270,hue=h=40*t:s=1.2,format=yuv420p" -t 2 -r 12 \
  -c:v libvpx -deadline realtime -cpu-used 8 -b:v 400k "$visual/demo-lantern-glow.webm"
# The background chooser's tiles: its index names small pictures beside the full ones, and without
# an index the chooser shows nothing, not even its tile for the operator's own pictures.
ffmpeg -loglevel error -y -i "$visual/demo-harbour-dawn.png" -vf scale=288:162 "$visual/demo-harbour-dawn(sm).png"
ffmpeg -loglevel error -y -i "$visual/demo-lantern-glow.webm" -frames:v 1 -vf scale=288:162 \
  "$visual/demo-lantern-glow(sm).png"
colour() { printf '<dict><key>Red</key><integer>%d</integer><key>Green</key><integer>%d</integer><key>Blue</key><integer>%d</integer></dict>' "$@"; }
cat > "$visual/index.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>backgrounds</key><array>
<dict><key>ColourFrom</key>$(colour 54 42 112)<key>ColourTo</key>$(colour 26 22 56)</dict>
<dict><key>ColourFrom</key>$(colour 29 43 58)<key>ColourTo</key>$(colour 138 90 43)</dict>
<dict><key>Picture</key><string>demo-harbour-dawn.png</string><key>PictureSmall</key><string>demo-harbour-dawn(sm).png</string></dict>
<dict><key>video</key><string>demo-lantern-glow.webm</string><key>videoSmall</key><string>demo-lantern-glow(sm).png</string></dict>
</array></dict></plist>
EOF
mv "$work/audio/songs.json" "$work/songs.json"
rm -rf "$work/audio" "$out"
mv "$work" "$out"
