# Warnings apply to our own targets only; third-party headers come in as SYSTEM.
function(cantilune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 takes std::string's own copies for overlapping ones once it inlines them in an
  # optimised build (a false report, gone in GCC 13); AddressSanitizer still checks the copies.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()
