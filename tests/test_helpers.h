// Small helpers that many tests share: names for the cases of
// parameterized tests, the message of a failing action, and fields of a
// table layout.
#ifndef ATLASRUN_TESTS_TEST_HELPERS_H_
#define ATLASRUN_TESTS_TEST_HELPERS_H_

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dbf_file.h"
#include "platform/error.h"

namespace testing_support {

// Names the cases of a parameterized test after their `name`.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

// The message of the Error that `action` throws, or "no error".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::Error& e) {
    return e.what();
  }
  return "no error";
}

inline platform::Field F(const char* name, char type, int length, int decimals = 0) {
  platform::Field field;
  field.name = name;
  field.type = type;
  field.length = length;
  field.decimals = decimals;
  return field;
}

}  // namespace testing_support

#endif  // ATLASRUN_TESTS_TEST_HELPERS_H_
