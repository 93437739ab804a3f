/*
** Types and default implementations of the socket and name-resolution slots.
*/
#pragma once
