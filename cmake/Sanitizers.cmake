# CANTILUNE_SANITIZE: AddressSanitizer with UndefinedBehaviorSanitizer.
# CANTILUNE_TSAN: ThreadSanitizer. The two runtimes cannot share a program, so each has a build
# folder of its own (scripts/test.sh uses build/test and build/tsan).
if(CANTILUNE_SANITIZE AND CANTILUNE_TSAN)
  message(FATAL_ERROR "CANTILUNE_SANITIZE and CANTILUNE_TSAN cannot be combined: "
                      "configure a second build folder for ThreadSanitizer")
endif()

if(CANTILUNE_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

if(CANTILUNE_TSAN)
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
