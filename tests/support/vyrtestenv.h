/*
** One environment variable set (or, with a null value, unset) for a scope,
** and put back as it was afterwards.
*/
#pragma once

#include <cstdlib>
#include <string>

class VyrTestEnv {
public:
    VyrTestEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~VyrTestEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    VyrTestEnv(const VyrTestEnv &) = delete;
    VyrTestEnv &operator=(const VyrTestEnv &) = delete;

private:
    std::string name_, old_;
    bool had_;
};
