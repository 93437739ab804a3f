/*
** Host functions of the same names as functions that libvyrend exports and
** calls itself. Linked into the C consumer they must replace nothing inside
** the library: its answers stay the client's, and none of these runs.
*/
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

static _Noreturn void reached(const char *name)
{
    fprintf(stderr, "namesake: the library called the host's %s\n", name);
    _Exit(70);
}

/* The library's file-record look-up by name. */
void *pfa_from_name(const char *name)
{
    (void)name;
    reached("pfa_from_name");
}

/* The library's allocator. */
void *getmem(size_t size)
{
    (void)size;
    reached("getmem");
}
