// The lowest and highest value of every 2^k samples, for each k from baseShift up: a
// column of the picture reads a few of them at any zoom, or the samples themselves
// when it holds fewer than 2^baseShift.
export class Summary {
    constructor(samples, baseShift) {
        this.samples = samples;
        this.levels = [];
        let size = 2 ** baseShift, low = new Float32Array(Math.ceil(samples.length / size)), high = new Float32Array(low.length);
        for (let b = 0; b < low.length; ++b) {
            let lo = Infinity, hi = -Infinity;
            for (let i = b * size, end = Math.min(samples.length, i + size); i < end; ++i) {
                const v = samples[i];
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
            low[b] = lo;
            high[b] = hi;
        }
        for (;;) {
            this.levels.push({ size, low, high });
            if (low.length <= 1)
                break;
            const n = Math.ceil(low.length / 2), lower = new Float32Array(n), higher = new Float32Array(n);
            for (let b = 0; b < n; ++b) {
                lower[b] = Math.min(low[2 * b], low[2 * b + 1] ?? Infinity);
                higher[b] = Math.max(high[2 * b], high[2 * b + 1] ?? -Infinity);
            }
            size *= 2;
            low = lower;
            high = higher;
        }
    }

    // The lowest and highest value of samples [from, to), into range[0] and range[1];
    // read in whole buckets no longer than the range, so that a column may take in up
    // to a bucket of its neighbours' samples, and never misses one of its own.
    range(from, to, range) {
        from = Math.max(0, Math.floor(from));
        to = Math.min(this.samples.length, Math.ceil(to));
        let lo = Infinity, hi = -Infinity;
        const level = this.levels.findLast((l) => l.size <= to - from);
        if (level === undefined)
            for (let i = from; i < to; ++i) {
                const v = this.samples[i];
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        else
            for (let b = Math.floor(from / level.size), end = Math.ceil(to / level.size); b < end; ++b) {
                if (level.low[b] < lo) lo = level.low[b];
                if (level.high[b] > hi) hi = level.high[b];
            }
        range[0] = lo;
        range[1] = hi;
        return range[1] >= range[0];
    }
}
