/*
** Types and default implementations of the Win32 slots.
*/
#pragma once
