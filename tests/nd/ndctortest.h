/*
** Constructor sets as compile-time tables: short names of the argument types
** and the three questions a row asks of a class.
*/
#pragma once

#include <cstdint>
#include <type_traits>

#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/schema/ndclass.h"

namespace ndctor {

template <class T> using H = xrchandle<T>;
using S = xstring;
using I = int32_t;
using B = unsigned char;
using R = double;

template <class C> constexpr bool defaults = std::is_default_constructible_v<C>;
template <class C, class... A> constexpr bool makes = std::is_constructible_v<C, A...>;
template <class... C> constexpr bool factories = (makes<C, ndfactory_t, int32_t> && ...);

} // namespace ndctor
