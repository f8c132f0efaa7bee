find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Audio: the sound device, Ogg Vorbis track files and MP3 previews.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# Tests write their own Ogg Vorbis files.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
# The local database.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
if(CANTILUNE_BENCH)
  # Reference libraries the benchmarks compare with (header-only).
  find_package(RapidJSON REQUIRED)
  find_package(nlohmann_json REQUIRED)
endif()
