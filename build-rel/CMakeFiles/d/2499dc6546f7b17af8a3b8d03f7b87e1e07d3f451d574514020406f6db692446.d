src/data/wb_data_autogen/timestamp: \
  /work/wt/engine/src/data/CMakeLists.txt \
  /work/wt/engine/src/data/counter.cpp \
  /work/wt/engine/src/data/counter.h \
  /work/wt/engine/src/data/table_access.cpp \
  /work/wt/engine/src/data/table_access.h \
  /usr/bin/cmake
