# Fails when the object of a wide kernel (charset/byte_runs_NAME.cc for each NAME of KERNELS, the
# build's list) is missing, or defines a symbol that other objects may define too: an inline
# function or template kept out of line there could be the copy that the linker keeps for the
# whole program, and stop a processor that lacks those instructions.
# cmake -DOBJECTS="a.o;b.o" -DKERNELS="avx2;avx512" -DNM=nm -P wide_kernels.cmake
set(checked 0)
foreach(kernel IN LISTS KERNELS)
  set(found)
  foreach(object IN LISTS OBJECTS)
    get_filename_component(name ${object} NAME)
    if(name MATCHES "^byte_runs_${kernel}\\.cc\\.o(bj)?$")
      set(found ${object})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no object of the wide kernel ${kernel} among ${OBJECTS}")
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only ${found} OUTPUT_VARIABLE defined
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${found}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${defined}")
  if(shared)
    list(JOIN shared "\n" shared)
    message(FATAL_ERROR "the kernel ${kernel} defines symbols that other objects may share:\n${shared}")
  endif()
endforeach()
message(STATUS "${checked} objects of wide kernels define no shared symbol")
