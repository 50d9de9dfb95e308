# Build helpers shared by the library, the suite modules, the stand-ins and the tests.
include(GoogleTest)

# The mingw runtime DLLs that every module of this tree links (the toolchain's default): one C++ runtime per
# process, shared by the modules that pass C++ objects to each other (interfaces/ksn/mi/module.h). Copied
# into build/bin beside the tests and hosts; scripts/prefix installs them beside the product and the
# stand-ins.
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

# A GoogleTest executable whose cases ctest runs one by one under Wine.
# wsc_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...]
#               [PREFIX prefix-name [PREFIX_ARGS scripts/prefix options...]] [SERIAL]
#               [TEST_PREFIX text] [TIMEOUT seconds])
# Without PREFIX the cases run in the shared test prefix (build/prefix, made by scripts/prefix with no
# options). With PREFIX they run in build/prefixes/<prefix-name>, which scripts/test prepares before ctest
# starts with `scripts/prefix DIR PREFIX_ARGS...`; tests naming the same prefix share it. SERIAL runs the
# cases one at a time with every other SERIAL test of that prefix (for tests that change its global state:
# services, stand-in scripts, settings). TEST_PREFIX is put before every case's name (for one source built
# into several targets). TIMEOUT replaces the 120 s a case may take.
function(wsc_add_gtest name)
    cmake_parse_arguments(arg "SERIAL" "PREFIX;TEST_PREFIX;TIMEOUT" "SOURCES;LIBS;LABELS;PREFIX_ARGS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock_main)
    set(prefix_name default)
    if(arg_PREFIX)
        set(prefix_name ${arg_PREFIX})
        wsc_declare_prefix(${arg_PREFIX} ${arg_PREFIX_ARGS})
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run-${arg_PREFIX})
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    # A case that calls GTEST_SKIP passes in GoogleTest's eyes; ctest reports it as skipped.
    set(properties LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(arg_SERIAL)
        list(APPEND properties RESOURCE_LOCK prefix-${prefix_name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${arg_TEST_PREFIX}"
                         PROPERTIES ${properties})
endfunction()

# Declares a test prefix build/prefixes/<name> made with `scripts/prefix DIR args...` and a wine-run
# wrapper for it. Declaring the same name twice with other arguments is an error.
function(wsc_declare_prefix name)
    get_property(declared GLOBAL PROPERTY WSC_PREFIX_${name})
    set(args "${ARGN}")
    if(DEFINED declared AND NOT "${declared}" STREQUAL "${args}")
        message(FATAL_ERROR "test prefix ${name} declared with '${declared}' and '${args}'")
    endif()
    if(NOT DEFINED declared)
        set_property(GLOBAL PROPERTY WSC_PREFIX_${name} "${args}")
        set_property(GLOBAL APPEND PROPERTY WSC_PREFIXES ${name})
        set(WSC_DEFAULT_TEST_PREFIX ${CMAKE_BINARY_DIR}/prefixes/${name})
        configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run-${name}
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE @ONLY)
    endif()
endfunction()

# Writes build/prefixes.list: one line per declared test prefix, its name and then its scripts/prefix
# options, for scripts/test to prepare.
function(wsc_write_prefix_list)
    get_property(names GLOBAL PROPERTY WSC_PREFIXES)
    set(text "")
    foreach(name IN LISTS names)
        get_property(args GLOBAL PROPERTY WSC_PREFIX_${name})
        list(JOIN args " " joined)
        string(APPEND text "${name} ${joined}\n")
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/prefixes.list "${text}")
endfunction()

# Preferred image bases of the product's DLLs. Under Wine a DLL whose range another module already holds
# is relocated at every load (its pages written, and so private to the process): these lie side by side
# where nothing a relay process loads lies (Wine's own DLLs prefer 0x10000000 and 0x61000000 to 0x72000000
# and above 0x7a000000, the runtime DLLs 0x64b40000, 0x6eb40000 and 0x6fe40000), far enough apart that the
# unstripped copies in build/bin do not overlap either. Windows' address space layout randomisation places
# them anew in any case (they are linked with DYNAMIC_BASE).
set(WSC_IMAGE_BASE_dll_loader 0x5A000000)
set(WSC_IMAGE_BASE_ksnProperty 0x5A100000)
set(WSC_IMAGE_BASE_log 0x5A400000)
set(WSC_IMAGE_BASE_wsc 0x5A800000)
function(wsc_image_base target)
    target_link_options(${target} PRIVATE -Wl,--image-base,${WSC_IMAGE_BASE_${target}})
endfunction()

# A suite module library installed in the program folder beside wsc.dll (log.dll, ksnProperty.dll,
# dll_loader.dll): wsc_suite_module(name [MODULE_INTERFACE] SOURCES sources...). MODULE_INTERFACE marks a
# module that implements the module interfaces (interfaces/ksn/mi/module.h). It gets a delay-import
# library: link `<name>_delay` to call it through delay loading.
find_program(WSC_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
find_program(WSC_OBJDUMP i686-w64-mingw32-objdump REQUIRED)

function(wsc_suite_module name)
    cmake_parse_arguments(arg "MODULE_INTERFACE" "" "SOURCES" ${ARGN})
    add_library(${name} SHARED ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/suite/common)
    target_link_libraries(${name} PRIVATE wsc_interfaces)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    set(delay_library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${name}_delay.a)
    target_link_options(${name} PRIVATE -Wl,--output-def,${def})
    if(DEFINED WSC_IMAGE_BASE_${name})
        wsc_image_base(${name})
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        # Run in the library's folder: dlltool names the descriptor after the output path as given, and
        # the library refers to _DELAY_IMPORT_DESCRIPTOR_lib<name>_delay_a (framework/delay_load.cpp).
        COMMAND ${WSC_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib lib${name}_delay.a
        WORKING_DIRECTORY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}
        BYPRODUCTS ${delay_library} VERBATIM)
    add_library(${name}_delay INTERFACE)
    target_link_libraries(${name}_delay INTERFACE ${delay_library})
    add_dependencies(${name}_delay ${name})
endfunction()
