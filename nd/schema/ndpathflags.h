/*
** Flags a member by its id path: a table of (path, flag) entries is searched
** for the member's path, then for each ancestor of it, and the first entry
** found gives its flag. Paths are int xars of the run-time core; the table is
** an xar of nd_path_flag.
*/
#pragma once

/* One rule of the table: the flag set in a member whose path is `path`. */
struct nd_path_flag {
    int *path;
    int flag;
};

enum { ND_PATH_FLAG_EMPTY = 0x10 /* set for an empty path */ };

/* ORs into *flags ND_PATH_FLAG_EMPTY when the path is empty, then the flag of
** the first entry whose path equals the path, or else equals its nearest
** ancestor that some entry names. An entry or path that is absent (null)
** matches nothing. */
void matchPathFlags(int *flags, const int *path, const nd_path_flag *table);
