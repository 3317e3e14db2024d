bench/engine_bench/engine_bench_autogen/timestamp: \
  /work/wt/engine/bench/engine_bench/CMakeLists.txt \
  /work/wt/engine/bench/engine_bench/engine_bench.cpp \
  /usr/bin/cmake
