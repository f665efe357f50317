// The timing loop both round-trip pages run. `call` starts one round trip and returns a promise of the
// answer; `check` tells whether an answer is the expected one, so a broken transport cannot pass for a fast
// one. Calls run one after another, as a page awaiting each answer makes them.
//
// The shell and the floor run at the same time and take turns: the runner opens a page's turn, the page
// times its share of calls and reports it, then the other page has its turn. Each shell turn is compared
// with the floor turn next to it, so a machine whose load changes from second to second weighs on both
// alike.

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

// The statistics of per-call samples, each one call's time or one block's time over its calls.
function sampleStats(samples, totalMs, count, warmup, perSample, grain) {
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
        calls_per_sample: perSample,
        clock_grain_ms: grain,
    };
}

// One call at a time. With a coarse clock a single call cannot be timed, so calls are timed in blocks and
// each block gives one per-call sample (its time over its size); the block start falls anywhere within a
// clock step, so the rounding averages out. A block lasts at least `kBlockGrains` clock steps (sized from
// the warm-up's pace), so that the clock's rounding moves a sample by at most 1%: with 1 ms steps and blocks
// of 50 calls of about 0.2 ms, every sample was a whole number of milliseconds over 50, and turn medians
// stepped by about 9%. `coarseBlock`, when not 0, sets the block instead. The mean is exact either way: the
// whole turn over its calls. Answers the function that times one turn of `count` calls after `warmup`
// untimed ones.
const kBlockGrains = 100;

function roundtripTurns(call, check, count, coarseBlock) {
    let grain = null;
    let block = null;
    return async (warmup) => {
        const warmStart = performance.now();
        for (let i = 0; i < warmup; i++) {
            const answer = await call();
            if (!check(answer)) throw new Error('unexpected answer: ' + JSON.stringify(answer));
        }
        const warmPerCall = warmup > 0 ? (performance.now() - warmStart) / warmup : 0;
        if (grain === null) grain = clockGrainMs();
        if (block === null) {
            if (grain <= 0.005)
                block = 1;
            else if (coarseBlock > 0)
                block = coarseBlock;
            else
                block = warmPerCall > 0 ? Math.ceil((kBlockGrains * grain) / warmPerCall) : 50;
            block = Math.max(1, Math.min(block, count));
        }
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
        return sampleStats(
            samples, performance.now() - start, count, warmup, block, Number.isFinite(grain) ? grain : null);
    };
}

// Answers the function that runs `batch` `warmup` times untimed, then `batches` times, each timed as one
// per-call sample (its time over its `size`).
function batchTurns(batch, batches, size) {
    return async (warmup) => {
        for (let i = 0; i < warmup; i++) await batch();
        const samples = new Float64Array(batches);
        const start = performance.now();
        for (let i = 0; i < batches; i++) {
            const begin = performance.now();
            await batch();
            samples[i] = (performance.now() - begin) / size;
        }
        return sampleStats(samples, performance.now() - start, batches * size, warmup, size, null);
    };
}

// `size` calls in flight at once, awaited together, `batches` times a turn.
function inflightTurns(call, check, batches, size) {
    const batch = async () => {
        const answers = await Promise.all(Array.from({length: size}, () => call()));
        for (const answer of answers)
            if (!check(answer)) throw new Error('unexpected answer: ' + JSON.stringify(answer));
    };
    return batchTurns(batch, batches, size);
}

// `size` events a batch, `batches` times a turn: the page asks for each with `emit(i)` (all in flight at
// once) and its handler, registered through `listen(handler)` (a Promise) before the first turn, counts them
// back; a batch ends once every event has arrived and every emit has been answered.
function eventTurns(listen, emit, batches, size) {
    let received = 0;
    let wanted = 0;
    let wrong = null;
    let arrived = null;
    const listening = listen((event) => {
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
    const turn = batchTurns(batch, batches, size);
    return async (warmup) => {
        await listening;
        return turn(warmup);
    };
}

// Resolves once the runner opens `url`. The runner holds the request until then (or answers 404 after a
// while, and the page asks again), so a page waiting for its turn costs the other one nothing.
function waitForTurn(url) {
    return new Promise((resolve) => {
        const ask = () =>
            fetch(url, {
                cache: 'no-store'
            }).then((r) => (r.ok ? resolve() : setTimeout(ask, 100)), () => setTimeout(ask, 100));
        ask();
    });
}

// Once the page has loaded: `turns` turns, each opened by the runner at `turnUrl` + its number; `measure`
// (see roundtripTurns) times each, the first after `warmup` untimed calls, and `report(turn, stats)` hands
// its statistics (or the failure, which ends the turns) to the runner before the next turn is awaited.
function takeTurns(measure, warmup, turns, turnUrl, report) {
    const run = async () => {
        for (let turn = 0; turn < turns; turn++) {
            await waitForTurn(turnUrl + turn);
            let stats;
            try {
                stats = await measure(turn === 0 ? warmup : 0);
            } catch (error) {
                await report(turn, {error: String(error && error.message || error)});
                return;
            }
            await report(turn, stats);
        }
    };
    if (document.readyState === 'complete')
        run();
    else
        window.addEventListener('load', run);
}
