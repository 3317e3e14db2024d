src/data/dbf/wb_dbf_autogen/timestamp: \
  /work/wt/engine/src/data/dbf/CMakeLists.txt \
  /work/wt/engine/src/data/dbf/default_fault_handler.cpp \
  /work/wt/engine/src/data/dbf/default_fault_handler.h \
  /work/wt/engine/src/data/dbf/io.cpp \
  /work/wt/engine/src/data/dbf/io.h \
  /work/wt/engine/src/data/dbf/key.cpp \
  /work/wt/engine/src/data/dbf/key.h \
  /work/wt/engine/src/data/dbf/ntx.cpp \
  /work/wt/engine/src/data/dbf/ntx.h \
  /work/wt/engine/src/data/dbf/paths.cpp \
  /work/wt/engine/src/data/dbf/paths.h \
  /work/wt/engine/src/data/dbf/table_file.cpp \
  /work/wt/engine/src/data/dbf/table_file.h \
  /work/wt/engine/src/data/dbf/workspace.cpp \
  /work/wt/engine/src/data/dbf/workspace.h \
  /usr/bin/cmake
