# One interface target that carries the project's strict settings to every target.
# Warnings are errors only where asked (the test command asks): another compiler or
# optimisation level may warn where these did not, and a user's or a packager's build must
# still succeed.
option(CORVANE_WERROR "Treat compiler warnings as errors" OFF)
add_library(corvane_strict INTERFACE)
target_compile_options(corvane_strict INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast)
if(CORVANE_WERROR)
    target_compile_options(corvane_strict INTERFACE -Werror)
endif()
target_compile_definitions(corvane_strict INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_BEFORE=0x060400 QT_NO_KEYWORDS _GLIBCXX_ASSERTIONS)
if(CORVANE_SANITIZE)
    target_compile_options(corvane_strict INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(corvane_strict INTERFACE -fsanitize=address,undefined)
endif()

# Each library lists the sources of its folder; a new file in a folder joins its library.
function(corvane_library name dir)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE corvane_strict)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
