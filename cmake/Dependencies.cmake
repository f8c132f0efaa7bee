find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Audio: the sound device, Ogg Vorbis track files and MP3 previews.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# Key and tempo changes of the playing tracks.
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband>=3)
# Tests write their own Ogg Vorbis files.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
# Digests (SHA-256) and, for the network layer, TLS.
find_package(OpenSSL 3 REQUIRED)
# The local database.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
if(CANTILUNE_BENCH)
  # Reference libraries the benchmarks compare with (header-only).
  find_package(RapidJSON REQUIRED)
  find_package(nlohmann_json REQUIRED)
  # The drawing peer of the frame benchmark, with its FreeType fonts.
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
endif()
# Picture files: PNG (over zlib) and JPEG.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# Windows are SDL's; frames are presented over X11 connections of the render threads, through
# shared memory (Xext's MIT-SHM) where the display offers it.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext)
# Text: FreeType renders the program's font files.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Zip archives of diagnostic mail.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Video: libvpx decodes VP8 and VP9, libwebm's webm_parser reads the files, libyuv converts and
# scales the pictures. Debian ships no pkg-config file for libwebm or libyuv.
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
find_path(LIBWEBM_INCLUDE_DIR webm/webm_parser.h REQUIRED)
find_library(LIBWEBM_LIBRARY webm REQUIRED)
add_library(Cantilune::webm UNKNOWN IMPORTED)
set_target_properties(Cantilune::webm PROPERTIES
  IMPORTED_LOCATION "${LIBWEBM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBWEBM_INCLUDE_DIR}")
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(Cantilune::yuv UNKNOWN IMPORTED)
set_target_properties(Cantilune::yuv PROPERTIES
  IMPORTED_LOCATION "${LIBYUV_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBYUV_INCLUDE_DIR}")
