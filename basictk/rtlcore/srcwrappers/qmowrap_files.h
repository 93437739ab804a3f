/*
** Types and default implementations of the environment, file, directory,
** process and time slots.
*/
#pragma once

#include <cstdlib>
