/*
 * Records each yes/no question and answers from the scripted queue, No once it is empty.
 */
#include "kit/fakes.h"

namespace wb::kit {

bool FakeMessageService::yesNo(const std::string& text, const std::string& title) {
  shown.push_back({"yesno", text, title});
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace wb::kit
