# Fails when a module imports a DLL that is neither part of Windows nor one of the three C++ runtime DLLs
# the product ships, or does not link the shared runtime: the product, the suite modules and the stand-ins
# installed beside them share one runtime per process, so each imports the shared unwinder
# (libgcc_s_dw2-1.dll; a module with a runtime of its own imports none of the three).
# cmake -DOBJDUMP=... -DMODULES="a.dll;b.exe" -P check_module_imports.cmake
cmake_policy(SET CMP0057 NEW)  # IN_LIST
set(system_dlls advapi32.dll comctl32.dll crypt32.dll dbghelp.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll
    ole32.dll oleaut32.dll psapi.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll userenv.dll version.dll
    wintrust.dll wtsapi32.dll)
set(runtime_dlls libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
set(failed FALSE)
foreach(module IN LISTS MODULES)
    execute_process(COMMAND ${OBJDUMP} -p ${module} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -p ${module} failed")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    if(NOT lines)
        message(FATAL_ERROR "${module}: no imports read")
    endif()
    set(names "")
    set(lower_names "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" lower)
        list(APPEND names ${name})
        list(APPEND lower_names ${lower})
        if(NOT lower IN_LIST system_dlls AND NOT lower IN_LIST runtime_dlls)
            message(SEND_ERROR "${module} imports ${name}, which is neither a system DLL nor the runtime")
            set(failed TRUE)
        endif()
    endforeach()
    if(NOT "libgcc_s_dw2-1.dll" IN_LIST lower_names)
        message(SEND_ERROR "${module} does not import libgcc_s_dw2-1.dll: it does not link the shared runtime")
        set(failed TRUE)
    endif()
    get_filename_component(file ${module} NAME)
    list(JOIN names ", " joined)
    message(STATUS "${file}: ${joined}")
endforeach()
if(failed)
    message(FATAL_ERROR "a module imports a DLL it must not, or does not link the shared runtime")
endif()
