# Fails the build when MODULE does not import the shared C++ runtime (libstdc++-6.dll and
# libgcc_s_dw2-1.dll): a module with its own runtime would end the process on the first exception that
# crosses into or out of it. cmake -DOBJDUMP=... -DMODULE=... -P check_shared_runtime.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE imports RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
foreach(runtime libstdc++-6.dll libgcc_s_dw2-1.dll)
    string(FIND "${imports}" "DLL Name: ${runtime}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${MODULE} does not import ${runtime}: product modules must link the shared runtime")
    endif()
endforeach()
