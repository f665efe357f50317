// The timing loop both round-trip pages run. `call` starts one round trip and returns a promise of the
// answer; `check` tells whether an answer is the expected one, so a broken transport cannot pass for a fast
// one. Calls run one after another, as a page awaiting each answer makes them.

// The smallest step performance.now() takes here. WebKit coarsens it (1 ms on this machine), which is
// longer than one round trip.
function clockGrainMs() {
    let grain = Infinity;
    const end = performance.now() + 30;
    let last = performance.now();
    for (let now = last; now < end; now = performance.now()) {
        if (now > last) {
            grain = Math.min(grain, now - last);
            last = now;
        }
    }
    return grain;
}

// With a coarse clock a single call cannot be timed, so calls are timed in blocks and each block gives one
// per-call sample (its time over its size); the block start falls anywhere within a clock step, so the
// rounding averages out. The mean is exact either way: the whole run over the number of calls.
async function timeRoundtrips(call, check, warmup, count, coarseBlock) {
    for (let i = 0; i < warmup; i++) {
        const answer = await call();
        if (!check(answer)) throw new Error('unexpected answer: ' + JSON.stringify(answer));
    }
    const grain = clockGrainMs();
    const block = grain <= 0.005 ? 1 : Math.max(1, Math.min(coarseBlock, count));
    const samples = new Float64Array(Math.floor(count / block));
    const start = performance.now();
    let blockStart = start;
    for (let i = 0; i < count; i++) {
        const answer = await call();
        if (!check(answer)) throw new Error('unexpected answer: ' + JSON.stringify(answer));
        if ((i + 1) % block === 0) {
            const now = performance.now();
            samples[(i + 1) / block - 1] = (now - blockStart) / block;
            blockStart = now;
        }
    }
    const totalMs = performance.now() - start;
    samples.sort();
    const n = samples.length;
    const at = (q) => samples[Math.min(n - 1, Math.floor(q * n))];
    return {
        count: count,
        warmup: warmup,
        total_ms: totalMs,
        mean_ms: totalMs / count,
        median_ms: n % 2 ? samples[(n - 1) / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2,
        p10_ms: at(0.1),
        p90_ms: at(0.9),
        min_ms: samples[0],
        max_ms: samples[n - 1],
        samples: n,
        calls_per_sample: block,
        clock_grain_ms: Number.isFinite(grain) ? grain : null,
    };
}

// Starts the loop once the page has loaded and settled, and hands the statistics (or the failure) to
// `report`.
function runRoundtripBench(call, check, warmup, count, coarseBlock, report) {
    startWhenSettled(() => timeRoundtrips(call, check, warmup, count, coarseBlock), report);
}

// Runs `measure` (a function answering a Promise of statistics) once the page has loaded and settled, and
// hands its statistics (or the failure) to `report`.
function startWhenSettled(measure, report) {
    const begin = () => setTimeout(() => {
        measure().then(
            (stats) => report(stats), (error) => report({error: String(error && error.message || error)}));
    }, 200);
    if (document.readyState === 'complete')
        begin();
    else
        window.addEventListener('load', begin);
}

// Runs `batch` `warmup` times untimed, then `batches` times, each timed as one per-call sample (its time
// over its `size`).
async function timeEachBatch(batch, warmup, batches, size) {
    for (let i = 0; i < warmup; i++) await batch();
    const samples = new Float64Array(batches);
    const start = performance.now();
    for (let i = 0; i < batches; i++) {
        const begin = performance.now();
        await batch();
        samples[i] = (performance.now() - begin) / size;
    }
    return batchStats(samples, performance.now() - start, warmup, size);
}

// `size` calls in flight at once, awaited together, `batches` times; each batch gives one per-call sample
// (its time over its size).
async function timeBatches(call, check, warmup, batches, size) {
    const batch = async () => {
        const answers = await Promise.all(Array.from({length: size}, () => call()));
        for (const answer of answers)
            if (!check(answer)) throw new Error('unexpected answer: ' + JSON.stringify(answer));
    };
    return timeEachBatch(batch, warmup, batches, size);
}

// The statistics of timed batches: `samples` holds each batch's time over its `size`.
function batchStats(samples, totalMs, warmup, size) {
    samples.sort();
    const n = samples.length;
    return {
        count: n * size,
        warmup: warmup,
        total_ms: totalMs,
        mean_ms: totalMs / (n * size),
        median_ms: n % 2 ? samples[(n - 1) / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2,
        min_ms: samples[0],
        max_ms: samples[n - 1],
        samples: n,
        calls_per_sample: size,
        clock_grain_ms: null,
    };
}

function runBatchBench(call, check, warmup, batches, size, report) {
    startWhenSettled(() => timeBatches(call, check, warmup, batches, size), report);
}

// `size` events a batch, `batches` times: the page asks for each with `emit(i)` (all in flight at once) and
// its handler, registered through `listen(handler)` (a Promise), counts them back; a batch ends once every
// event has arrived and every emit has been answered, and gives one per-event sample.
async function timeEvents(listen, emit, warmup, batches, size) {
    let received = 0;
    let wanted = 0;
    let wrong = null;
    let arrived = null;
    await listen((event) => {
        if (!event || !event.payload || typeof event.payload.n !== 'number') wrong = event;
        if (++received === wanted && arrived) arrived();
    });
    const batch = async () => {
        received = 0;
        wanted = size;
        const all = new Promise((resolve) => {
            arrived = resolve;
        });
        const emits = [];
        for (let i = 0; i < size; i++) emits.push(emit(i));
        await Promise.all(emits);
        await all;
        if (wrong !== null) throw new Error('unexpected event: ' + JSON.stringify(wrong));
    };
    return timeEachBatch(batch, warmup, batches, size);
}

function runEventBench(listen, emit, warmup, batches, size, report) {
    startWhenSettled(() => timeEvents(listen, emit, warmup, batches, size), report);
}
