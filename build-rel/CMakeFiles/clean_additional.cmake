# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Release")
  file(REMOVE_RECURSE
  "bench/engine_bench/CMakeFiles/engine_bench_autogen.dir/AutogenUsed.txt"
  "bench/engine_bench/CMakeFiles/engine_bench_autogen.dir/ParseCache.txt"
  "bench/engine_bench/engine_bench_autogen"
  "src/data/CMakeFiles/wb_data_autogen.dir/AutogenUsed.txt"
  "src/data/CMakeFiles/wb_data_autogen.dir/ParseCache.txt"
  "src/data/dbf/CMakeFiles/wb_dbf_autogen.dir/AutogenUsed.txt"
  "src/data/dbf/CMakeFiles/wb_dbf_autogen.dir/ParseCache.txt"
  "src/data/dbf/wb_dbf_autogen"
  "src/data/wb_data_autogen"
  )
endif()
