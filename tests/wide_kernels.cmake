# Fails when an object compiled for a wider instruction set (its name holds "_avx") defines a
# symbol that other objects may define too: an inline function or template kept out of line
# there could be the copy that the linker keeps for the whole program, and stop a processor
# that lacks those instructions.
# cmake -DOBJECTS="a.o;b.o" -DNM=nm -P wide_kernels.cmake
set(checked 0)
foreach(object IN LISTS OBJECTS)
  get_filename_component(name ${object} NAME)
  if(NOT name MATCHES "_avx")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE defined
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${defined}")
  if(shared)
    list(JOIN shared "\n" shared)
    message(FATAL_ERROR "${name} defines symbols that other objects may share:\n${shared}")
  endif()
endforeach()
message(STATUS "${checked} objects of wide kernels define no shared symbol")
