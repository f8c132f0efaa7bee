# Optimised builds are hardened as Debian builds its packages: the C library's checked copies of
# its string and memory functions where the sizes are known (_FORTIFY_SOURCE needs the
# optimiser), and the program's relocations made read-only once they are resolved, all of them at
# start. Debug and sanitizer builds keep the plain functions, so the sanitizers see every call.
set(_cantilune_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${_cantilune_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options("$<${_cantilune_optimised}:LINKER:-z,relro,-z,now>")
