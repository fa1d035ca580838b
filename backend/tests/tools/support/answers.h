#pragma once
// What an accepted answer of the program with no value looks like.

#include "base/json.h"

namespace velmora::testing {

// Whether `answer` accepted its call with a null value. Reading `answer["value"]` is not enough:
// an error answer, or none at all, has no value and reads as null too.
inline bool answered_null(const Json& answer) {
  return answer.is_object() && answer.value("ok", false) && answer.contains("value") && answer["value"].is_null();
}

}  // namespace velmora::testing
