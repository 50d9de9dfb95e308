# Build helpers shared by the library, the suite modules, the stand-ins and the tests.
include(GoogleTest)

# Product modules share one C++ runtime (the three mingw runtime DLLs installed beside them), so that a C++
# exception thrown in one of the suite's modules can be caught in another. Modules installed into the system
# folder (the stand-ins) link the runtime statically and let no exception leave them.
set(WSC_RUNTIME_DLLS
    /usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll
    /usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/i686-w64-mingw32/lib/libwinpthread-1.dll)

function(wsc_prepare_runtime)
    foreach(dll IN LISTS WSC_RUNTIME_DLLS)
        if(NOT EXISTS ${dll})
            message(FATAL_ERROR "mingw runtime DLL ${dll} is missing: run scripts/bootstrap")
        endif()
        file(COPY ${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    endforeach()
    set(WSC_DEFAULT_TEST_PREFIX ${WSC_TEST_PREFIX})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE @ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "" FORCE)
endfunction()

# Boost is used header-only. The cross compiler must not see /usr/include (it would shadow mingw's C
# headers), so it gets a folder holding only a link to Boost's headers.
function(wsc_prepare_boost)
    set(dir ${CMAKE_BINARY_DIR}/boost-include)
    if(NOT EXISTS ${dir}/boost)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK /usr/include/boost ${dir}/boost SYMBOLIC)
    endif()
    add_library(wsc_boost INTERFACE)
    target_include_directories(wsc_boost SYSTEM INTERFACE ${dir})
endfunction()

# Links a module with the runtime statically: for stand-ins installed into the system folder.
function(wsc_static_runtime target)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()

# A GoogleTest executable whose cases ctest runs one by one under Wine.
# wsc_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...])
function(wsc_add_gtest name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${arg_LABELS}" TIMEOUT 120)
endfunction()
