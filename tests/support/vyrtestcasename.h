/*
** The test name of a parameterised case: the case's `name` with every
** character that is not a letter or digit made '_'.
*/
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <class Case> std::string vyrtest_case_name(const ::testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum((unsigned char)ch))
            ch = '_';
    return name;
}
