/*
** The serializer's first set-up must leave the host's C random generator
** alone: a host that seeded rand() for itself keeps its sequence. The set-up
** runs once per process, so the case runs in a child of its own.
*/
#include <gtest/gtest.h>

#include <cstdlib>

#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "tests/support/vyrtestchild.h"

TEST(SerializerSetUp, KeepsTheHostsRandomSequence) { testExpectChildrenPass("SerializerSetUpChild", ""); }

TEST(SerializerSetUpChild, FirstSetUpLeavesRandAlone)
{
    srand(7);
    int expected[3] = {rand(), rand(), rand()};
    srand(7);
    jix_soap_init();
    for (int e : expected)
        EXPECT_EQ(rand(), e);
}
