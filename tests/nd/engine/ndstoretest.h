/*
** Store slot helpers of the exchange tests: a store installed, or none,
** for one scope. The store is stateless, so a scope that found one
** installed leaves a fresh one behind.
*/
#pragma once

#include "nd/engine/ndstore.h"

namespace ndstoretest {

class Swapped {
public:
    explicit Swapped(ndstore *replacement) : had_(nd_installed_store() != nullptr) { nd_install_store(replacement); }
    ~Swapped() { nd_install_store(had_ ? new ndstore : nullptr); }
    Swapped(const Swapped &) = delete;
    Swapped &operator=(const Swapped &) = delete;

private:
    bool had_;
};

struct Installed : Swapped {
    Installed() : Swapped(new ndstore) {}
};

struct NoStore : Swapped {
    NoStore() : Swapped(nullptr) {}
};

} // namespace ndstoretest
