// Switches the process to a decimal-comma locale for one test and back.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

class GermanLocale {
public:
    GermanLocale()
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved = previous ? previous : "C";
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    // Fails the test unless the locale is there and really writes a comma.
    ::testing::AssertionResult Check() const
    {
        if (!active)
            return ::testing::AssertionFailure()
                   << "the locale de_DE.UTF-8 is not installed: run scripts/setup.sh (it generates it)";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(probe) != "1,5")
            return ::testing::AssertionFailure() << "de_DE.UTF-8 formats 1.5 as " << probe << ", expected a comma";
        return ::testing::AssertionSuccess();
    }

private:
    std::string saved;
    bool active = false;
};
