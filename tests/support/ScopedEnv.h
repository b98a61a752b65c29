// An environment variable changed for one scope and put back afterwards.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace corvane::testing {

// Remembers the variable's value (or its absence) and restores it when the
// scope ends; in between the variable holds what the test gives it.
class ScopedEnv {
public:
    // Keeps the current value until the test changes it.
    explicit ScopedEnv(const char* name) : name(name)
    {
        if (const char* old = ::getenv(name))
            previous = old;
    }
    // Sets the variable, or with nullopt unsets it.
    ScopedEnv(const char* name, std::optional<std::string> value) : ScopedEnv(name) { Set(value); }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv(name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // A new value within the scope (nullopt unsets it); the end of the scope
    // still restores the value from before the scope.
    void Set(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::string name;
    std::optional<std::string> previous;
};

} // namespace corvane::testing
