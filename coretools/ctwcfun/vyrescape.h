/*
** The legacy in-band escape: a run from 1 to 2 (or to the end of the text)
** that no code page conversion may touch; it passes one byte per unit.
*/
#pragma once

enum { VYR_ESCAPE_START = 1, VYR_ESCAPE_END = 2 };

/* Copies the escape at *src through its end mark (or the text's end), the
** low byte of each unit; advances *src and returns the count written. */
template <class Out, class In> int vyrCopyEscape(Out *dst, const In *&src)
{
    int n = 0;
    do
        dst[n++] = (Out)(*src++ & 0xFF);
    while (*src && (src[-1] & 0xFF) != VYR_ESCAPE_END);
    return n;
}

/* Converts the NUL-terminated src into dst with every escape passed through:
** step(dst, src) converts what starts at src (never an escape), advances src
** and returns the count written, or a negative count to end the text there.
** Terminates dst; returns the count written. */
template <class Out, class In, class Step> int vyrConvertEscaped(Out *dst, const In *src, Step step)
{
    int w = 0;
    while (*src) {
        int n = *src == VYR_ESCAPE_START ? vyrCopyEscape(dst + w, src) : step(dst + w, src);
        if (n < 0)
            break;
        w += n;
    }
    dst[w] = 0;
    return w;
}
