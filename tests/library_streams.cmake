# Fails when an object of the library LIBRARY names a standard stream or a function that writes
# to one: the library's console lines go through the report its caller passes.
# cmake -DLIBRARY=libmorva_core.a -DNM=nm -P library_streams.cmake
execute_process(COMMAND ${NM} -u -A ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*: +U (stdout|stderr|stdin|printf|puts|putchar|perror|fputs|fputc|fprintf|vfprintf|_ZSt4cout|_ZSt4cerr|_ZSt4clog)\n"
       writers "${undefined}")
if(writers)
  message(FATAL_ERROR "the library writes to a stream of its own:\n${writers}")
endif()
message(STATUS "no object of ${LIBRARY} names a standard stream")
