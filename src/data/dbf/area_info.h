#pragma once
// A snapshot of one open work area, for the error log and for diagnostics.
#include <string>
#include <vector>

namespace wb {

struct IndexInfo {
  std::string keyText;  // key expression as stored
  std::string name;     // order (tag) name
  bool controlling = false;
};

struct RelationInfo {
  std::string expression;
  std::string childAlias;
};

struct AreaInfo {
  int area = 0;  // 1-based work area number
  std::string alias;
  std::string driver = "DBFNTX";
  bool current = false;
  long recNo = 0;
  long recCount = 0;
  bool bof = false;
  bool eof = false;
  std::vector<IndexInfo> indexes;
  std::vector<RelationInfo> relations;
};

}  // namespace wb
