#pragma once

#include "norvex/Errors.h"

#include <gmock/gmock.h>

namespace norvex::test {

// Matches a call that throws OverLengthError for a text of `characters`
// characters over `limit`: EXPECT_THAT([&] { return f(text); }, throwsOverLength(24001, 24000)).
inline auto throwsOverLength(int characters, int limit)
{
    return testing::Throws<OverLengthError>(
        testing::AllOf(testing::Property("characters", &OverLengthError::characters, characters),
                       testing::Property("limit", &OverLengthError::limit, limit)));
}

} // namespace norvex::test
