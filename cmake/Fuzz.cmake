# libFuzzer targets (fuzz/): clang only. Everything built in such a build directory carries
# the fuzzer's coverage instrumentation and the sanitizers, so the libraries the targets link
# are explored and checked too.
option(CORVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(CORVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "CORVANE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
