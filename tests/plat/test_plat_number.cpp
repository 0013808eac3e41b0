// Number text must not follow the host's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "plat/plat_number.h"

namespace {

// Switches the process locale to a comma-decimal one for the test's life.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
        for (const char* n : names)
            if (setlocale(LC_ALL, n)) { active_ = true; break; }
        if (!active_) GTEST_SKIP() << "no comma-decimal locale installed (setup installs de_DE.UTF-8)";
        char probe[16];
        snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5");  // the host really uses a comma now
    }
    void TearDown() override { setlocale(LC_ALL, "C"); }
    bool active_ = false;
};

TEST_F(CommaLocale, ParsesAndFormatsWithAPoint)
{
    char* end = nullptr;
    const char* text = "1234.5678e1x";
    EXPECT_DOUBLE_EQ(plat_strtod(text, &end), 12345.678);
    EXPECT_EQ(*end, 'x');
    char buf[64];
    plat_snprintf(buf, sizeof buf, "%.3f|%g|%'d", 1234.5, 0.25, 1234567);
    EXPECT_STREQ(buf, "1234.500|0.25|1234567");
}

}  // namespace
