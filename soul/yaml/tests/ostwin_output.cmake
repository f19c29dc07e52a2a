# Runs ostwin and counts its blocks: 34 "Parsed structure:" on the output stream, 20 "While
# parsing:" on the error stream, no "PARSER ERROR", exit status 0.
execute_process(COMMAND ${OSTWIN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REGEX MATCHALL "Parsed structure:\n" parsed "${out}")
string(REGEX MATCHALL "While parsing:\n----\n" refused "${err}")
list(LENGTH parsed parsed_count)
list(LENGTH refused refused_count)
if(NOT status EQUAL 0 OR NOT parsed_count EQUAL 34 OR NOT refused_count EQUAL 20 OR err MATCHES "PARSER ERROR")
  message(FATAL_ERROR "ostwin: status ${status}, ${parsed_count} parsed, ${refused_count} refused\n${err}")
endif()
