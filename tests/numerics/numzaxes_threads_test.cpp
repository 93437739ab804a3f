/*
** The kept angle and axes of rotation_z_axes belong to the calling thread:
** threads asking for different angles at once each get their own axes.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "numerics/numeuler.h"

namespace {

TEST(RotationZAxesThreads, EachThreadKeepsItsOwnAngle)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 20000; i++) {
                double angle = 0.25 * t + (i % 2) * 1.5;
                vect3 x, y;
                rotation_z_axes(angle, &x, &y, nullptr);
                if (x.x != std::cos(angle) || x.y != std::sin(angle) || y.x != -std::sin(angle) ||
                    y.y != std::cos(angle))
                    wrong++;
            }
        });
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
