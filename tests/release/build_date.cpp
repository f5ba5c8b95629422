// The date the help text shows for a build time, against the C library's
// calendar: every day from 1970 to 2200, at the first and last second.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "mex/build_date.h"

TEST(BuildDate, EveryDayReadsAsTheCLibraryFormsIt)
{
    int wrong = 0;
    for (long long day = 0; day < 84000 && wrong < 5; ++day) {
        for (long long second : {day * 86400, day * 86400 + 86399}) {
            const std::time_t t = static_cast<std::time_t>(second);
            std::tm utc{};
            gmtime_r(&t, &utc);
            char want[16];
            // %b and %e in the C locale: "Aug 24 2017", "Sep  1 2017".
            std::strftime(want, sizeof want, "%b %e %Y", &utc);
            const DateText got = dateText(second);
            EXPECT_STREQ(got.text, want) << "at " << second << " s";
            wrong += std::string(got.text) != want;
        }
    }
}

TEST(BuildDate, IsAConstantOfTheBuild)
{
    constexpr DateText d = dateText(1503532800);
    static_assert(d.text[0] == 'A' && d.text[4] == '2' && d.text[10] == '7', "Aug 24 2017");
    EXPECT_STREQ(d.text, "Aug 24 2017");
}
