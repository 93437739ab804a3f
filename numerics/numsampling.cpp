/*
** Adaptive sampling. A pass evaluates, judges the whole, collects the
** cells' proposals in two scratch lists and lets the next callback make the
** following samples; the driver runs passes on its own two pairs of lists,
** exchanged after each pass.
*/
#include "numerics/numsampling.h"

#include <utility>

#include "basictk/rtlcore/xar.h"
#include "numerics/numdefs.h"

namespace {

const int kListGrowth = 10;
const int kDefaultPasses = 20;

double *newList() { return (double *)xar_alloc(0, sizeof(double), kListGrowth); }

} // namespace

int adaptive_sampling_pass(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny,
                           sampling_eval_fn eval, sampling_whole_fn whole, sampling_cell_fn cell, sampling_next_fn next,
                           double **out_x, double **out_y)
{
    if (!eval || !whole || !cell || !next)
        return NUM_BAD_INPUT;
    // The dimension is decided anew in each pass from ny, and ys is cleared so that the callbacks
    // see null and zero in one dimension.
    bool flat = ny <= 0;
    if (flat) {
        ys = nullptr;
        ny = 0;
    }
    int code = 0;
    // Only a status comes back from eval, so the callbacks must keep the sampled values themselves
    // for whole, cell and next.
    for (int i = 0; i < nx && code == 0; i++)
        for (int j = 0; j < (flat ? 1 : ny) && code == 0; j++)
            code = eval(tag, xs[i], flat ? nullptr : &ys[j]);
    if (code == 0)
        code = whole(ctx, tag, xs, nx, ys, ny);
    double *newX = newList(), *newY = newList();
    for (int i = 1; i < nx && code == 0; i++) {
        if (flat)
            code = cell(ctx, tag, xs[i - 1], xs[i], 0.0, 0.0, &newX, nullptr);
        // In two dimensions each x interval is visited once per y interval, so cell may propose
        // the same x repeatedly. The lists reach next unsorted and unmerged.
        for (int j = 1; j < ny && code == 0; j++)
            code = cell(ctx, tag, xs[i - 1], xs[i], ys[j - 1], ys[j], &newX, &newY);
    }
    if (code == 0)
        code = next(ctx, tag, xs, nx, ys, ny, newX, flat ? nullptr : newY, out_x, flat ? nullptr : out_y);
    // Every callback failure also comes through here, so the proposal lists are freed whatever the
    // code.
    xar_free(&newX);
    xar_free(&newY);
    return code;
}

int adaptive_sampling(void *ctx, int tag, const double *xs, int nx, const double *ys, int ny, sampling_eval_fn eval,
                      sampling_whole_fn whole, sampling_cell_fn cell, sampling_next_fn next, int max_passes)
{
    // The first pass is not counted: with max_passes = 0 it still runs, and the answer is 33 if it
    // leaves samples to follow.
    int limit = max_passes < 0 ? kDefaultPasses : max_passes;
    double *ax = newList(), *ay = newList(), *bx = newList(), *by = newList();
    int code = adaptive_sampling_pass(ctx, tag, xs, nx, ys, ny, eval, whole, cell, next, &ax, &ay);
    int passes = 0;
    bool limited = false;
    // A pass reads its samples from ax and ay while next fills bx and by, so the input is never
    // changed while in use.
    while (code == 0 && (xar_count(&ax) > 0 || xar_count(&ay) > 0)) {
        if (passes >= limit) {
            limited = true;
            break;
        }
        code =
            adaptive_sampling_pass(ctx, tag, ax, xar_count(&ax), ay, xar_count(&ay), eval, whole, cell, next, &bx, &by);
        passes++;
        // The used lists are emptied before the exchange because next appends, and old samples
        // would otherwise reappear two passes later.
        xar_resize(&ax, 0);
        xar_resize(&ay, 0);
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    xar_free(&ax);
    xar_free(&ay);
    xar_free(&bx);
    xar_free(&by);
    return limited ? NUM_ITERATION_LIMIT : code;
}
