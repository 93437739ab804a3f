/*
** The one binary search of the core's searches: lo..hi inclusive, probe
** (lo + hi) / 2, stopping on the first equal element. An absent key's
** position is the last probe, plus 1 when the key sorted after it; an empty
** range gives 0.
*/
#pragma once

/* probe(mid) compares the key with element mid; 1 when found. */
template <class Probe> int vyrBisect(int count, Probe probe, int *position)
{
    int pos = 0, found = 0;
    if (count > 0) {
        int lo = 0, hi = count - 1, mid = 0, c = 0;
        do {
            mid = (lo + hi) / 2;
            c = probe(mid);
            if (c < 0)
                hi = mid - 1;
            else if (c > 0)
                lo = mid + 1;
        } while (c != 0 && lo <= hi);
        found = c == 0;
        pos = c > 0 ? mid + 1 : mid;
    }
    if (position)
        *position = pos;
    return found;
}
